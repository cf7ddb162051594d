// A small per-user class registry: what servers write when they register, read when a host
// creates an object by programmatic id. Stored as a text file; QNXML_REGISTRY names the file
// (tests use a temporary one), else $XDG_CONFIG_HOME/qnxml/registry, else
// ~/.config/qnxml/registry.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hresult.h"

namespace automation {

struct ClassRegistration {
  Guid clsid;
  std::string prog_id;           // "QuarnelXML.qnXML"
  std::string description;       // the class's friendly name
  std::string server_path;       // the in-process server library
  std::string threading_model;   // "Apartment"
  Guid type_lib;                 // the class's type library
  std::string type_lib_version;  // "1.0"
  Guid default_interface;
};

struct TypeLibRegistration {
  Guid guid;
  std::string version;  // "1.0"
  std::string name;     // "QuarnelXML"
  std::string help;     // "Quarnel XML Library"
  std::uint32_t lcid = 0;
  std::string path;  // the file that carries the type library
};

class Registry {
 public:
  // The store at the location described above.
  static Registry Open();
  explicit Registry(std::string path) : path_(std::move(path)) {}
  const std::string& Path() const { return path_; }

  // Each write replaces what was stored under the same class / library identifier and
  // programmatic id, atomically (temporary file renamed over the store). Failures return a
  // failure status (E_ACCESSDENIED, E_FAIL) and change nothing.
  HResult RegisterClass(const ClassRegistration& registration);
  HResult UnregisterClass(const Guid& clsid);
  HResult RegisterTypeLib(const TypeLibRegistration& registration);
  HResult UnregisterTypeLib(const Guid& guid);

  std::optional<ClassRegistration> FindClass(const Guid& clsid) const;
  std::optional<ClassRegistration> FindProgId(const std::string& prog_id) const;
  std::optional<TypeLibRegistration> FindTypeLib(const Guid& guid) const;

 private:
  std::string path_;
};

}  // namespace automation
