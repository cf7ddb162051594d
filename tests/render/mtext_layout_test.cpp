#include "render/mtext_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "automation/unicode.h"

namespace {

using render::LayOutMText;
using render::MTextFrame;
using render::MTextLayout;
using render::MTextParagraphs;
using render::RunStyle;

std::string Utf8(std::u16string_view text) {
  return automation::ToUtf8(std::u16string(text));
}

// Each character is as wide as the run is high, times its width factor and tracking.
double Characters(const RunStyle& style, std::u16string_view text) {
  return static_cast<double>(text.size()) * style.height * style.width_factor * style.tracking;
}

MTextLayout LayOut(std::u16string_view codes, MTextFrame frame = {}) {
  return LayOutMText(MTextParagraphs(codes, {}), frame, Characters);
}

// The texts of a layout of capitals 1 high from a top-left point at a line spacing of 1, line
// by line: the n-th baseline lies at -1 - 5/3 n.
std::vector<std::string> Lines(const MTextLayout& layout) {
  std::map<long, std::vector<const render::PlacedText*>> by_line;
  for (const render::PlacedText& text : layout.texts)
    by_line[std::lround((-1 - text.at.y) / (5.0 / 3))].push_back(&text);
  std::vector<std::string> lines(by_line.empty() ? 0 : by_line.rbegin()->first + 1);
  for (auto& [line, texts] : by_line) {
    std::sort(texts.begin(), texts.end(), [](auto* a, auto* b) { return a->at.x < b->at.x; });
    for (const render::PlacedText* text : texts)
      lines[line] += Utf8(text->text);
  }
  return lines;
}

TEST(LayOutMText, BreaksParagraphsAndWrapsWordsWithinTheWidth) {
  struct Case {
    const char16_t* codes;
    double width;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {u"one two three four", 0, {"one two three four"}},
      {u"one two three four", 9, {"one two", "three", "four"}},
      {u"one two three four", 10, {"one two", "three four"}},
      {u"one two three four", 100, {"one two three four"}},
      // A word longer than the width stands alone; blanks at a wrap go.
      {u"a incomprehensibilities b", 5, {"a", "incomprehensibilities", "b"}},
      {u"a    b", 2, {"a", "b"}},
      {u"  indented first", 20, {"  indented first"}},
      {u"first\\Psecond  \\P\\Plast", 100, {"first", "second", "", "last"}},
      {u"no\\~break here", 8, {"no\u00A0break", "here"}},
      // Words are wrapped across runs, and a word of several runs is not cut.
      {u"one {\\C1;two} three", 9, {"one two", "three"}},
      {u"ab{\\C1;cd}ef gh", 5, {"abcdef", "gh"}},
      // Lower runs are narrower.
      {u"ab {\\H0.5;cd ef}", 5.5, {"ab cd ef"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Lines(LayOut(c.codes, {c.width})), c.lines) << Utf8(c.codes) << " at " << c.width;
  }
}

struct Expected {
  const char* text;
  double x;
  double y;
};

void ExpectTexts(const MTextLayout& layout, const std::vector<Expected>& expected,
                 const std::string& what) {
  ASSERT_EQ(layout.texts.size(), expected.size()) << what;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(Utf8(layout.texts[i].text), expected[i].text) << what << ", text " << i;
    EXPECT_NEAR(layout.texts[i].at.x, expected[i].x, 1e-9) << what << ", " << expected[i].text;
    EXPECT_NEAR(layout.texts[i].at.y, expected[i].y, 1e-9) << what << ", " << expected[i].text;
  }
}

// The attachment point is one of the nine of the text's box; a paragraph's alignment places its
// lines in the box of the frame's width.
TEST(LayOutMText, TheAttachmentAndTheParagraphsAlignmentPlaceTheLines) {
  struct Case {
    const char16_t* codes;
    MTextFrame frame;
    double x;
    double y;
  };
  // "abcd" 2 high is 8 wide.
  const Case cases[] = {
      {u"\\H2;abcd", {0, 1}, 0, -2},          {u"\\H2;abcd", {0, 2}, -4, -2},
      {u"\\H2;abcd", {0, 3}, -8, -2},         {u"\\H2;abcd", {0, 4}, 0, -1},
      {u"\\H2;abcd", {0, 5}, -4, -1},         {u"\\H2;abcd", {0, 6}, -8, -1},
      {u"\\H2;abcd", {0, 7}, 0, 0},           {u"\\H2;abcd", {0, 8}, -4, 0},
      {u"\\H2;abcd", {0, 9}, -8, 0},          {u"\\H2;abcd", {20, 2}, -4, -2},
      {u"\\pqc;\\H2;abcd", {20, 1}, 6, -2},   {u"\\pqr;\\H2;abcd", {20, 1}, 12, -2},
      {u"\\pql;\\H2;abcd", {20, 3}, -20, -2}, {u"\\H2;abcd", {20, 3}, -8, -2},
  };
  for (const Case& c : cases) {
    ExpectTexts(LayOut(c.codes, c.frame), {{"abcd", c.x, c.y}},
                Utf8(c.codes) + " attached at " + std::to_string(c.frame.attachment) +
                    " in a width of " + std::to_string(c.frame.width));
  }
}

// A paragraph's lines are wrapped and aligned between its indents: the first line's from the
// left one, and the right one.
TEST(LayOutMText, IndentsNarrowAParagraphsLines) {
  ExpectTexts(LayOut(u"\\pxi-1,l2,r1;a b c d e", {6}),
              {{"a b", 1, -1}, {"c d", 2, -1 - 5.0 / 3}, {"e", 2, -1 - 10.0 / 3}}, "left");
  ExpectTexts(LayOut(u"\\pxi-1,l2,r1,qr;a b c d e", {6}),
              {{"a b", 2, -1}, {"c d", 2, -1 - 5.0 / 3}, {"e", 4, -1 - 10.0 / 3}}, "right");
  // Without a width the box holds the widest line with its indents.
  ExpectTexts(LayOut(u"\\pxl2,r1;ab\\P\\pxl0,r0;c", {0, 3}),
              {{"ab", -3, -1}, {"c", -1, -1 - 5.0 / 3}}, "attached at the top right");
}

// A line is as high as its highest run, the first baseline that far below the top and the next
// its own line's pitch further; lower runs stand on the baseline, in the middle or at the top.
TEST(LayOutMText, RunsOfOtherHeightsSetTheirLinesHeightAndStandWhereTheirAlignmentSays) {
  ExpectTexts(LayOut(u"a{\\H3;B}{\\A1;c}{\\A2;d}\\Pe", {0, 1, 2}),
              {{"a", 0, -3}, {"B", 1, -3}, {"c", 4, -2}, {"d", 5, -1}, {"e", 0, -3 - 10.0 / 3}},
              "mixed heights at a line spacing of 2");
  // An empty line is as high as the height where its paragraph starts.
  ExpectTexts(LayOut(u"\\H2;a\\P\\P\\H1;b"), {{"a", 0, -2}, {"b", 0, -2 - 10.0 / 3 - 5.0 / 3}},
              "an empty line 2 high");
  // Of a box three lines high, the middle attachment's baseline is half of it above the last.
  ExpectTexts(LayOut(u"a\\Pb\\Pc", {0, 4}),
              {{"a", 0, -1 + (1 + 10.0 / 3) / 2},
               {"b", 0, -1 - 5.0 / 3 + (1 + 10.0 / 3) / 2},
               {"c", 0, -1 - 10.0 / 3 + (1 + 10.0 / 3) / 2}},
              "three lines from the middle");
}

void ExpectStrokes(const MTextLayout& layout,
                   const std::vector<std::pair<render::Vec2, render::Vec2>>& expected,
                   const std::string& what) {
  ASSERT_EQ(layout.strokes.size(), expected.size()) << what;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& [from, to] = expected[i];
    EXPECT_NEAR(layout.strokes[i].from.x, from.x, 1e-9) << what << ", stroke " << i;
    EXPECT_NEAR(layout.strokes[i].from.y, from.y, 1e-9) << what << ", stroke " << i;
    EXPECT_NEAR(layout.strokes[i].to.x, to.x, 1e-9) << what << ", stroke " << i;
    EXPECT_NEAR(layout.strokes[i].to.y, to.y, 1e-9) << what << ", stroke " << i;
  }
}

