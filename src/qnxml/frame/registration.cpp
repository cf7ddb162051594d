/*
 * Registers the type library first and the class second, so the class entry never names a library
 * that failed to register. If the class step fails, the library entry is taken out again; removal
 * runs in the reverse order.
 */
#include "qnxml/frame/registration.h"

#include "automation/registry.h"
#include "qnxml/qnxml.h"

namespace qnxml {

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

  automation::ClassRegistration registration;
  registration.clsid = CLSID_qnXML;
  registration.prog_id = kProgId;
  registration.description = "QuarnelXML.qnXML";
  registration.server_path = server_path;
  registration.threading_model = "Apartment";
  registration.type_lib = LIBID_QuarnelXML;
  // Must match `library.version` above, since the class entry refers to the library by identifier
  // and version.
  registration.type_lib_version = "1.0";
  registration.default_interface = IID__qnXML;
  hr = registry.RegisterClass(registration);
  // The result of this undo is dropped on purpose of the return value: the caller gets the error
  // of the class step.
  if (automation::Failed(hr)) registry.UnregisterTypeLib(LIBID_QuarnelXML);
  return hr;
}

automation::HResult UnregisterServer() {
  automation::Registry registry = automation::Registry::Open();
  // Both removals run even if the first fails; a class error then takes precedence over a library
  // error.
  const automation::HResult class_hr = registry.UnregisterClass(CLSID_qnXML);
  const automation::HResult library_hr = registry.UnregisterTypeLib(LIBID_QuarnelXML);
  return automation::Failed(class_hr) ? class_hr : library_hr;
}

}  // namespace qnxml
