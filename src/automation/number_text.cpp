#include "automation/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>

#include "automation/error.h"
#include "automation/unicode.h"

namespace automation {
namespace {

// General format with `digits` significant digits, the exponent as the runtime writes it.
char* WriteGeneral(double value, int digits, char* out) {
  if (value == 0) {  // also -0
    *out++ = '0';
    return out;
  }
  if (std::isnan(value)) {  // whatever its sign bit: one text reads back
    return std::copy_n("nan", 3, out);
  }
  char* const end =
      std::to_chars(out, out + kLongestDoubleText, value, std::chars_format::general, digits).ptr;
  std::replace(out, end, 'e', 'E');
  return end;
}

void AppendGeneral(double value, int digits, std::u16string& out) {
  char text[kLongestDoubleText];
  const char* end = WriteGeneral(value, digits, text);
  AppendAscii(std::string_view(text, static_cast<std::size_t>(end - text)), out);
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The shortest text that reads back as `value`: its significant digits (no trailing zeros) and
// the power of ten of the first one. False when to_chars fails.
bool ShortestDigits(double value, char* digits, int* count, int* exponent) {
  char buffer[32];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (ec != std::errc()) return false;
  const char* p = buffer;
  if (*p == '-') ++p;
  int n = 0;
  for (; p != end && *p != 'e'; ++p) {
    if (*p != '.') digits[n++] = *p;
  }
  while (n > 1 && digits[n - 1] == '0')
    --n;
  if (p == end || ++p == end) return false;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  int power = 0;
  for (; p != end; ++p) {
    if (!IsDigit(*p)) return false;
    power = power * 10 + (*p - '0');
  }
  *count = n;
  *exponent = negative ? -power : power;
  return true;
}

// A few digits at a time: a loop, where a library copy would call out for each.
char* CopyDigits(const char* from, const char* to, char* out) {
  while (from != to)
    *out++ = *from++;
  return out;
}

// Writes `count` digits with exponent `exponent` as the general format with 15 digits does:
// exponent form below 1E-04 and from 1E+15 on, at least two exponent digits.
char* LayOutGeneral(bool negative, const char* digits, int count, int exponent, char* out) {
  if (negative) *out++ = '-';
  if (exponent < -4 || exponent >= 15) {
    *out++ = digits[0];
    if (count > 1) {
      *out++ = '.';
      out = CopyDigits(digits + 1, digits + count, out);
    }
    *out++ = 'E';
    *out++ = exponent < 0 ? '-' : '+';
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) *out++ = '0';
    return std::to_chars(out, out + 4, magnitude).ptr;
  }
  if (exponent < 0) {
    *out++ = '0';
    *out++ = '.';
    out = std::fill_n(out, -exponent - 1, '0');
    return CopyDigits(digits, digits + count, out);
  }
  const int integer_digits = exponent + 1;
  if (count <= integer_digits) {
    out = CopyDigits(digits, digits + count, out);
    return std::fill_n(out, integer_digits - count, '0');
  }
  out = CopyDigits(digits, digits + integer_digits, out);
  *out++ = '.';
  return CopyDigits(digits + integer_digits, digits + count, out);
}

// Exact powers of ten: every one up to 1e22 is a double.
using number_text_detail::kExactPowersOfTen;
constexpr int kMaxShortFractionDigits = 8;
constexpr double kFifteenDigitLimit = 1e15;

// The digits of a positive normal `magnitude` that is a decimal m / 10^k with m below 10^15
// and k at most kMaxShortFractionDigits, as numbers typed or computed in decimal mostly are:
// found by trying each k rather than by the general shortest-digits search. At most one such
// decimal with at most 15 digits lies within the double's rounding interval, so the first k
// that reads back is the shortest text. The guess for m is exact when an m exists: the scaled
// value then lies within a quarter of it. `digits` has room for 24 characters.
bool ShortDecimalDigits(double magnitude, char* digits, int* count, int* exponent) {
  for (int k = 0; k <= kMaxShortFractionDigits; ++k) {
    const double scaled = magnitude * kExactPowersOfTen[k];
    if (scaled >= kFifteenDigitLimit) return false;
    auto m = static_cast<std::uint64_t>(scaled + 0.5);
    // When m / 10^k rounds to `magnitude`, two roundings of at most 2^-53 each lie between
    // `scaled` and m: only a scaled value that close to m can have it, and never farther than
    // a quarter. The division, slow, decides.
    if (std::fabs(scaled - static_cast<double>(m)) > std::min(0.25, scaled * 0x1p-51)) continue;
    if (static_cast<double>(m) / kExactPowersOfTen[k] != magnitude) continue;
    int fraction_digits = k;
    while (fraction_digits > 0 && m % 10 == 0) {
      m /= 10;
      --fraction_digits;
    }
    const char* end = std::to_chars(digits, digits + 24, m).ptr;
    int n = static_cast<int>(end - digits);
    *exponent = n - 1 - fraction_digits;
    while (n > 1 && digits[n - 1] == '0')
      --n;
    *count = n;
    return true;
  }
  return false;
}

// The 15-digit general text from the shortest round-trip digits. For a normal double with at
// most 15 shortest digits both are the same number: the double lies within half an ulp of
// them, less than half a unit in the 15th digit. Null when another path must write it.
char* WriteGeneral15Fast(double value, char* out) {
  if (!std::isnormal(value)) return nullptr;  // zero, subnormals, infinities, NaN
  char digits[24];
  int count = 0;
  int exponent = 0;
  if (!ShortDecimalDigits(std::fabs(value), digits, &count, &exponent) &&
      (!ShortestDigits(value, digits, &count, &exponent) || count > 15)) {
    return nullptr;
  }
  return LayOutGeneral(std::signbit(value), digits, count, exponent, out);
}

// Number texts come as UTF-16 or as UTF-8; both read alike, as only ASCII can be part of a
// number and neither form has other code units below 0x80.
template <class Char>
std::uint32_t CodeUnit(Char c) {
  return static_cast<std::make_unsigned_t<Char>>(c);
}

template <class Char>
bool IsBlank(Char c) {
  return c == Char{' '} || c == Char{'\t'};
}

template <class Char>
std::basic_string_view<Char> TrimBlanks(std::basic_string_view<Char> text) {
  while (!text.empty() && IsBlank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back()))
    text.remove_suffix(1);
  return text;
}

// Narrows an ASCII number text into `buffer`; false when a character is not ASCII.
template <class Char>
bool NarrowNumberText(std::basic_string_view<Char> text, char* buffer, std::size_t size,
                      std::size_t* length) {
  if (text.size() >= size) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (CodeUnit(text[i]) >= 0x80) return false;
    buffer[i] = static_cast<char>(text[i]);
  }
  *length = text.size();
  return true;
}

