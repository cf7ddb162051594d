/*
 * Checks how color indexes and background texts turn into RGB values. Index colors are compared as
 * hex text against a table, with the background passed in because index 7 depends on it.
 * Background texts have three outcomes: refused, transparent, or a color.
 */
#include "render/palette.h"

#include <gtest/gtest.h>

namespace {

using render::Rgb;

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};

TEST(Palette, IndexColorsFollowTheCadTable) {
  struct Case {
    int index;
    const char* on_white;
  };
  // Index 7 is black here only because the background is white, while 255 stays white even though
  // it vanishes on it.
  const Case cases[] = {
      {1, "#ff0000"},   {2, "#ffff00"},   {3, "#00ff00"},   {4, "#00ffff"},   {5, "#0000ff"},
      {6, "#ff00ff"},   {7, "#000000"},   {8, "#808080"},   {9, "#c0c0c0"},   {10, "#ff0000"},
      {11, "#ff7f7f"},  {12, "#cc0000"},  {13, "#cc6666"},  {14, "#990000"},  {16, "#7f0000"},
      {18, "#4c0000"},  {19, "#4c2626"},  {20, "#ff3f00"},  {21, "#ff9f7f"},  {30, "#ff7f00"},
      {40, "#ffbf00"},  {50, "#ffff00"},  {90, "#00ff00"},  {130, "#00ffff"}, {170, "#0000ff"},
      {210, "#ff00ff"}, {240, "#ff003f"}, {250, "#333333"}, {251, "#505050"}, {254, "#bebebe"},
      {255, "#ffffff"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(render::HexText(render::IndexColor(static_cast<std::uint8_t>(c.index), kWhite)),
              c.on_white)
        << "index " << c.index;
  }
}

TEST(Palette, IndexSevenContrastsWithTheBackground) {
  EXPECT_EQ(render::IndexColor(7, kWhite), kBlack);
  EXPECT_EQ(render::IndexColor(7, kBlack), kWhite);
  // Backgrounds that are neither pure black nor pure white: a dark blue calls for white, a pale
  // yellow for black.
  EXPECT_EQ(render::IndexColor(7, Rgb{30, 30, 120}), kWhite);
  EXPECT_EQ(render::IndexColor(7, Rgb{250, 240, 200}), kBlack);
  // Only index 7 changes with the background.
  EXPECT_EQ(render::IndexColor(1, kBlack), (Rgb{255, 0, 0}));
}

TEST(Palette, BackgroundTexts) {
  struct Case {
    const char* text;
    bool reads;
    bool transparent;
    Rgb color;
  };
  // Three-digit hex doubles each digit, so "#08f" reads as 00, 88, ff. Hex digits may be in either
  // case, but names may not, and spaces, signs and values above 255 are refused.
  const Case cases[] = {
      {"white", true, false, kWhite},
      {"black", true, false, kBlack},
      {"none", true, true, {}},
      {"#fff", true, false, kWhite},
      {"#12aB3c", true, false, {0x12, 0xab, 0x3c}},
      {"#08f", true, false, {0x00, 0x88, 0xff}},
      {"10,20,255", true, false, {10, 20, 255}},
      {"0,0,0", true, false, kBlack},
      {"", false, false, {}},
      {"#", false, false, {}},
      {"#12345", false, false, {}},
      {"#1234567", false, false, {}},
      {"#ggg", false, false, {}},
      {"256,0,0", false, false, {}},
      {"1,2", false, false, {}},
      {"1,2,3,4", false, false, {}},
      {"1, 2, 3", false, false, {}},
      {"-1,2,3", false, false, {}},
      {"White", false, false, {}},
      {"red", false, false, {}},
  };
  for (const Case& c : cases) {
    const auto background = render::BackgroundFromText(c.text);
    // An assertion, since the lines below dereference the result. An empty result means the text
    // was refused; a result whose color is empty means transparent.
    ASSERT_EQ(background.has_value(), c.reads) << "'" << c.text << "'";
    if (!c.reads) continue;
    EXPECT_EQ(!background->color, c.transparent) << c.text;
    if (!c.transparent) {
      EXPECT_EQ(*background->color, c.color) << c.text;
    }
  }
}

}  // namespace
