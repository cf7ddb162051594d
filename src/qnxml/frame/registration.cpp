/*
 * Writes the server's type library and its two classes into the registry, and removes them.
 * Registration works as a unit: a failing step undoes the earlier ones and returns the status of
 * the step that failed. Removal instead carries on through failures, so as much as possible is
 * taken out.
 */
#include "qnxml/frame/registration.h"

#include "automation/registry.h"
#include "qnxml/qnxml.h"

namespace qnxml {
namespace {

automation::ClassRegistration ClassEntry(const automation::Guid& clsid, const char* prog_id,
                                         const automation::Guid& default_interface,
                                         const std::string& server_path) {
  automation::ClassRegistration registration;
  registration.clsid = clsid;
  registration.prog_id = prog_id;
  registration.description = prog_id;
  registration.server_path = server_path;
  // With the apartment model, COM runs an object's calls on the thread of the apartment that
  // created it.
  registration.threading_model = "Apartment";
  registration.type_lib = LIBID_QuarnelXML;
  // Must equal the version given in RegisterServer, or the class entry would point to a type
  // library version that is not registered.
  registration.type_lib_version = "1.0";
  registration.default_interface = default_interface;
  return registration;
}

}  // namespace

automation::HResult RegisterServer(const std::string& server_path) {
  automation::Registry registry = automation::Registry::Open();
  automation::TypeLibRegistration library;
  library.guid = LIBID_QuarnelXML;
  library.version = "1.0";
  library.name = "QuarnelXML";
  library.help = "Quarnel XML Library";
  library.lcid = 1033;
  library.path = server_path;
  automation::HResult hr = registry.RegisterTypeLib(library);
  if (automation::Failed(hr)) return hr;

  hr = registry.RegisterClass(ClassEntry(CLSID_qnXML, kProgId, IID__qnXML, server_path));
  if (automation::Succeeded(hr)) {
    hr = registry.RegisterClass(ClassEntry(CLSID_qnDXF, kDxfProgId, IID__qnDXF, server_path));
    // Undoes the first class when the second fails; the type library is undone below for either
    // failure.
    if (automation::Failed(hr)) registry.UnregisterClass(CLSID_qnXML);
  }
  if (automation::Failed(hr)) registry.UnregisterTypeLib(LIBID_QuarnelXML);
  return hr;
}

automation::HResult UnregisterServer() {
  automation::Registry registry = automation::Registry::Open();
  // All three removals run before a status is examined. The first failure in this order is
  // returned: if qnDXF and the library both fail, the caller sees the qnDXF status.
  const automation::HResult class_hr = registry.UnregisterClass(CLSID_qnXML);
  const automation::HResult dxf_hr = registry.UnregisterClass(CLSID_qnDXF);
  const automation::HResult library_hr = registry.UnregisterTypeLib(LIBID_QuarnelXML);
  if (automation::Failed(class_hr)) return class_hr;
  return automation::Failed(dxf_hr) ? dxf_hr : library_hr;
}

}  // namespace qnxml
