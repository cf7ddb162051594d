#include "automation/conversions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>

#include "automation/call.h"
#include "automation/dispatch.h"
#include "automation/error.h"
#include "automation/safearray.h"
#include "automation/typeinfo.h"
#include "automation/unicode.h"

namespace automation {
namespace {

void AppendAscii(std::string_view ascii, std::u16string& out) {
  const std::size_t at = out.size();
  out.resize(at + ascii.size());
  for (std::size_t i = 0; i < ascii.size(); ++i)
    out[at + i] = static_cast<char16_t>(ascii[i]);
}

// General format with `digits` significant digits, the exponent as the runtime writes it.
void AppendGeneral(double value, int digits, std::u16string& out) {
  if (value == 0) {  // also -0
    out.push_back(u'0');
    return;
  }
  if (std::isnan(value)) {  // whatever its sign bit: one text reads back
    AppendAscii("nan", out);
    return;
  }
  char buffer[64];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
  if (ec != std::errc()) Raise(Error::Overflow());
  for (char* p = buffer; p != end; ++p) {
    if (*p == 'e') *p = 'E';
  }
  AppendAscii(std::string_view(buffer, static_cast<std::size_t>(end - buffer)), out);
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

// Writes `count` digits with exponent `exponent` as the general format with 15 digits does:
// exponent form below 1E-04 and from 1E+15 on, at least two exponent digits.
char* LayOutGeneral(bool negative, const char* digits, int count, int exponent, char* out) {
  if (negative) *out++ = '-';
  if (exponent < -4 || exponent >= 15) {
    *out++ = digits[0];
    if (count > 1) {
      *out++ = '.';
      out = std::copy(digits + 1, digits + count, out);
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
    return std::copy(digits, digits + count, out);
  }
  const int integer_digits = exponent + 1;
  if (count <= integer_digits) {
    out = std::copy(digits, digits + count, out);
    return std::fill_n(out, integer_digits - count, '0');
  }
  out = std::copy(digits, digits + integer_digits, out);
  *out++ = '.';
  return std::copy(digits + integer_digits, digits + count, out);
}

// Exact powers of ten: every one up to 1e22 is a double.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kMaxShortFractionDigits = 8;
constexpr double kFifteenDigitLimit = 1e15;

// The digits of a positive normal `magnitude` that is a decimal m / 10^k with m below 10^15
// and k at most kMaxShortFractionDigits, as numbers typed or computed in decimal mostly are:
// found by trying each k rather than by the general shortest-digits search. At most one such
// decimal with at most 15 digits lies within the double's rounding interval, so the first k
// that reads back is the shortest text. The guess for m is exact when an m exists: the scaled
// value then lies within a quarter of it.
bool ShortDecimalDigits(double magnitude, char* digits, int* count, int* exponent) {
  for (int k = 0; k <= kMaxShortFractionDigits; ++k) {
    const double scaled = magnitude * kExactPowersOfTen[k];
    if (scaled >= kFifteenDigitLimit) return false;
    auto m = static_cast<std::uint64_t>(scaled + 0.5);
    // Only a scaled value within a quarter of m can have it; the division, slow, decides.
    if (std::fabs(scaled - static_cast<double>(m)) > 0.25) continue;
    if (static_cast<double>(m) / kExactPowersOfTen[k] != magnitude) continue;
    int fraction_digits = k;
    while (fraction_digits > 0 && m % 10 == 0) {
      m /= 10;
      --fraction_digits;
    }
    char text[24];
    const char* end = std::to_chars(text, text + sizeof text, m).ptr;
    int n = static_cast<int>(end - text);
    *exponent = n - 1 - fraction_digits;
    while (n > 1 && text[n - 1] == '0')
      --n;
    std::copy(text, text + n, digits);
    *count = n;
    return true;
  }
  return false;
}

// The 15-digit general text from the shortest round-trip digits. For a normal double with at
// most 15 shortest digits both are the same number: the double lies within half an ulp of
// them, less than half a unit in the 15th digit. False when another path must write it.
bool AppendGeneral15Fast(double value, std::u16string& out) {
  if (!std::isnormal(value)) return false;  // zero, subnormals, infinities, NaN
  char digits[24];
  int count = 0;
  int exponent = 0;
  if (!ShortDecimalDigits(std::fabs(value), digits, &count, &exponent) &&
      (!ShortestDigits(value, digits, &count, &exponent) || count > 15)) {
    return false;
  }
  char text[40];
  const char* end = LayOutGeneral(std::signbit(value), digits, count, exponent, text);
  AppendAscii(std::string_view(text, static_cast<std::size_t>(end - text)), out);
  return true;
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

std::u16string_view TrimBlanks(std::u16string_view text) {
  return TrimBlanks<char16_t>(text);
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

double RoundHalfEven(double value) {
  return std::nearbyint(value);
}

template <class T>
T IntegerFromDouble(double value) {
  const double rounded = RoundHalfEven(value);
  if (!(rounded >= static_cast<double>(std::numeric_limits<T>::min()) &&
        rounded <= static_cast<double>(std::numeric_limits<T>::max()))) {
    Raise(Error::Overflow());
  }
  return static_cast<T>(rounded);
}

double DoubleFromCurrency(Currency value) {
  return static_cast<double>(value.value) / 10000.0;
}

double DoubleFromDecimal(const Decimal& value) {
  const double magnitude =
      static_cast<double>(value.hi32) * 18446744073709551616.0 + static_cast<double>(value.lo64);
  const double scaled = magnitude / std::pow(10.0, value.scale);
  return value.negative ? -scaled : scaled;
}

void AppendCurrency(Currency value, std::u16string& out) {
  std::int64_t units = value.value;
  const bool negative = units < 0;
  std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(units) : units;
  std::string text = std::to_string(magnitude / 10000);
  std::uint64_t fraction = magnitude % 10000;
  if (fraction) {
    char digits[5];
    std::snprintf(digits, sizeof digits, "%04u", static_cast<unsigned>(fraction));
    std::string tail(digits);
    while (!tail.empty() && tail.back() == '0')
      tail.pop_back();
    text += "." + tail;
  }
  if (negative) out.push_back(u'-');
  AppendAscii(text, out);
}

void AppendDecimal(const Decimal& value, std::u16string& out) {
  // 96-bit magnitude to decimal digits by repeated division, least significant first.
  std::uint32_t parts[3] = {static_cast<std::uint32_t>(value.lo64),
                            static_cast<std::uint32_t>(value.lo64 >> 32), value.hi32};
  std::string reversed;
  while (parts[0] || parts[1] || parts[2]) {
    std::uint64_t remainder = 0;
    for (int i = 2; i >= 0; --i) {
      const std::uint64_t current = (remainder << 32) | parts[i];
      parts[i] = static_cast<std::uint32_t>(current / 10);
      remainder = current % 10;
    }
    reversed.push_back(static_cast<char>('0' + remainder));
  }
  while (reversed.size() <= value.scale)
    reversed.push_back('0');
  std::string digits(reversed.rbegin(), reversed.rend());
  if (value.scale) {
    const std::size_t point = digits.size() - value.scale;
    std::string fraction = digits.substr(point);
    digits.resize(point);
    while (!fraction.empty() && fraction.back() == '0')
      fraction.pop_back();
    if (!fraction.empty()) digits += "." + fraction;
  }
  if (value.negative && digits != "0") out.push_back(u'-');
  AppendAscii(digits, out);
}

// Days since 30 December 1899 to "M/D/YYYY", with " h:mm:ss AM" when there is a time. Before
// that day the whole part counts back and the fraction still is the time past midnight.
// Raises 6 outside the years 100 to 9999.
void AppendDate(double value, std::u16string& out) {
  if (!(value > -657435.0 && value < 2958466.0)) Raise(Error::Overflow());
  double whole = std::trunc(value);
  auto seconds = static_cast<std::int64_t>(std::llround(std::fabs(value - whole) * 86400.0));
  if (seconds == 86400) {  // a time that rounds up to midnight belongs to the next day
    whole += 1;
    seconds = 0;
  }
  // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
  const std::int64_t z = static_cast<std::int64_t>(whole) - 25569 + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  std::string text = std::to_string(month) + "/" + std::to_string(day) + "/" + std::to_string(year);
  if (seconds) {
    const std::int64_t hour = seconds / 3600 % 24;
    char time[32];
    std::snprintf(time, sizeof time, " %d:%02d:%02d %s",
                  static_cast<int>(hour % 12 ? hour % 12 : 12), static_cast<int>(seconds / 60 % 60),
                  static_cast<int>(seconds % 60), hour < 12 ? "AM" : "PM");
    text += time;
  }
  AppendAscii(text, out);
}

// The value of an object's default member, followed through objects until it is none. A
// chain that never ends (an object whose value leads back to it) raises 28 instead of
// exhausting the stack.
Variant DefaultValueOf(IDispatch* object) {
  constexpr int kMaxChain = 64;
  if (!object) Raise(Error::ObjectNotSet());
  Variant value = Invoke(object, DISPID_VALUE, DISPATCH_PROPERTYGET, {});
  for (int depth = 1; value.Deref().Type() == VT_DISPATCH; ++depth) {
    if (depth == kMaxChain) Raise(Error::OutOfStackSpace());
    IDispatch* next = value.Deref().AsObject();
    if (!next) Raise(Error::ObjectNotSet());
    value = Invoke(next, DISPID_VALUE, DISPATCH_PROPERTYGET, {});
  }
  return value;
}

}  // namespace

void AppendDouble(double value, std::u16string& out) {
  if (!AppendGeneral15Fast(value, out)) AppendGeneral(value, 15, out);
}

std::u16string StringFromDouble(double value) {
  std::u16string out;
  AppendDouble(value, out);
  return out;
}

std::u16string StringFromSingle(float value) {
  std::u16string out;
  AppendGeneral(value, 7, out);
  return out;
}

void AppendLong(std::int32_t value, std::u16string& out) {
  char buffer[16];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;
  AppendAscii(std::string_view(buffer, static_cast<std::size_t>(end - buffer)), out);
}

std::u16string StringFromLong(std::int32_t value) {
  std::u16string out;
  AppendLong(value, out);
  return out;
}

void AppendVariantText(const Variant& input, std::u16string& out) {
  const Variant& value = input.Deref();
  switch (value.Type()) {
    case VT_EMPTY:
      return;
    case VT_NULL:
      Raise(Error::InvalidUseOfNull());
    case VT_I2:
      AppendLong(value.AsInteger(), out);
      return;
    case VT_I4:
      AppendLong(value.AsLong(), out);
      return;
    case VT_R4:
      AppendGeneral(value.AsSingle(), 7, out);
      return;
    case VT_R8:
      AppendDouble(value.AsDouble(), out);
      return;
    case VT_CY:
      AppendCurrency(value.AsCurrency(), out);
      return;
    case VT_DATE:
      AppendDate(value.AsDate(), out);
      return;
    case VT_BSTR:
      out += value.AsString();
      return;
    case VT_ERROR:
      AppendAscii("Error ", out);
      AppendLong(value.AsErrorCode(), out);
      return;
    case VT_BOOL:
      AppendAscii(value.AsBool() ? "True" : "False", out);
      return;
    case VT_DECIMAL:
      AppendDecimal(value.AsDecimal(), out);
      return;
    case VT_UI1:
      AppendLong(value.AsByte(), out);
      return;
    case VT_DISPATCH:
      AppendVariantText(DefaultValueOf(value.AsObject()), out);
      return;
    default:
      break;
  }
  Raise(Error::TypeMismatch());
}

std::u16string StringFromVariant(const Variant& value) {
  std::u16string out;
  AppendVariantText(value, out);
  return out;
}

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

namespace {

// Reads a plain decimal, [+-]digits[.digits] with at most 15 digits in all, as nearly every
// number a drawing holds is written: m / 10^k of two exact doubles is the correctly rounded
// value, the one from_chars gives. False for any other text, which the general path reads.
template <class Char>
bool ReadShortDecimal(std::basic_string_view<Char> text, double* value) {
  constexpr int kMaxDigits = 15;
  std::size_t i = 0;
  const bool negative = !text.empty() && text[0] == Char{'-'};
  if (!text.empty() && (text[0] == Char{'-'} || text[0] == Char{'+'})) ++i;
  std::uint64_t m = 0;
  int digits = 0;
  int fraction_digits = 0;
  bool in_fraction = false;
  for (; i < text.size(); ++i) {
    const std::uint32_t c = CodeUnit(text[i]);
    if (c >= '0' && c <= '9') {
      if (++digits > kMaxDigits) return false;
      m = m * 10 + (c - '0');
      if (in_fraction) ++fraction_digits;
    } else if (c == '.' && !in_fraction && digits > 0) {
      in_fraction = true;
    } else {
      return false;
    }
  }
  if (digits == 0 || (in_fraction && fraction_digits == 0)) return false;
  const double magnitude = static_cast<double>(m) / kExactPowersOfTen[fraction_digits];
  *value = negative ? -magnitude : magnitude;
  return true;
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
  const char* begin = buffer;
  const char* end = buffer + length;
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

std::int32_t LongFromString(std::u16string_view text) {
  return IntegerFromDouble<std::int32_t>(DoubleFromString(text));
}

std::int16_t IntegerFromString(std::u16string_view text) {
  return IntegerFromDouble<std::int16_t>(DoubleFromString(text));
}

std::uint8_t ByteFromString(std::u16string_view text) {
  return IntegerFromDouble<std::uint8_t>(DoubleFromString(text));
}

bool BooleanFromString(std::u16string_view text) {
  const std::u16string_view word = TrimBlanks(text);
  if (EqualsIgnoreCase(word, u"True")) return true;
  if (EqualsIgnoreCase(word, u"False")) return false;
  return DoubleFromString(word) != 0;
}

namespace {

// The number a scalar Variant holds, for numeric conversions; raises for non-numbers.
double NumberOf(const Variant& value) {
  switch (value.Type()) {
    case VT_EMPTY:
      return 0;
    case VT_NULL:
      Raise(Error::InvalidUseOfNull());
    case VT_I2:
      return value.AsInteger();
    case VT_I4:
      return value.AsLong();
    case VT_R4:
      return value.AsSingle();
    case VT_R8:
      return value.AsDouble();
    case VT_CY:
      return DoubleFromCurrency(value.AsCurrency());
    case VT_DATE:
      return value.AsDate();
    case VT_BSTR: {
      const std::u16string_view word = TrimBlanks(value.AsString());
      if (word.size() == 4 && EqualsIgnoreCase(word, u"True")) return -1;
      if (word.size() == 5 && EqualsIgnoreCase(word, u"False")) return 0;
      return DoubleFromString(value.AsString());
    }
    case VT_BOOL:
      return value.AsBool() ? -1 : 0;
    case VT_DECIMAL:
      return DoubleFromDecimal(value.AsDecimal());
    case VT_UI1:
      return value.AsByte();
    case VT_DISPATCH:
      return NumberOf(DefaultValueOf(value.AsObject()));
    default:
      Raise(Error::TypeMismatch());
  }
}

// What ChangeType does for a scalar destination before it converts: the value itself when it
// already has the type, 13 for arrays and references.
void RequireScalar(const Variant& value) {
  if (value.IsArray() || value.IsByRef()) Raise(Error::TypeMismatch());
}

Decimal DecimalFromDouble(double number) {
  Decimal result;
  result.negative = number < 0;
  double magnitude = std::fabs(number);
  if (magnitude >= 7.9228162514264337593543950335e28) Raise(Error::Overflow());
  std::uint8_t scale = 0;
  while (scale < 15 && magnitude != std::floor(magnitude) && magnitude < 1e14) {
    magnitude *= 10;
    ++scale;
  }
  const double rounded = std::nearbyint(magnitude);
  result.hi32 = static_cast<std::uint32_t>(rounded / 18446744073709551616.0);
  result.lo64 = static_cast<std::uint64_t>(rounded - static_cast<double>(result.hi32) *
                                                         18446744073709551616.0);
  result.scale = scale;
  return result;
}

}  // namespace

// The numeric and Boolean conversions give what ChangeType to their type gives, without
// building the intermediate Variant.
double DoubleFromVariant(const Variant& input) {
  const Variant& value = input.Deref();
  if (value.Type() == VT_R8) return value.AsDouble();
  RequireScalar(value);
  return NumberOf(value);
}

std::int32_t LongFromVariant(const Variant& input) {
  const Variant& value = input.Deref();
  if (value.Type() == VT_I4) return value.AsLong();
  RequireScalar(value);
  return IntegerFromDouble<std::int32_t>(NumberOf(value));
}

std::int16_t IntegerFromVariant(const Variant& input) {
  const Variant& value = input.Deref();
  if (value.Type() == VT_I2) return value.AsInteger();
  RequireScalar(value);
  return IntegerFromDouble<std::int16_t>(NumberOf(value));
}

bool BooleanFromVariant(const Variant& input) {
  const Variant& value = input.Deref();
  if (value.Type() == VT_BOOL) return value.AsBool() != 0;
  RequireScalar(value);
  if (value.Type() == VT_BSTR) return BooleanFromString(value.AsString());
  return NumberOf(value) != 0;
}

Variant ChangeType(const Variant& input, VarType type) {
  const Variant& value = input.Deref();
  if (value.Type() == type && !value.IsByRef()) return value;
  if (value.IsArray() || value.IsByRef()) {
    if (type == VT_VARIANT) return value;
    Raise(Error::TypeMismatch());
  }
  switch (type) {
    case VT_VARIANT:
      return value;
    case VT_EMPTY:
      return Variant();
    case VT_BSTR:
      return Variant::String(StringFromVariant(value));
    case VT_DISPATCH:
      if (value.Type() == VT_DISPATCH) return value;
      Raise(Error::TypeMismatch());
    case VT_NULL:
      if (value.Type() == VT_NULL) return value;
      Raise(Error::TypeMismatch());
    default:
      break;
  }
  if (value.Type() == VT_BSTR && type == VT_BOOL) {
    return Variant::Boolean(BooleanFromString(value.AsString()));
  }
  // Texts reach every numeric type the same way, "True" and "False" included.
  const double number = NumberOf(value);
  switch (type) {
    case VT_I2:
      return Variant::Integer(IntegerFromDouble<std::int16_t>(number));
    case VT_I4:
      return Variant::Long(IntegerFromDouble<std::int32_t>(number));
    case VT_UI1:
      return Variant::Byte(IntegerFromDouble<std::uint8_t>(number));
    case VT_R4:
      if (std::isfinite(number) && std::fabs(number) > std::numeric_limits<float>::max()) {
        Raise(Error::Overflow());
      }
      return Variant::Single(static_cast<float>(number));
    case VT_R8:
      return Variant::Double(number);
    case VT_DATE:
      return Variant::Date(number);
    case VT_BOOL:
      return Variant::Boolean(number != 0);
    case VT_CY: {
      const double units = std::nearbyint(number * 10000.0);
      if (!(std::fabs(units) < 9.2e18)) Raise(Error::Overflow());
      return Variant::FromCurrency(Currency{static_cast<std::int64_t>(units)});
    }
    case VT_DECIMAL:
      return Variant::FromDecimal(DecimalFromDouble(number));
    case VT_ERROR:
      if (value.Type() == VT_ERROR) return value;
      Raise(Error::TypeMismatch());
    default:
      Raise(Error::TypeMismatch());
  }
}

std::u16string_view TypeNameOfVarType(VarType type) {
  switch (type & VT_TYPEMASK) {
    case VT_EMPTY:
      return u"Empty";
    case VT_NULL:
      return u"Null";
    case VT_I2:
      return u"Integer";
    case VT_I4:
      return u"Long";
    case VT_R4:
      return u"Single";
    case VT_R8:
      return u"Double";
    case VT_CY:
      return u"Currency";
    case VT_DATE:
      return u"Date";
    case VT_BSTR:
      return u"String";
    case VT_DISPATCH:
      return u"Object";
    case VT_ERROR:
      return u"Error";
    case VT_BOOL:
      return u"Boolean";
    case VT_VARIANT:
      return u"Variant";
    case VT_UNKNOWN:
      return u"Unknown";
    case VT_DECIMAL:
      return u"Decimal";
    case VT_UI1:
      return u"Byte";
    default:
      return u"Unknown";
  }
}

std::u16string TypeName(const Variant& input) {
  const Variant& value = input.Deref();
  if (value.IsArray()) {
    return std::u16string(TypeNameOfVarType(value.Type() & VT_TYPEMASK)) + u"()";
  }
  if ((value.Type() & VT_TYPEMASK) == VT_DISPATCH && !value.IsByRef()) {
    IDispatch* object = value.AsObject();
    if (!object) return u"Nothing";
    std::u16string name = TypeInfoName(ClassInfoOf(object).Get());
    if (name.empty()) name = TypeInfoName(InterfaceInfoOf(object).Get());
    return name.empty() ? std::u16string(u"Object") : name;
  }
  return std::u16string(TypeNameOfVarType(value.Type()));
}

}  // namespace automation
