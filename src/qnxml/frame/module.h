// The server module's count of live objects and factory locks, for DllCanUnloadNow.
#pragma once

namespace qnxml {

void ModuleAddRef();
void ModuleRelease();
bool ModuleInUse();

}  // namespace qnxml