// The power of ten of the first significant digit of an unsigned number text (digits, point,
// exponent): 2 for "123", -2 for "0.01", 999 for "1e999"; 0 when all digits are zero.
std::int64_t DecimalOrderOf(const char* p, const char* end) {
  std::int64_t integer_digits = 0;
  std::int64_t leading_fraction_zeros = 0;
  bool significant = false;
  for (; p != end && IsDigit(*p); ++p) {
    significant = significant || *p != '0';
    if (significant) ++integer_digits;
  }
  if (p != end && *p == '.') {
    for (++p; p != end && IsDigit(*p); ++p) {
      if (!significant && *p == '0') ++leading_fraction_zeros;
      significant = significant || *p != '0';
    }
  }
  if (!significant) return 0;
  std::int64_t exponent = 0;
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    const bool negative = p != end && *p == '-';
    if (p != end && (*p == '-' || *p == '+')) ++p;
    constexpr std::int64_t kSaturated = 1'000'000'000;
    for (; p != end && IsDigit(*p); ++p) {
      exponent = std::min(exponent * 10 + (*p - '0'), kSaturated);
    }
    if (negative) exponent = -exponent;
  }
  const std::int64_t lead = integer_digits > 0 ? integer_digits - 1 : -(leading_fraction_zeros + 1);
  return lead + exponent;
}

}  // namespace

char* WriteDouble(double value, char* out) {
  char* const end = WriteGeneral15Fast(value, out);
  return end != nullptr ? end : WriteGeneral(value, 15, out);
}

void AppendDouble(double value, std::u16string& out) {
  char text[kLongestDoubleText];
  const char* end = WriteDouble(value, text);
  AppendAscii(std::string_view(text, static_cast<std::size_t>(end - text)), out);
}

std::u16string StringFromDouble(double value) {
  std::u16string out;
  AppendDouble(value, out);
  return out;
}

void AppendSingle(float value, std::u16string& out) {
  AppendGeneral(value, 7, out);
}

std::u16string StringFromSingle(float value) {
  std::u16string out;
  AppendSingle(value, out);
  return out;
}

std::u16string_view TrimNumberBlanks(std::u16string_view text) {
  return TrimBlanks<char16_t>(text);
}

