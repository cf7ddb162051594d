/*
 * Creates the served objects on request. One template covers both classes, and each accessor
 * returns its own function-local static factory, so a factory is never freed. Objects and locks
 * raise the same module count, which decides whether the library may unload.
 */
#include "qnxml/frame/class_factory.h"

#include <new>

#include "qnxml/frame/module.h"
#include "qnxml/frame/qndxf_object.h"
#include "qnxml/frame/qnxml_object.h"

namespace qnxml {
namespace {

using automation::HResult;

template <class Served>
class Factory final : public automation::IClassFactory {
 public:
  HResult QueryInterface(const automation::Guid& iid, void** object) override {
    if (!object) return automation::E_POINTER;
    if (iid == automation::IID_IUnknown || iid == automation::IID_IClassFactory) {
      *object = static_cast<automation::IClassFactory*>(this);
      AddRef();
      return automation::S_OK;
    }
    *object = nullptr;
    return automation::E_NOINTERFACE;
  }
  // The factory is static: references to it do not keep the module, locks do.
  std::uint32_t AddRef() override { return 2; }
  std::uint32_t Release() override { return 1; }

  HResult CreateInstance(automation::IUnknown* outer, const automation::Guid& iid,
                         void** object) override {
    if (!object) return automation::E_POINTER;
    *object = nullptr;
    if (outer) return automation::CLASS_E_NOAGGREGATION;
    // A failed allocation comes back as null here and becomes a status instead of an exception.
    Served* instance = new (std::nothrow) Served();
    if (!instance) return automation::E_OUTOFMEMORY;
    // The new object starts at count 0. This takes it to 1, a successful QueryInterface to 2, and
    // Release back to 1 for the caller. If the interface is refused, Release goes from 1 to 0 and
    // deletes the object.
    instance->AddRef();
    const HResult hr = instance->QueryInterface(iid, object);
    instance->Release();
    return hr;
  }

  HResult LockServer(bool lock) override {
    if (lock) {
      ModuleAddRef();
    } else {
      // Each unlock must match an earlier lock, because live objects share this count.
      ModuleRelease();
    }
    return automation::S_OK;
  }
};

}  // namespace

automation::IClassFactory* QnXmlClassFactory() {
  static Factory<qnXML> factory;
  return &factory;
}

automation::IClassFactory* QnDxfClassFactory() {
  static Factory<qnDXF> factory;
  return &factory;
}

}  // namespace qnxml
