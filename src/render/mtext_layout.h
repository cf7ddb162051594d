// Multiline text as CAD programs show it without its formatting: the plain text its codes
// stand for, cut into lines at its paragraph breaks and wrapped at a width.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace render {

// The text a multiline text's string shows: formatting codes ("\H2.5;", "\C1;", "\L", braces)
// dropped, escapes resolved ("\\", "\{", "\~" a no-break space, "\U+00B0", "%%d"), a stack
// ("\S1/2;") as its two parts side by side, and each paragraph or column break (or line feed)
// as '\n'. A backslash before any other character stands for itself.
std::u16string PlainMText(std::u16string_view codes);

// How long a line of text is, in the units a width is given in.
using TextLength = std::function<double(std::u16string_view)>;

// The lines of a plain text: one per '\n'-separated paragraph, each wrapped at blanks so that
// no line is longer than `width` where its words allow (a word longer than that stands alone on
// its line). Blanks at a wrap are dropped; width 0 or less wraps nothing.
std::vector<std::u16string> WrapLines(std::u16string_view plain, double width,
                                      const TextLength& length);

}  // namespace render
