// `qnxml register`, `unregister` and `register --status`: what the per-user registry holds for
// the server, and changing it through the server's own entry points.
#pragma once

#include <string>

namespace qnxml_cli {

// Each returns the line to print; raises automation::Error (with the real reason) when the
// registry cannot be written. Registering what is registered already changes nothing and says
// so; unregistering what is not registered raises.
std::string RegisterServerBeside(const std::string& program_path);
std::string UnregisterServer(const std::string& program_path);
// Several lines: the registry, what it holds for the class, which server a command would load.
std::string RegistrationStatus(const std::string& program_path);

}  // namespace qnxml_cli
