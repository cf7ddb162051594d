/*
 * Raises automation errors: each raising function fixes the error number and passes on the
 * caller's description. None of them returns, so callers use them as guards with no code after the
 * call.
 */
#include "drawing/errors.h"

#include "automation/error.h"

namespace drawing {

using automation::Error;
namespace errnum = automation::errnum;

void RaiseInvalidArgument(std::u16string description) {
  automation::Raise(Error(errnum::kInvalidProcedureCall, {}, std::move(description)));
}

void RaiseOverflow(std::u16string description) {
  automation::Raise(Error(errnum::kOverflow, {}, std::move(description)));
}

void RaiseOutOfRange(std::u16string description) {
  automation::Raise(Error(errnum::kSubscriptOutOfRange, {}, std::move(description)));
}

void RaiseTypeMismatch(std::u16string description) {
  automation::Raise(Error(errnum::kTypeMismatch, {}, std::move(description)));
}

// Quotes inside the text stay as they are: a"b becomes "a"b".
std::u16string Quoted(std::u16string_view text) {
  std::u16string quoted;
  quoted.reserve(text.size() + 2);
  quoted.push_back(u'"');
  quoted.append(text);
  quoted.push_back(u'"');
  return quoted;
}

}  // namespace drawing
