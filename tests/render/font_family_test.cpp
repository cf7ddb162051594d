// Text styles' font files stand for installed fonts, as fontconfig's own fc-match finds them,
// and both picture formats draw a text in the same one.
#include "render/font_family.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "automation/unicode.h"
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
