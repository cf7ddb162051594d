// What every creatable class of the server shares: its reference count and the module's, the
// interfaces it answers to, its type information and its observers. A class names its dual
// interface, that interface's identifier and its type information; it adds its methods and Invoke.
#pragma once

#include <atomic>
#include <cstdint>

#include "automation/dispatch.h"
#include "automation/typeinfo.h"
#include "qnxml/frame/module.h"
#include "qnxml/observers.h"

namespace qnxml {

// The two type information sources are function pointers, called when a caller asks and not when
// the object is built. An object lives on the heap and deletes itself, so its owners must hold
// references and never delete it.
template <class Interface, const automation::Guid& kInterfaceId,
          automation::ITypeInfo* (*InterfaceInfo)(), automation::ITypeInfo* (*ClassInfo)()>
class ServedObject : public Interface,
                     public automation::IProvideClassInfo,
                     public IqnXMLObservers {
 public:
  // A copy would need a reference count and a module count of its own.
  ServedObject(const ServedObject&) = delete;
  ServedObject& operator=(const ServedObject&) = delete;

  automation::HResult QueryInterface(const automation::Guid& iid, void** object) override {
    if (!object) return automation::E_POINTER;
    // IUnknown is answered with the same base pointer every time, since COM compares these
    // pointers to tell whether two interfaces belong to one object. Each cast adjusts the address
    // to its base, so it must happen before the conversion to void*.
    if (iid == automation::IID_IUnknown || iid == automation::IID_IDispatch ||
        iid == kInterfaceId) {
      *object = static_cast<Interface*>(this);
    } else if (iid == automation::IID_IProvideClassInfo) {
      *object = static_cast<automation::IProvideClassInfo*>(this);
    } else if (iid == IID_IqnXMLObservers) {
      *object = static_cast<IqnXMLObservers*>(this);
    } else {
      *object = nullptr;
      return automation::E_NOINTERFACE;
    }
    AddRef();
    return automation::S_OK;
  }
  std::uint32_t AddRef() override { return ++refs_; }
  std::uint32_t Release() override {
    // The count is kept in a local because refs_ no longer exists after the delete. The atomic
    // decrement lets just one caller see zero.
    const std::uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  automation::HResult GetTypeInfoCount(std::uint32_t* count) override {
    if (!count) return automation::E_POINTER;
    *count = 1;
    return automation::S_OK;
  }
  automation::HResult GetTypeInfo(std::uint32_t index, automation::Lcid,
                                  automation::ITypeInfo** info) override {
    if (!info) return automation::E_POINTER;
    // Index 0 is the sole valid one, matching the count of 1 reported above.
    if (index != 0) return automation::DISP_E_BADINDEX;
    return Handed(InterfaceInfo(), info);
  }
  automation::HResult GetIDsOfNames(const automation::Guid&, const char16_t* const* names,
                                    std::uint32_t count, automation::Lcid,
                                    automation::DispId* ids) override {
    return InterfaceInfo()->GetIDsOfNames(names, count, ids);
  }
  automation::HResult GetClassInfo(automation::ITypeInfo** info) override {
    if (!info) return automation::E_POINTER;
    return Handed(ClassInfo(), info);
  }

  // Stores the bare pointer without taking ownership: the observer must outlive its use here or be
  // replaced first. Null restores the initial state of no observer.
  void SetLoadObserver(LoadObserver* observer) override { load_observer_ = observer; }
  void SetProgressObserver(ProgressObserver* observer) override { progress_observer_ = observer; }

 protected:
  ServedObject() { ModuleAddRef(); }
  // Virtual, so that the delete in Release reaches the derived class. The module count drops after
  // the derived members are destroyed, so the module counts as in use while they go.
  virtual ~ServedObject() { ModuleRelease(); }

  LoadObserver* load_observer_ = nullptr;
  ProgressObserver* progress_observer_ = nullptr;

 private:
  static automation::HResult Handed(automation::ITypeInfo* info, automation::ITypeInfo** out) {
    *out = info;
    // The accessors return borrowed pointers, so the caller's reference is added here.
    info->AddRef();
    return automation::S_OK;
  }

  // Starts at zero, so whoever creates the object must call AddRef before anything that may call
  // Release.
  std::atomic<std::uint32_t> refs_{0};
};

}  // namespace qnxml
