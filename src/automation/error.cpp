/*
 * Translates runtime errors between their number, their text and the failure status that a call
 * returns. An Error built without a description takes one from a fixed table, then composes its
 * what() text once. ToHResult and FromHResult carry the number out through a status and back. The
 * checked arithmetic computes in 64 bits and raises the overflow error through Raise when the
 * result does not fit.
 */
#include "automation/error.h"

#include <limits>

#include "automation/unicode.h"

namespace automation {
namespace {

struct StandardError {
  std::int32_t number;
  std::u16string_view description;
};

// The descriptions view string literals, so StandardDescription can hand them out without lifetime
// concerns. The lookup is a linear scan and does not depend on the order.
constexpr StandardError kStandardErrors[] = {
    {3, u"Return without GoSub"},
    {5, u"Invalid procedure call or argument"},
    {6, u"Overflow"},
    {7, u"Out of memory"},
    {9, u"Subscript out of range"},
    {10, u"This array is fixed or temporarily locked"},
    {11, u"Division by zero"},
    {13, u"Type mismatch"},
    {28, u"Out of stack space"},
    {52, u"Bad file name or number"},
    {53, u"File not found"},
    {57, u"Device I/O error"},
    {58, u"File already exists"},
    {61, u"Disk full"},
    {70, u"Permission denied"},
    {75, u"Path/File access error"},
    {76, u"Path not found"},
    {91, u"Object variable or With block variable not set"},
    {94, u"Invalid use of Null"},
    {424, u"Object required"},
    {429, u"ActiveX component can't create object"},
    {438, u"Object doesn't support this property or method"},
    {440, u"Automation error"},
    {449, u"Argument not optional"},
    {450, u"Wrong number of arguments or invalid property assignment"},
};

std::string ComposeWhat(std::int32_t number, const std::u16string& description) {
  return std::to_string(number) + ": " + ToUtf8(description);
}

}  // namespace

std::u16string_view StandardDescription(std::int32_t number) {
  for (const auto& entry : kStandardErrors) {
    if (entry.number == number) return entry.description;
  }
  return u"Application-defined or object-defined error";
}

Error::Error(std::int32_t number, std::u16string source, std::u16string description)
    : number_(number), source_(std::move(source)), description_(std::move(description)) {
  // Filled in before what_ is composed, so that what() shows the standard text too: number 13
  // alone gives "13: Type mismatch".
  if (description_.empty()) description_ = StandardDescription(number_);
  what_ = ComposeWhat(number_, description_);
}

Error Error::WithDefaultSource(std::u16string_view source) const {
  if (!source_.empty()) return *this;
  return Error(number_, std::u16string(source), description_);
}

HResult Error::ToHResult() const {
  // A negative number already is a failure status and goes out unchanged; 13 becomes 0x800A000D.
  if (number_ < 0) return number_;
  return RuntimeErrorHResult(number_);
}

Error Error::FromHResult(HResult hr, std::u16string source, std::u16string description) {
  const auto bits = static_cast<std::uint32_t>(hr);
  std::int32_t number = hr;
  // 0x800A0009 has the runtime base in its upper half, so the lower half, 9, is the number.
  if ((bits & 0xFFFF0000u) == kRuntimeErrorBase) {
    number = static_cast<std::int32_t>(bits & 0xFFFFu);
  } else if (hr == DISP_E_MEMBERNOTFOUND || hr == DISP_E_UNKNOWNNAME) {
    number = errnum::kNotSupported;
  } else if (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_BADVARTYPE) {
    number = errnum::kTypeMismatch;
  } else if (hr == DISP_E_OVERFLOW) {
    number = errnum::kOverflow;
  } else if (hr == DISP_E_BADINDEX) {
    number = errnum::kSubscriptOutOfRange;
  } else if (hr == DISP_E_BADPARAMCOUNT || hr == DISP_E_NONAMEDARGS) {
    number = errnum::kWrongArguments;
  } else if (hr == DISP_E_PARAMNOTOPTIONAL) {
    number = errnum::kArgumentNotOptional;
  } else if (hr == E_OUTOFMEMORY) {
    number = errnum::kOutOfMemory;
  } else if (hr == E_INVALIDARG) {
    number = errnum::kInvalidProcedureCall;
  } else if (hr == E_NOINTERFACE) {
    number = errnum::kTypeMismatch;
  }
  // Only a status that no branch translated still equals hr. Without this text the constructor
  // would call it application-defined; translated numbers get their standard text there.
  if (description.empty() && number == hr) description = u"Automation error";
  return Error(number, std::move(source), std::move(description));
}

void Raise(Error error) {
  throw error;
}

std::int32_t CheckedInt32(std::int64_t value) {
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    Raise(Error::Overflow());
  }
  return static_cast<std::int32_t>(value);
}

std::int32_t CheckedAdd(std::int32_t a, std::int32_t b) {
  return CheckedInt32(std::int64_t{a} + std::int64_t{b});
}
std::int32_t CheckedSub(std::int32_t a, std::int32_t b) {
  return CheckedInt32(std::int64_t{a} - std::int64_t{b});
}
// Two 32-bit factors give at most 2^62, so the product is exact before it is narrowed: 65536 *
// 65536 = 4294967296 raises error 6.
std::int32_t CheckedMul(std::int32_t a, std::int32_t b) {
  return CheckedInt32(std::int64_t{a} * std::int64_t{b});
}

}  // namespace automation
