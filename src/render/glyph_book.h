// Texts laid out once as glyph outlines at a reference size. Painting then only transforms and
// fills outlines: no font lookup, no glyph rasterization per size (every text of a drawing may
// have a size of its own), and nothing that several painting threads would contend for.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "render/scene.h"

namespace render {

class GlyphBook {
 public:
  // The font size outlines are kept at.
  static constexpr double kReferenceSize = 64;

  struct Glyph {
    const cairo_path_t* outline;
    double x;  // from the start of the text, at the reference size
  };
  struct Layout {
    std::span<const Glyph> glyphs;
    double advance = 0;  // the text's width at the reference size
  };

  // Lays out every text of the scene; raises error 7 when cairo runs out of memory. The
  // layouts lie one after the other, not in a text each, which a large scene has many of.
  explicit GlyphBook(const Scene& scene);
  ~GlyphBook();
  GlyphBook(const GlyphBook&) = delete;
  GlyphBook& operator=(const GlyphBook&) = delete;

  // The layout of the n-th text of the scene this book was made for, in the scene's order.
  const Layout& Of(std::size_t n) const { return layouts_[n]; }

 private:
  struct Character {
    const cairo_path_t* outline;
    double advance;
  };
  struct Font {
    cairo_scaled_font_t* scaled = nullptr;
    std::unordered_map<unsigned long, cairo_path_t*> outlines;
    // By a character's UTF-8 bytes; none for bytes that are not one character.
    std::unordered_map<std::uint32_t, std::optional<Character>> characters;
  };
  Font& FontOf(const TextShape& text);
  const cairo_path_t* Outline(Font& font, unsigned long index);
  const Character* CharacterOf(Font& font, std::string_view utf8);
  // Adds the text's glyphs to glyphs_; its layout's span is set once all are.
  Layout LayOut(const TextShape& text);

  cairo_surface_t* scratch_surface_;
  cairo_t* scratch_;
  std::map<std::tuple<std::string, bool, bool>, Font> fonts_;  // by family, bold, italic
  std::vector<Glyph> glyphs_;
  std::vector<Layout> layouts_;
};

}  // namespace render
