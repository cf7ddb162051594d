// The error information of the last failed call on this thread, for callers that reach an
// object through its virtual table rather than Invoke.
#pragma once

#include <optional>

#include "error.h"

namespace automation {

void SetErrorInfo(const Error& error);
void ClearErrorInfo();
// The error set by the last failing method on this thread, taken out of the slot.
std::optional<Error> TakeErrorInfo();

}  // namespace automation