// Stacks: a fraction's parts 0.7 high, centered over and under a bar at half the run's height;
// a tolerance's left-aligned without a bar; a diagonal one's beside a slash.
TEST(LayOutMText, StackedPartsStandOverAndUnderTheMiddleOfTheirRun) {
  const MTextLayout fraction = LayOut(u"x\\S1/22;y");
  ExpectTexts(fraction, {{"x", 0, -1}, {"1", 1.35, -0.35}, {"22", 1, -1.35}, {"y", 2.4, -1}},
              "fraction");
  ExpectStrokes(fraction, {{{1, -0.5}, {2.4, -0.5}}}, "fraction's bar");
  EXPECT_NEAR(fraction.texts[1].style.height, 0.7, 1e-12);
  const MTextLayout tolerance = LayOut(u"\\S+1^-22;");
  ExpectTexts(tolerance, {{"+1", 0, -0.35}, {"-22", 0, -1.35}}, "tolerance");
  EXPECT_TRUE(tolerance.strokes.empty());
  const MTextLayout diagonal = LayOut(u"\\S1#2;z");
  ExpectTexts(diagonal, {{"1", 0, -0.5}, {"2", 1.2, -1.2}, {"z", 1.9, -1}}, "diagonal");
  ExpectStrokes(diagonal, {{{0.7, -1.2}, {1.2, 0.2}}}, "diagonal's slash");
}

