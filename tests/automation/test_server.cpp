// A tiny in-process server for the loader's tests: one creatable class, QnTest.Widget, whose
// live objects keep the library loaded, and one class whose factory always fails.
#include <dlfcn.h>

#include <atomic>

#include "automation/dispatch_object.h"
#include "automation/registry.h"
#include "test_server.h"

namespace {

using namespace automation;

// Raised in the TestWidget constructor and lowered in its destructor, so it is zero exactly when
// no widget exists. DllCanUnloadNow reads it together with server_locks, and its address also lets
// ThisLibraryPath ask which library it lies in.
std::atomic<int> live_objects{0};
std::atomic<int> server_locks{0};

class TestWidget final : public DispatchObject {
 public:
  TestWidget() : DispatchObject(Klass()) { ++live_objects; }

  // The description is built on the first call and shared by all widgets. The base class receives
  // a reference to it in the constructor, so it has to outlive each instance, which the
  // function-local static provides.
  static const DispatchClass& Klass() {
    static const DispatchClass klass(
        ClassDescription{u"ITestWidget",
                         u"TestWidget",
                         {0x7E570001, 0, 0, {1}},
                         test_server::kWidgetClsid,
                         MemberListBuilder<TestWidget>()
                             .Get(u"Name", Intrinsic(VT_BSTR),
                                  [](TestWidget&) { return Variant::String(u"widget"); })
                             .Build(),
                         0});
    return klass;
  }

 private:
  ~TestWidget() override { --live_objects; }
};

// Lives as long as the library; references to it do not count.
class Factory final : public IClassFactory {
 public:
  // With works false the factory can still be obtained, but CreateInstance answers E_FAIL. This
  // separates "no such class" from "class found, creation failed".
  explicit Factory(bool works) : works_(works) {}

  HResult QueryInterface(const Guid& iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are constants because both factories are statics in DllGetClassObject and are never
  // deleted through Release. A client holding a factory therefore does not keep the library loaded
  // unless it also calls LockServer.
  std::uint32_t AddRef() override { return 2; }
  std::uint32_t Release() override { return 1; }

  HResult CreateInstance(IUnknown* outer, const Guid& iid, void** object) override {
    *object = nullptr;
    // The out pointer is already null here, so this refusal and the next one leave the caller with
    // nothing to release.
    if (outer) return CLASS_E_NOAGGREGATION;
    if (!works_) return E_FAIL;
    // The local reference keeps the new widget alive during the query. On success the caller's
    // reference outlives it; on failure the widget goes away at return and live_objects drops
    // back.
    const ComPtr<TestWidget> widget = MakeObject<TestWidget>();
    return widget->QueryInterface(iid, object);
  }
  HResult LockServer(bool lock) override {
    server_locks += lock ? 1 : -1;
    return S_OK;
  }

 private:
  bool works_;
};

// The path this library was loaded from, found through the address of its own data.
std::string ThisLibraryPath() {
  Dl_info info{};
  // dladdr returns zero on failure. The empty path then makes DllRegisterServer stop with E_FAIL
  // before it writes a registration without a server.
  if (!::dladdr(&live_objects, &info) || !info.dli_fname) return {};
  return info.dli_fname;
}

}  // namespace

extern "C" {

QN_TEST_SERVER_EXPORT HResult DllGetClassObject(const Guid* clsid, const Guid* iid, void** object) {
  static Factory working(true);
  static Factory failing(false);
  *object = nullptr;
  // Both factories answer only IUnknown and IClassFactory, so a known class asked for another
  // interface gives E_NOINTERFACE, while an unknown class gives CLASS_E_CLASSNOTAVAILABLE.
  if (*clsid == test_server::kWidgetClsid) return working.QueryInterface(*iid, object);
  if (*clsid == test_server::kFailingClsid) return failing.QueryInterface(*iid, object);
  return CLASS_E_CLASSNOTAVAILABLE;
}

QN_TEST_SERVER_EXPORT HResult DllCanUnloadNow() {
  return live_objects == 0 && server_locks == 0 ? S_OK : S_FALSE;
}

QN_TEST_SERVER_EXPORT HResult DllRegisterServer() {
  const std::string path = ThisLibraryPath();
  if (path.empty()) return E_FAIL;
  ClassRegistration registration;
  registration.clsid = test_server::kWidgetClsid;
  registration.prog_id = test_server::kWidgetProgId;
  registration.description = "Test widget";
  registration.server_path = path;
  registration.threading_model = "Apartment";
  return Registry::Open().RegisterClass(registration);
}

QN_TEST_SERVER_EXPORT HResult DllUnregisterServer() {
  return Registry::Open().UnregisterClass(test_server::kWidgetClsid);
}

}  // extern "C"
