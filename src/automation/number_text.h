// Number text: Doubles and Singles written in the runtime's general format, with the point as
// decimal separator whatever the locale, and read back from UTF-16 or UTF-8 text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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
// The plain decimal at the start of the text, [+-]digits[.digits] with at most 15 digits, as
// DoubleFromString reads it; returns the characters read, 0 when the text does not start with
// one. For readers that find numbers within a longer text.
std::size_t ReadPlainDecimal(std::string_view utf8, double* value);
std::size_t ReadPlainDecimal(std::u16string_view text, double* value);

// A text without the blanks (spaces, tabs) that reading a number skips around it.
std::u16string_view TrimNumberBlanks(std::u16string_view text);

}  // namespace automation
