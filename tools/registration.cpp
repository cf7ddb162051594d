/*
 * Registers, unregisters and reports on the server library that sits beside the command. The three
 * public functions each open the registry, look up the library it names with Registered, and
 * return a text for the caller to print; failures are raised instead. The two that change
 * something first probe that the registry's folder takes a new file, then have the library make
 * the change through a ServerLoader, and CheckCall turns a bad result into a failure with a
 * reason. The status report only reads.
 */
#include "registration.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "automation/error.h"
#include "automation/registry.h"
#include "automation/server.h"
#include "automation/unicode.h"
#include "cli_error.h"
#include "host_session.h"
#include "qnxml/qnxml.h"

namespace qnxml_cli {
namespace {

namespace fs = std::filesystem;

// Why the registry at `path` cannot be replaced, found by doing what a write does first: make
// its folder and a new file in it. Nothing when it can.
std::optional<std::error_code> StoreProblem(const std::string& path) {
  // Empty for a bare file name; the probe then goes to "." and no folder is made.
  const fs::path folder = fs::path(path).parent_path();
  std::error_code ec;
  if (!folder.empty()) fs::create_directories(folder, ec);
  if (ec) return ec;
  std::string probe = (folder.empty() ? fs::path(".") : folder).string() + "/.qnxml-probe-XXXXXX";
  // mkstemp writes the final name over the X's, so it needs a writable buffer. The iterators leave
  // out the string's terminator, which is why it is added by hand.
  std::vector<char> name(probe.begin(), probe.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return std::error_code(errno, std::generic_category());
  ::close(fd);
  ::unlink(name.data());
  return std::nullopt;
}

void CheckStoreWritable(const automation::Registry& registry, const std::string& doing) {
  if (const auto problem = StoreProblem(registry.Path())) {
    RaiseFailure(NumberForFileError(*problem), "cannot " + doing + ": the registry " +
                                                   registry.Path() + " cannot be written (" +
                                                   problem->message() + ")");
  }
}

// After a failed call the store is probed again: if it cannot be written, that more exact reason
// is raised and the lines below are not reached.
void CheckCall(automation::HResult hr, const automation::Registry& registry,
               const std::string& doing) {
  if (automation::Succeeded(hr)) return;
  CheckStoreWritable(registry, doing);
  const automation::Error error = automation::Error::FromHResult(hr);
  RaiseFailure(automation::errnum::kPathFileAccessError,
               "cannot " + doing + " in " + registry.Path() + " (" +
                   automation::ToUtf8(error.Description()) + ")");
}

std::optional<std::string> Registered(const automation::Registry& registry) {
  const auto registration = registry.FindProgId(qnxml::kProgId);
  if (!registration) return std::nullopt;
  return registration->server_path;
}

// A std::string, so that the messages can be joined with + from literals.
const std::string kClass = qnxml::kProgId;

}  // namespace

std::string RegisterServerBeside(const std::string& program_path) {
  const automation::Registry registry = automation::Registry::Open();
  const std::string library = HostSession::ServerBeside(program_path);
  const std::optional<std::string> before = Registered(registry);
  // Both entries must be in place to skip the work. If the type library is missing, the server is
  // registered again even though the path matches. An empty `before` equals no path.
  if (before == library && registry.FindTypeLib(qnxml::LIBID_QuarnelXML)) {
    return kClass + " is registered with " + library + " in " + registry.Path() +
           " already; nothing changed";
  }
  CheckStoreWritable(registry, "register " + library);
  automation::ServerLoader loader;
  CheckCall(loader.CallRegisterServer(library), registry, "register " + library);
  std::string line = "registered " + kClass + " with " + library + " in " + registry.Path();
  // `before` was read ahead of the call, which replaces the entry.
  if (before && *before != library) line += " (it named " + *before + " before)";
  return line;
}

std::string UnregisterServer(const std::string& program_path) {
  const automation::Registry registry = automation::Registry::Open();
  const std::optional<std::string> before = Registered(registry);
  // Raises only when both entries are absent, so a leftover type library alone can still be
  // removed.
  if (!before && !registry.FindTypeLib(qnxml::LIBID_QuarnelXML)) {
    RaiseFailure(automation::errnum::kInvalidProcedureCall,
                 "nothing to do: " + kClass + " is not registered in " + registry.Path());
  }
  CheckStoreWritable(registry, "unregister " + kClass);
  // The registered library may be gone; the one beside the command removes the same entries.
  automation::ServerLoader loader;
  CheckCall(loader.CallUnregisterServer(HostSession::ServerBeside(program_path)), registry,
            "unregister " + kClass);
  return "unregistered " + kClass + (before ? " (" + *before + ")" : std::string()) + " from " +
         registry.Path();
}

std::string RegistrationStatus(const std::string& program_path) {
  const automation::Registry registry = automation::Registry::Open();
  const std::optional<std::string> registered = Registered(registry);
  const std::string beside = HostSession::ServerBeside(program_path);
  std::error_code ec;
  std::string text = "registry: " + registry.Path() + "\n";
  if (registered) {
    // With `ec` a path that cannot be examined counts as missing instead of throwing, and the text
    // below then names the library beside the command.
    const bool present = fs::is_regular_file(*registered, ec);
    text += "registered: " + kClass + " with " + *registered + (present ? "\n" : " (missing)\n");
    text += "a command loads: " + (present ? *registered + " (registered)"
                                           : beside +
                                                 " (beside the command; the registered "
                                                 "server is missing)");
  } else {
    text += "registered: nothing\n";
    text += "a command loads: " + beside + " (beside the command)";
  }
  return text;
}

}  // namespace qnxml_cli