// Lines under, over and through a run span its words and the blanks between them, not the
// blanks a wrap drops.
TEST(LayOutMText, UnderlinesOverlinesAndStrikesSpanTheirRunsOnEachLine) {
  ExpectStrokes(LayOut(u"\\Lab cd\\l ef"), {{{0, -1.25}, {5, -1.25}}}, "underline");
  ExpectStrokes(LayOut(u"\\Lab cd", {4}),
                {{{0, -1.25}, {2, -1.25}}, {{0, -1.25 - 5.0 / 3}, {2, -1.25 - 5.0 / 3}}},
                "underline wrapped");
  ExpectStrokes(LayOut(u"\\H2;\\Oa\\o\\Kb"), {{{0, 0.5}, {2, 0.5}}, {{2, -1}, {4, -1}}},
                "overline and strike-through");
}

// A tab reaches to the paragraph's next stop, or as far as four blanks past the last one; the
// words after it are texts of their own.
TEST(LayOutMText, TabsReachToTheNextStop) {
  ExpectTexts(
      LayOut(u"\\pxi-2,l2,t2;*^Ifirst item\\P*^Isecond"),
      {{"*", 0, -1}, {"first item", 2, -1}, {"*", 0, -1 - 5.0 / 3}, {"second", 2, -1 - 5.0 / 3}},
      "a list");
  ExpectTexts(LayOut(u"\\pxt1.5;a^Ib^Ic"), {{"a", 0, -1}, {"b", 1.5, -1}, {"c", 6.5, -1}},
              "past the last stop");
  EXPECT_EQ(Lines(LayOut(u"\\pxt3;ab^Icd ef", {6})), (std::vector<std::string>{"abcd", "ef"}));
  ExpectStrokes(LayOut(u"\\pxt3;\\La^Ib"),
                {{{0, -1.25}, {1, -1.25}}, {{1, -1.25}, {3, -1.25}}, {{3, -1.25}, {4, -1.25}}},
                "an underline across a tab");
}

// Tracking spreads the characters: each stands where the ones before it, tracked, end.
TEST(LayOutMText, TrackedRunsAreLaidOutCharacterByCharacter) {
  ExpectTexts(LayOut(u"\\T2;ab c"), {{"a", 0, -1}, {"b", 2, -1}, {"c", 6, -1}}, "tracking 2");
  ExpectTexts(LayOut(u"\\W0.5;ab c"), {{"ab c", 0, -1}}, "a width factor alone");
}

}  // namespace