namespace {

// The largest Doubles are written with 15 digits as 1.79769313486232E+308, just above the
// largest Double: such a text reads as the largest Double, so every written number reads back.
// Anything larger raises 6.
double LargestDoubleWritten(const char* begin, const char* end) {
  constexpr long double kLargestWritten = 1.79769313486232e308L;
  long double wide = 0;
  const auto [stop, ec] = std::from_chars(begin, end, wide, std::chars_format::general);
  if (ec != std::errc() || stop != end || wide > kLargestWritten) Raise(Error::Overflow());
  return std::numeric_limits<double>::max();
}

// False for any text but a whole plain decimal, which the general path reads.
template <class Char>
bool ReadShortDecimal(std::basic_string_view<Char> text, double* value) {
  return !text.empty() && ReadPlainDecimal(text, value) == text.size();
}

template <class Char>
bool SpellsAscii(std::basic_string_view<Char> text, std::string_view ascii) {
  if (text.size() != ascii.size()) return false;
  for (std::size_t i = 0; i < ascii.size(); ++i) {
    if (CodeUnit(text[i]) != static_cast<unsigned char>(ascii[i])) return false;
  }
  return true;
}

// The texts that numbers which are not finite are written as read back as those numbers;
// "-nan" is what a NaN with its sign bit set was once written as.
template <class Char>
bool ReadNonFinite(std::basic_string_view<Char> text, double* value) {
  if (SpellsAscii(text, "inf")) {
    *value = std::numeric_limits<double>::infinity();
  } else if (SpellsAscii(text, "-inf")) {
    *value = -std::numeric_limits<double>::infinity();
  } else if (SpellsAscii(text, "nan") || SpellsAscii(text, "-nan")) {
    *value = std::numeric_limits<double>::quiet_NaN();
  } else {
    return false;
  }
  return true;
}

// "&H" and hex digits, or "&O" and octal digits, as the runtime's literals: a value that fits
// in 16 bits is an Integer and one that fits in 32 bits a Long, each read as two's complement
// ("&HFFFF" is -1, "&H10000" is 65536); a larger one raises 6. False for any other text.
bool ReadRadixLiteral(const char* begin, const char* end, double* value) {
  if (end - begin < 2 || begin[0] != '&') return false;
  const char prefix = begin[1];
  int base = 0;
  if (prefix == 'H' || prefix == 'h') base = 16;
  if (prefix == 'O' || prefix == 'o') base = 8;
  if (base == 0) return false;
  const char* digits = begin + 2;
  std::uint64_t magnitude = 0;
  const auto [stop, ec] = std::from_chars(digits, end, magnitude, base);
  if (stop == digits || stop != end) Raise(Error::TypeMismatch());
  constexpr std::uint64_t kLargestLong = 0xFFFFFFFF;
  if (ec == std::errc::result_out_of_range || magnitude > kLargestLong) Raise(Error::Overflow());
  if (magnitude <= 0xFFFF) {
    *value = static_cast<std::int16_t>(static_cast<std::uint16_t>(magnitude));
  } else {
    *value = static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude));
  }
  return true;
}

// The runtime reads "D" as an exponent letter too ("1D2" is 100): the same number as with "E".
void SpellExponentAsE(char* begin, char* end) {
  std::replace_if(
      begin, end, [](char c) { return c == 'D' || c == 'd'; }, 'E');
}

template <class Char>
double NumberFromText(std::basic_string_view<Char> text) {
  const std::basic_string_view<Char> number = TrimBlanks(text);
  if (double value = 0; ReadShortDecimal(number, &value)) return value;
  if (double value = 0; ReadNonFinite(number, &value)) return value;
  char buffer[512];
  std::size_t length = 0;
  if (number.empty() || !NarrowNumberText(number, buffer, sizeof buffer, &length)) {
    Raise(Error::TypeMismatch());
  }
  char* begin = buffer;
  char* end = buffer + length;
  if (double value = 0; ReadRadixLiteral(begin, end, &value)) return value;
  SpellExponentAsE(begin, end);
  bool negative = false;
  if (*begin == '+' || *begin == '-') {
    negative = *begin == '-';
    ++begin;
  }
  // from_chars takes neither a sign of its own here, nor hexadecimal or infinity words.
  if (begin == end || !(IsDigit(*begin) || *begin == '.')) {
    Raise(Error::TypeMismatch());
  }
  double value = 0;
  auto [stop, ec] = std::from_chars(begin, end, value, std::chars_format::general);
  if (ec == std::errc::invalid_argument || stop != end) Raise(Error::TypeMismatch());
  // from_chars leaves the value alone when out of range: tell overflow from underflow by text.
  if (ec == std::errc::result_out_of_range) {
    if (DecimalOrderOf(begin, end) > 0) {
      value = LargestDoubleWritten(begin, end);
    } else {
      value = 0;  // underflow reads as zero
    }
  }
  if (!std::isfinite(value)) Raise(Error::Overflow());
  return negative ? -value : value;
}

}  // namespace

double DoubleFromString(std::u16string_view text) {
  return NumberFromText(text);
}

double DoubleFromString(std::string_view utf8) {
  return NumberFromText(utf8);
}

float SingleFromString(std::u16string_view text) {
  const double value = DoubleFromString(text);
  if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max()) {
    Raise(Error::Overflow());
  }
  return static_cast<float>(value);
}

}  // namespace automation
