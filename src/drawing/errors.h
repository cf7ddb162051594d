// The errors that the drawing component raises: one function per runtime error number, each
// with a description that says what was wrong.
#pragma once

#include <string>
#include <string_view>

namespace drawing {

[[noreturn]] void RaiseInvalidArgument(std::u16string description);  // 5
[[noreturn]] void RaiseOverflow(std::u16string description);         // 6
[[noreturn]] void RaiseOutOfRange(std::u16string description);       // 9
[[noreturn]] void RaiseTypeMismatch(std::u16string description);     // 13

// `text` in double quotes, for descriptions that name a value.
std::u16string Quoted(std::u16string_view text);

}  // namespace drawing
