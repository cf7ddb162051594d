#include "render/mtext_layout.h"

#include <gtest/gtest.h>

#include "automation/unicode.h"

namespace {

using render::PlainMText;
using render::WrapLines;

std::string Utf8(std::u16string_view text) {
  return automation::ToUtf8(std::u16string(text));
}

// Where a case agrees with ezdxf's plain_mtext, the expectation is its result (no-break spaces
// aside, which it turns into blanks).
TEST(PlainMText, DropsCodesAndResolvesEscapes) {
  struct Case {
    const char16_t* codes;
    const char16_t* plain;
  };
  const Case cases[] = {
      {u"plain", u"plain"},
      {u"one\\Ptwo", u"one\ntwo"},
      {u"a\\P\\Pb", u"a\n\nb"},
      {u"a\\Nb", u"a\nb"},
      {u"LF\nbreak\r\n", u"LF\nbreak\n"},
      {u"\\A1;centre", u"centre"},
      {u"{\\H2.5;big} small", u"big small"},
      {u"{\\H2x;\\C3;nested {\\Lu\\l}}", u"nested u"},
      {u"\\fArial|b1|i0;font \\F romans.shx;too", u"font too"},
      {u"\\W0.8;\\T1.1;\\Q15;\\c16711680;\\pxqc;wide", u"wide"},
      {u"\\H;empty", u"empty"},
      {u"\\Lunder\\l \\Oover\\o \\Kstrike\\k\\X", u"under over strike"},
      {u"a\\\\b\\{c\\}", u"a\\b{c}"},
      {u"{unclosed", u"unclosed"},
      {u"}extra{", u"extra"},
      {u"\\S1/2; \\S3#4; \\S+0.1^-0.2;", u"1/2 3#4 +0.1 -0.2"},
      {u"x\\~y", u"x\u00A0y"},
      {u"x^Iy\ty", u"x    y    y"},
      {u"^J^M", u"\n "},
      {u"%%c20 %%d %%p %%%", u"\u00D820 \u00B0 \u00B1 %"},
      {u"50% %%x", u"50% %%x"},
      {u"\\U+00B0C \\U+00e9t\\U+00E9", u"\u00B0C \u00E9t\u00E9"},
      {u"\\U+12 \\U+ZZZZ", u"\\U+12 \\U+ZZZZ"},
      {u"line\\nnot", u"line\\nnot"},
      {u"trail\\", u"trail"},
      {u"\\Sno end", u"no end"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8(PlainMText(c.codes)), Utf8(c.plain)) << Utf8(c.codes);
  }
}

// Lines measured one unit a character.
double Characters(std::u16string_view line) {
  return static_cast<double>(line.size());
}

TEST(WrapLines, BreaksParagraphsAndWrapsAtBlanksWithinTheWidth) {
  struct Case {
    const char16_t* plain;
    double width;
    std::vector<std::u16string> lines;
  };
  const Case cases[] = {
      {u"one two three four", 0, {u"one two three four"}},
      {u"one two three four", 9, {u"one two", u"three", u"four"}},
      {u"one two three four", 10, {u"one two", u"three four"}},
      {u"one two three four", 100, {u"one two three four"}},
      // A word longer than the width stands alone; blanks at a wrap go.
      {u"a incomprehensibilities b", 5, {u"a", u"incomprehensibilities", u"b"}},
      {u"a    b", 2, {u"a", u"b"}},
      {u"  indented first", 20, {u"  indented first"}},
      {u"first\nsecond  \n\nlast", 100, {u"first", u"second", u"", u"last"}},
      {u"no\u00A0break here", 8, {u"no\u00A0break", u"here"}},
      {u"", 10, {u""}},
  };
  for (const Case& c : cases) {
    const std::vector<std::u16string> lines = WrapLines(c.plain, c.width, Characters);
    std::vector<std::string> got, want;
    for (const auto& line : lines)
      got.push_back(Utf8(line));
    for (const auto& line : c.lines)
      want.push_back(Utf8(line));
    EXPECT_EQ(got, want) << Utf8(c.plain) << " at width " << c.width;
  }
}

}  // namespace
