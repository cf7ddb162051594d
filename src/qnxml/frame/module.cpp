#include "qnxml/frame/module.h"

#include <atomic>

namespace qnxml {
namespace {

// Process-wide by nature: the library file is loaded once however many threads use it.
std::atomic<long> g_module_refs{0};

}  // namespace

void ModuleAddRef() {
  ++g_module_refs;
}
void ModuleRelease() {
  --g_module_refs;
}
bool ModuleInUse() {
  return g_module_refs.load() != 0;
}

}  // namespace qnxml
