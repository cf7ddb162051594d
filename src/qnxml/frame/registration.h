// What registering the server writes into the class registry, and removes again.
#pragma once

#include <string>

#include "automation/hresult.h"

namespace qnxml {

// `server_path` is the library file that serves the class and carries its type library.
automation::HResult RegisterServer(const std::string& server_path);
automation::HResult UnregisterServer();

}  // namespace qnxml
