// The four entry points of the in-process server library.
#include <dlfcn.h>

#include <string>

#include "automation/dispatch.h"
#include "qnxml/frame/class_factory.h"
#include "qnxml/frame/module.h"
#include "qnxml/frame/registration.h"
#include "qnxml/qnxml.h"

#define QNXML_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The path of the library file this code was loaded from.
std::string ThisLibraryPath() {
  // Its address lies inside this library, which is how dladdr finds the right file even when
  // another program loaded it.
  static const char marker = 0;
  Dl_info info{};
  // dladdr returns 0 on failure. The empty string then makes DllRegisterServer stop before it
  // writes anything.
  if (dladdr(&marker, &info) == 0 || !info.dli_fname) return {};
  return info.dli_fname;
}

}  // namespace

QNXML_EXPORT automation::HResult DllGetClassObject(const automation::Guid* clsid,
                                                   const automation::Guid* iid, void** object) {
  if (!clsid || !iid || !object) return automation::E_POINTER;
  *object = nullptr;
  // The factory's QueryInterface checks the requested interface, so a known class can still answer
  // E_NOINTERFACE.
  if (*clsid == qnxml::CLSID_qnXML) return qnxml::QnXmlClassFactory()->QueryInterface(*iid, object);
  if (*clsid == qnxml::CLSID_qnDXF) return qnxml::QnDxfClassFactory()->QueryInterface(*iid, object);
  return automation::CLASS_E_CLASSNOTAVAILABLE;
}

QNXML_EXPORT automation::HResult DllCanUnloadNow() {
  // S_FALSE is a success code that means "keep loaded", so callers must compare with S_OK and not
  // just test for failure.
  return qnxml::ModuleInUse() ? automation::S_FALSE : automation::S_OK;
}

QNXML_EXPORT automation::HResult DllRegisterServer() {
  const std::string path = ThisLibraryPath();
  if (path.empty()) return automation::SELFREG_E_CLASS;
  return qnxml::RegisterServer(path);
}

QNXML_EXPORT automation::HResult DllUnregisterServer() {
  return qnxml::UnregisterServer();
}
