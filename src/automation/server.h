// Creating objects of in-process servers: load the server library, ask its class factory, and
// unload it again when it says it can go.
#pragma once

#include <string>
#include <vector>

#include "dispatch.h"
#include "registry.h"

namespace automation {

// The four entry points every in-process server library exports (C linkage).
using DllGetClassObjectFn = HResult (*)(const Guid* clsid, const Guid* iid, void** object);
using DllCanUnloadNowFn = HResult (*)();
using DllRegisterServerFn = HResult (*)();
using DllUnregisterServerFn = HResult (*)();

// Holds the server libraries a host has loaded. Owned by the host; not thread-safe (each
// thread that creates objects uses its own).
class ServerLoader {
 public:
  ServerLoader() = default;
  ServerLoader(const ServerLoader&) = delete;
  ServerLoader& operator=(const ServerLoader&) = delete;
  // Unloads the libraries that say they can go; the others stay loaded until exit.
  ~ServerLoader();

  // Looks the programmatic id up in `registry`, loads its server and creates the object.
  // Raises 429 "ActiveX component can't create object" (with the reason in the description)
  // when the class is not registered, the library cannot be loaded or the factory fails.
  ComPtr<IDispatch> CreateObject(const std::string& prog_id, const Registry& registry);
  // The same from a server library's path and a class identifier, without the registry.
  ComPtr<IDispatch> CreateObjectFromLibrary(const std::string& library_path, const Guid& clsid);

  // Calls an entry point of a server library (loading it if needed); for registration. Returns
  // what the entry point answers; raises 429 when the library cannot be loaded or lacks it.
  HResult CallRegisterServer(const std::string& library_path);
  HResult CallUnregisterServer(const std::string& library_path);
  // Asks the server library (which must be loaded) whether it can be unloaded: E_INVALIDARG
  // when it is not loaded, S_FALSE when it exports no DllCanUnloadNow.
  HResult CanUnloadNow(const std::string& library_path);

  // Asks every loaded library DllCanUnloadNow and unloads those that answer S_OK.
  void FreeUnusedLibraries();
  std::size_t LoadedCount() const { return libraries_.size(); }

 private:
  struct Library {
    std::string path;
    void* handle;
  };
  Library& Load(const std::string& path);
  void* Symbol(Library& library, const char* name);

  std::vector<Library> libraries_;
};

}  // namespace automation
