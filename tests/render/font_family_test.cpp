// Text styles' font files stand for installed fonts, as fontconfig's own fc-match finds them,
// and both picture formats draw a text in the same one.
#include "render/font_family.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "automation/unicode.h"
#include "drawing/drafting_entities.h"
#include "render/render_fixture.h"

namespace render_test {
namespace {

TEST(FontFamilies, AStylesFontFileStandsForAnInstalledFamily) {
  const std::string sans = FcMatchFamily("sans-serif");
  ASSERT_NE(sans, "") << "fc-match (fontconfig) runs";
  struct Case {
    const char16_t* font_file;
    std::string family;
  };
  const Case cases[] = {
      {u"DejaVuSerif.ttf", "DejaVu Serif"},             // an installed file
      {u"C:\\Fonts\\DEJAVUSERIF.TTF", "DejaVu Serif"},  // its folder and letter case aside
      {u"DejaVu Serif", "DejaVu Serif"},                // a family's own name
      {u"arial.ttf", FcMatchFamily("arial")},           // what fontconfig makes of the name
      {u"isocp.shx", sans},                             // stroke fonts: plain sans-serif
      {u"txt", sans},
      {u"", sans},
  };
  render::FontFamilies families;
  for (const Case& c : cases) {
    EXPECT_EQ(families.For(c.font_file), c.family) << automation::ToUtf8(c.font_file);
  }
  EXPECT_EQ(&families.For(u"txt"), &families.For(u"txt")) << "found once";
}

// A multiline text's "\f" names a family, which fontconfig's substitutions may stand in for.
TEST(FontFamilies, AFamilyNameIsFontconfigsBestMatchForIt) {
  render::FontFamilies families;
  EXPECT_EQ(families.ForFamily(u"DejaVu Serif"), "DejaVu Serif");
  EXPECT_EQ(families.ForFamily(u"Arial"), FcMatchFamily("Arial"));
  EXPECT_EQ(families.ForFamily(u"romans"), FcMatchFamily("romans"));
}

// A run's family, weight and slant reach the text shape the PNG painter paints, and the SVG
// names them.
TEST_F(RenderTest, AMultilineTextsRunsKeepTheirFamilyWeightAndSlantInBothPictures) {
  auto& mtext = Add<drawing::MText>();
  mtext.text_string = u"{\\fDejaVu Serif|b1|i1;Plan}{\\fDejaVu Serif|i1; A}\\P\\Fromans.shx;B";
  const render::Drawn drawn = Draw();
  std::vector<std::string> shapes;
  for (const auto& layer : drawn.scene.layers) {
    for (const auto& shape : layer.shapes) {
      if (const auto* shown = std::get_if<render::TextShape>(&shape.geometry)) {
        shapes.push_back(shown->text + ":" + shown->font + (shown->bold ? " bold" : "") +
                         (shown->italic ? " italic" : ""));
      }
    }
  }
  const std::string sans = FcMatchFamily("sans-serif");
  EXPECT_EQ(shapes, (std::vector<std::string>{"Plan:DejaVu Serif bold italic",
                                              " A:DejaVu Serif italic", "B:" + sans}));
  pugi::xml_document svg;
  const std::string text_svg = Svg(400);
  ASSERT_TRUE(svg.load_string(text_svg.c_str()));
  std::vector<std::string> named;
  for (const auto& node : svg.select_nodes("//text")) {
    const pugi::xml_node text = node.node();
    named.push_back(std::string(text.attribute("font-family").value()) + "/" +
                    text.attribute("font-weight").value() + "/" +
                    text.attribute("font-style").value());
  }
  EXPECT_EQ(named, (std::vector<std::string>{"DejaVu Serif, sans-serif/bold/italic",
                                             "DejaVu Serif, sans-serif//italic",
                                             sans + ", sans-serif//"}));
}

// The SVG names the family the PNG painter is given: the text shape's font.
TEST_F(RenderTest, BothPicturesNameTheFamilyThatStandsForTheStylesFont) {
  drawing::Textstyle& style = document_.TextStyles().Add(u"Serif");
  style.font_name = u"fonts/DejaVuSerif.ttf";
  auto& text = Add<drawing::Text>();
  text.text_string = u"Plan";
  text.SetTextStyle(style);
  auto& plain = Add<drawing::Text>();
  plain.text_string = u"Note";
  plain.insertion_point = {0, 10, 0};
  const render::Drawn drawn = Draw();
  std::vector<std::string> fonts;
  for (const auto& layer : drawn.scene.layers) {
    for (const auto& shape : layer.shapes) {
      if (const auto* shown = std::get_if<render::TextShape>(&shape.geometry))
        fonts.push_back(shown->font);
    }
  }
  const std::string sans = FcMatchFamily("sans-serif");
  EXPECT_EQ(fonts, (std::vector<std::string>{"DejaVu Serif", sans}));
  pugi::xml_document svg;
  const std::string text_svg = Svg(400);
  ASSERT_TRUE(svg.load_string(text_svg.c_str()));
  std::vector<std::string> named;
  for (const auto& node : svg.select_nodes("//text"))
    named.push_back(node.node().attribute("font-family").value());
  EXPECT_EQ(named, (std::vector<std::string>{"DejaVu Serif, sans-serif", sans + ", sans-serif"}));
}

}  // namespace
}  // namespace render_test
