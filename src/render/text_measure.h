// How long texts are in the fonts the pictures paint them with, measured as both painters lay
// them out: each character's advance after the one before, without kerning.
#pragma once

#include <cairo.h>

#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>

namespace render {

// The family's face (the default one for an empty name) at a font size, as both the painters
// and the measure select it; the caller destroys it.
cairo_scaled_font_t* SelectFont(cairo_t* cr, const std::string& family, bool bold, bool italic,
                                double size);

class TextMeasure {
 public:
  TextMeasure();
  ~TextMeasure();
  TextMeasure(const TextMeasure&) = delete;
  TextMeasure& operator=(const TextMeasure&) = delete;

  // The text's advance in the family (empty: the default face), in heights of its capitals.
  // A character the font cannot lay out counts as wide as a capital is high.
  double Advance(const std::string& family, bool bold, bool italic, std::u16string_view text);

 private:
  struct Face {
    cairo_scaled_font_t* scaled = nullptr;
    std::unordered_map<char32_t, double> advances;
  };
  Face& FaceOf(const std::string& family, bool bold, bool italic);
  double AdvanceOf(Face& face, char32_t character);

  cairo_surface_t* scratch_surface_;
  cairo_t* scratch_;
  std::map<std::tuple<std::string, bool, bool>, Face> faces_;
};

}  // namespace render
