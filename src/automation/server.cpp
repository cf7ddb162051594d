/*
 * Creates objects from shared libraries opened with dlopen, looking up their entry points by
 * exported name. A programmatic id is first resolved to a library path and class id, then takes
 * the same route as a direct path: load, get the class factory, create the instance. Load adds to
 * one list of open libraries and FreeUnusedLibraries removes from it, asking each library first.
 * Load and creation failures are raised as errors, while registration and unload answers come back
 * as result codes.
 */
#include "automation/server.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>

#include "automation/error.h"
#include "automation/unicode.h"

namespace automation {
namespace {

[[noreturn]] void RaiseCannotCreate(const std::string& reason) {
  std::u16string description(StandardDescription(errnum::kCannotCreateObject));
  description += u": ";
  description += FromUtf8(reason);
  Raise(Error(errnum::kCannotCreateObject, {}, std::move(description)));
}

std::string StatusText(HResult hr) {
  // "0x", eight digits and the terminator need 11 bytes. The cast prints a negative code as its
  // bit pattern: -1 gives 0xFFFFFFFF.
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

std::string LastLoaderError() {
  // dlerror returns null when no error is pending, and a std::string must not be built from null.
  const char* error = ::dlerror();
  return error ? error : "unknown error";
}

}  // namespace

ServerLoader::~ServerLoader() {
  FreeUnusedLibraries();
}

// The reference points into the vector, so a later Load or FreeUnusedLibraries can invalidate it;
// use it at once.
ServerLoader::Library& ServerLoader::Load(const std::string& path) {
  for (auto& library : libraries_) {
    if (library.path == path) return library;
  }
  ::dlerror();
  // RTLD_NOW makes unresolved functions fail here instead of at a first call. RTLD_LOCAL keeps the
  // entry points, which have the same names in every server, from resolving symbols of libraries
  // loaded later.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) RaiseCannotCreate("cannot load " + path + ": " + LastLoaderError());
  // Another spelling of a path already loaded: keep one entry, so that the library is asked
  // and unloaded once.
  for (auto& library : libraries_) {
    // dlopen returns the same handle for a library already open and counts each open, so the
    // dlclose gives back only the extra count.
    if (library.handle == handle) {
      ::dlclose(handle);
      return library;
    }
  }
  libraries_.push_back(Library{path, handle});
  return libraries_.back();
}

void* ServerLoader::Symbol(Library& library, const char* name) {
  return ::dlsym(library.handle, name);
}

ComPtr<IDispatch> ServerLoader::CreateObject(const std::string& prog_id, const Registry& registry) {
  const std::optional<ClassRegistration> registration = registry.FindProgId(prog_id);
  if (!registration) RaiseCannotCreate("class " + prog_id + " is not registered");
  if (registration->server_path.empty()) {
    RaiseCannotCreate("class " + prog_id + " has no server library registered");
  }
  return CreateObjectFromLibrary(registration->server_path, registration->clsid);
}

ComPtr<IDispatch> ServerLoader::CreateObjectFromLibrary(const std::string& library_path,
                                                        const Guid& clsid) {
  Library& library = Load(library_path);
  const auto get_class_object =
      reinterpret_cast<DllGetClassObjectFn>(Symbol(library, "DllGetClassObject"));
  if (!get_class_object) RaiseCannotCreate(library_path + " exports no DllGetClassObject");
  ComPtr<IClassFactory> factory;
  const HResult got = get_class_object(&clsid, &IID_IClassFactory, factory.PutVoid());
  if (got == CLASS_E_CLASSNOTAVAILABLE) {
    RaiseCannotCreate(library_path + " does not provide class " + GuidToString(clsid));
  }
  // A factory that reports success but leaves the pointer null counts as a failure too.
  if (Failed(got) || !factory) {
    RaiseCannotCreate(library_path + " gave no class factory for " + GuidToString(clsid) + " (" +
                      StatusText(got) + ")");
  }
  ComPtr<IDispatch> object;
  // The null first argument means the object is not aggregated into an outer one.
  const HResult created = factory->CreateInstance(nullptr, IID_IDispatch, object.PutVoid());
  if (Failed(created) || !object) {
    RaiseCannotCreate("the class factory of " + GuidToString(clsid) + " failed (" +
                      StatusText(created) + ")");
  }
  return object;
}

HResult ServerLoader::CallRegisterServer(const std::string& library_path) {
  Library& library = Load(library_path);
  const auto entry = reinterpret_cast<DllRegisterServerFn>(Symbol(library, "DllRegisterServer"));
  if (!entry) RaiseCannotCreate(library_path + " exports no DllRegisterServer");
  return entry();
}

HResult ServerLoader::CallUnregisterServer(const std::string& library_path) {
  Library& library = Load(library_path);
  const auto entry =
      reinterpret_cast<DllUnregisterServerFn>(Symbol(library, "DllUnregisterServer"));
  if (!entry) RaiseCannotCreate(library_path + " exports no DllUnregisterServer");
  return entry();
}

HResult ServerLoader::CanUnloadNow(const std::string& library_path) {
  // Only searches the list, so asking never loads a library.
  const auto loaded = std::find_if(libraries_.begin(), libraries_.end(),
                                   [&](const Library& l) { return l.path == library_path; });
  if (loaded == libraries_.end()) return E_INVALIDARG;
  const auto entry = reinterpret_cast<DllCanUnloadNowFn>(Symbol(*loaded, "DllCanUnloadNow"));
  // A server that cannot be asked stays loaded.
  return entry ? entry() : S_FALSE;
}

void ServerLoader::FreeUnusedLibraries() {
  std::erase_if(libraries_, [this](Library& library) {
    const auto entry = reinterpret_cast<DllCanUnloadNowFn>(Symbol(library, "DllCanUnloadNow"));
    // Closing a library that still has live objects would unmap the code they run, so only a clear
    // S_OK lets it go.
    if (!entry || entry() != S_OK) return false;
    ::dlclose(library.handle);
    return true;
  });
}

}  // namespace automation
