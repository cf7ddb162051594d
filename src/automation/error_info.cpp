#include "automation/error_info.h"

#include <utility>

namespace automation {
namespace {

// Per thread, as each object is used on the thread that made it.
std::optional<Error>& Slot() {
  thread_local std::optional<Error> slot;
  return slot;
}

}  // namespace

void SetErrorInfo(const Error& error) {
  Slot() = error;
}
void ClearErrorInfo() {
  Slot().reset();
}
std::optional<Error> TakeErrorInfo() {
  return std::exchange(Slot(), std::nullopt);
}

}  // namespace automation
