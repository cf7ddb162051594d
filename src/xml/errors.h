// How the XML layer raises: every failure is an automation::Error.
#pragma once

#include <cstdint>
#include <new>
#include <string_view>

#include "automation/error.h"
#include "automation/unicode.h"

namespace xml {

[[noreturn]] inline void RaiseDescribed(std::int32_t number, std::string_view utf8_description) {
  automation::Raise(automation::Error(number, {}, automation::FromUtf8(utf8_description)));
}

// Runs `f`, turning an allocation failure into error 7.
template <class F>
decltype(auto) OutOfMemoryAsError(F&& f) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    automation::Raise(automation::Error::OutOfMemory());
  }
}

}  // namespace xml
