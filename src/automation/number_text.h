// Number text: Doubles and Singles written in the runtime's general format, with the point as
// decimal separator whatever the locale, and read back from UTF-16 or UTF-8 text.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace automation {

// 15 significant digits, general format: "0.1", "0.333333333333333", "1E+15", "1E-05"; "inf",
// "-inf" and "nan" for values that are not finite.
std::u16string StringFromDouble(double value);
// Appends the same text to `out` without a temporary string.
void AppendDouble(double value, std::u16string& out);
// Room for the longest text of a Double or a Single: "-2.2250738585072E-308" and the like.
inline constexpr std::size_t kLongestDoubleText = 32;
// Writes the same text, ASCII, at `out`, which has room for kLongestDoubleText characters;
// returns the end of what it wrote.
char* WriteDouble(double value, char* out);
// 7 significant digits, general format.
std::u16string StringFromSingle(float value);
void AppendSingle(float value, std::u16string& out);

// Text to number: blanks around the number allowed, a leading sign, the point as decimal
// separator, an exponent; "inf", "-inf" and "nan" as written. Raises 13 when the text is not a
// number, 6 when it is out of range.
double DoubleFromString(std::u16string_view text);
// The same for UTF-8 text.
double DoubleFromString(std::string_view utf8);
float SingleFromString(std::u16string_view text);
namespace number_text_detail {

// Powers of ten that Doubles hold exactly.
inline constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

template <class Char>
std::uint32_t DigitValue(Char c) {
  return static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Char>>(c)) - '0';
}

// The digits from `p` on, appended to `m`; returns where they end. A long run wraps `m`, which
// the caller then does not use.
template <class Char>
const Char* AppendDigits(const Char* p, const Char* end, std::uint64_t& m) {
  for (std::uint32_t d; p != end && (d = DigitValue(*p)) <= 9; ++p)
    m = m * 10 + d;
  return p;
}

// The value of the `count` (1 to 8) digit bytes at the low end of `digits`, each 0 to 9 and the
// first lowest: moved to the high end behind zeros, then paired up three times.
inline std::uint64_t ValueOfDigitBytes(std::uint64_t digits, int count) {
  std::uint64_t v = digits << (64 - 8 * count);
  v = (v * 2561) >> 8;
  v = ((v & 0x00FF00FF00FF00FF) * 6553601) >> 16;
  return ((v & 0x0000FFFF0000FFFF) * 42949672960001) >> 32;
}

// A plain decimal of at most seven characters, sign aside, that the eight bytes at `p` hold
// whole with the character after it: read from one word, as most numbers of a drawing are.
// Returns the characters read from `p`, 0 when the word holds anything else.
[[gnu::always_inline]] inline std::size_t ReadShortPlainDecimal(const char* p, double* magnitude) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  // A digit byte becomes its value; any other byte has its high bit set after adding 0x76, or
  // had it before. Only a byte above 0x89 carries, and only into the bytes after it, which are
  // never read past the first byte that is not a digit.
  const std::uint64_t values = word ^ 0x3030303030303030;
  std::uint64_t others = ((values + 0x7676767676767676) | values) & 0x8080808080808080;
  if (others == 0 || (others & 0x80) != 0) return 0;
  const int integer_digits = std::countr_zero(others) / 8;
  if (p[integer_digits] != '.') {
    *magnitude = static_cast<double>(ValueOfDigitBytes(values, integer_digits));
    return static_cast<std::size_t>(integer_digits);
  }
  // The point does not carry: the bytes after it read true.
  others &= others - 1;
  if (others == 0) return 0;
  const int end = std::countr_zero(others) / 8;
  const int fraction_digits = end - integer_digits - 1;
  if (fraction_digits == 0) return 0;
  const std::uint64_t below_point = (std::uint64_t{1} << (8 * integer_digits)) - 1;
  const std::uint64_t digits = (values & below_point) | ((values >> 8) & ~below_point);
  *magnitude =
      static_cast<double>(ValueOfDigitBytes(digits, end - 1)) / kExactPowersOfTen[fraction_digits];
  return static_cast<std::size_t>(end);
}

// With at most 15 digits, m / 10^k of two exact Doubles is the correctly rounded value, the one
// from_chars gives. Inlined where it is called: a table reads millions.
template <class Char>
[[gnu::always_inline]] inline std::size_t ReadPlainDecimal(std::basic_string_view<Char> text,
                                                           double* value) {
  constexpr std::ptrdiff_t kMaxDigits = 15;
  const Char* const begin = text.data();
  const Char* const end = begin + text.size();
  const Char* p = begin;
  const bool negative = p != end && *p == Char{'-'};
  if (p != end && (*p == Char{'-'} || *p == Char{'+'})) ++p;
  if constexpr (std::is_same_v<Char, char>) {
    double magnitude = 0;
    if (end - p >= 8) {
      if (const std::size_t read = ReadShortPlainDecimal(p, &magnitude)) {
        *value = negative ? -magnitude : magnitude;
        return static_cast<std::size_t>(p - begin) + read;
      }
    }
  }
  std::uint64_t m = 0;
  const Char* const integer = p;
  p = AppendDigits(p, end, m);
  const std::ptrdiff_t integer_digits = p - integer;
  if (integer_digits == 0) return 0;
  std::ptrdiff_t fraction_digits = 0;
  if (p != end && *p == Char{'.'}) {
    const Char* const fraction = ++p;
    p = AppendDigits(p, end, m);
    fraction_digits = p - fraction;
    if (fraction_digits == 0) return 0;  // a point must have digits after it
  }
  if (integer_digits + fraction_digits > kMaxDigits) return 0;
  const double magnitude = static_cast<double>(m) / kExactPowersOfTen[fraction_digits];
  *value = negative ? -magnitude : magnitude;
  return static_cast<std::size_t>(p - begin);
}

}  // namespace number_text_detail

// The plain decimal at the start of the text, [+-]digits[.digits] with at most 15 digits, as
// DoubleFromString reads it; returns the characters read, 0 when the text does not start with
// one. For readers that find numbers within a longer text: inline, as a table has millions.
inline std::size_t ReadPlainDecimal(std::string_view utf8, double* value) {
  return number_text_detail::ReadPlainDecimal(utf8, value);
}
inline std::size_t ReadPlainDecimal(std::u16string_view text, double* value) {
  return number_text_detail::ReadPlainDecimal(text, value);
}

// A text without the blanks (spaces, tabs) that reading a number skips around it.
std::u16string_view TrimNumberBlanks(std::u16string_view text);

}  // namespace automation
