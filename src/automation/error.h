// The one error type of the automation world: a number, a source and a description.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "hresult.h"

namespace automation {

// Runtime error numbers that the library and its platform raise.
namespace errnum {
inline constexpr std::int32_t kInvalidProcedureCall = 5;
inline constexpr std::int32_t kOverflow = 6;
inline constexpr std::int32_t kOutOfMemory = 7;
inline constexpr std::int32_t kSubscriptOutOfRange = 9;
inline constexpr std::int32_t kDivisionByZero = 11;
inline constexpr std::int32_t kTypeMismatch = 13;
inline constexpr std::int32_t kOutOfStackSpace = 28;
inline constexpr std::int32_t kBadFileName = 52;
inline constexpr std::int32_t kFileNotFound = 53;
inline constexpr std::int32_t kFileAlreadyExists = 58;
inline constexpr std::int32_t kDiskFull = 61;
inline constexpr std::int32_t kPermissionDenied = 70;
inline constexpr std::int32_t kPathFileAccessError = 75;
inline constexpr std::int32_t kPathNotFound = 76;
inline constexpr std::int32_t kObjectNotSet = 91;
inline constexpr std::int32_t kInvalidUseOfNull = 94;
inline constexpr std::int32_t kObjectRequired = 424;
inline constexpr std::int32_t kCannotCreateObject = 429;
inline constexpr std::int32_t kAutomationError = 440;
inline constexpr std::int32_t kArgumentNotOptional = 449;
inline constexpr std::int32_t kWrongArguments = 450;
inline constexpr std::int32_t kNotSupported = 438;
}  // namespace errnum

// The runtime's own description of a standard error number; "Application-defined or
// object-defined error" for numbers it does not know.
std::u16string_view StandardDescription(std::int32_t number);

class Error : public std::exception {
 public:
  // An empty description takes the runtime's standard description of the number.
  explicit Error(std::int32_t number, std::u16string source = {}, std::u16string description = {});

  std::int32_t Number() const { return number_; }
  const std::u16string& Source() const { return source_; }
  const std::u16string& Description() const { return description_; }
  // A copy with the source filled in when it had none.
  Error WithDefaultSource(std::u16string_view source) const;

  // The status a method that ends in this error returns: 0x800A0000 plus a runtime number,
  // or the number itself when it already is a failure status.
  HResult ToHResult() const;
  // The error a failure status stands for: the runtime number for 0x800A....,
  // a standard number for the common dispatch failures, else the status itself.
  static Error FromHResult(HResult hr, std::u16string source = {}, std::u16string description = {});

  // "number: description" in UTF-8.
  const char* what() const noexcept override { return what_.c_str(); }

  static Error InvalidProcedureCall() { return Error(errnum::kInvalidProcedureCall); }
  static Error Overflow() { return Error(errnum::kOverflow); }
  static Error OutOfMemory() { return Error(errnum::kOutOfMemory); }
  static Error SubscriptOutOfRange() { return Error(errnum::kSubscriptOutOfRange); }
  static Error TypeMismatch() { return Error(errnum::kTypeMismatch); }
  static Error OutOfStackSpace() { return Error(errnum::kOutOfStackSpace); }
  static Error ObjectNotSet() { return Error(errnum::kObjectNotSet); }
  static Error InvalidUseOfNull() { return Error(errnum::kInvalidUseOfNull); }
  static Error NotSupported() { return Error(errnum::kNotSupported); }

 private:
  std::int32_t number_;
  std::u16string source_;
  std::u16string description_;
  std::string what_;
};

// The single throw point for runtime errors.
[[noreturn]] void Raise(Error error);
[[noreturn]] inline void Raise(std::int32_t number) {
  Raise(Error(number));
}

// Checked signed 32-bit arithmetic: an overflow raises error 6.
std::int32_t CheckedAdd(std::int32_t a, std::int32_t b);
std::int32_t CheckedSub(std::int32_t a, std::int32_t b);
std::int32_t CheckedMul(std::int32_t a, std::int32_t b);
// Narrows a wider value to 32 bits, raising error 6 when it does not fit.
std::int32_t CheckedInt32(std::int64_t value);

}  // namespace automation
