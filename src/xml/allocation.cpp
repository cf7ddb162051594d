/*
 * Supplies pugixml and the XML layer with malloc memory while counting the requests per thread.
 * Both routes end in AllocateForPugixml, which advances the thread's countdown and refuses the
 * chosen request. AllocationFaults saves that countdown, replaces it and restores it when
 * destroyed, so nested objects must end in reverse order.
 */
#include "xml/allocation.h"

#include <cstdlib>

#include <pugixml.hpp>

namespace xml {
namespace {

struct AllocationCountdown {
  long fail_at = 0;  // 0: never fail
  long allocations = 0;
  bool fired = false;
};

AllocationCountdown& ThreadCountdown() {
  thread_local AllocationCountdown countdown;
  return countdown;
}

void* AllocateForPugixml(std::size_t size) {
  AllocationCountdown& countdown = ThreadCountdown();
  // The count is raised before the comparison, so it starts at 1 and a fail_at of 0 is not met.
  if (++countdown.allocations == countdown.fail_at) {
    countdown.fired = true;
    return nullptr;
  }
  return std::malloc(size);
}

void DeallocateForPugixml(void* block) {
  std::free(block);
}

}  // namespace

void* AllocateCounted(std::size_t size) {
  return AllocateForPugixml(size);
}

// These allocate as pugixml's defaults do, so a block pugixml took before (another user of
// pugixml in the process) is still freed correctly.
void InstallPugixmlMemory() {
  // The static's initializer runs once, even when several threads call this together.
  static const bool installed = [] {
    pugi::set_memory_management_functions(AllocateForPugixml, DeallocateForPugixml);
    return true;
  }();
  static_cast<void>(installed);
}

AllocationFaults::AllocationFaults(long fail_at) {
  AllocationCountdown& countdown = ThreadCountdown();
  outer_fail_at_ = countdown.fail_at;
  outer_allocations_ = countdown.allocations;
  outer_fired_ = countdown.fired;
  countdown = {fail_at, 0, false};
}

AllocationFaults::~AllocationFaults() {
  ThreadCountdown() = {outer_fail_at_, outer_allocations_, outer_fired_};
}

long AllocationFaults::Allocations() const {
  return ThreadCountdown().allocations;
}

bool AllocationFaults::Fired() const {
  return ThreadCountdown().fired;
}

}  // namespace xml
