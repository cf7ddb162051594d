// Texts laid out once as glyph outlines at a reference size. Painting then only transforms and
// fills outlines: no font lookup, no glyph rasterization per size (every text of a drawing may
// have a size of its own), and nothing that several painting threads would contend for.
#pragma once

#include <cairo.h>

#include <map>
#include <string>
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
    std::vector<Glyph> glyphs;
    double advance = 0;  // the text's width at the reference size
  };

  // Lays out every text of the scene; raises error 7 when cairo runs out of memory.
  explicit GlyphBook(const Scene& scene);
  ~GlyphBook();
  GlyphBook(const GlyphBook&) = delete;
  GlyphBook& operator=(const GlyphBook&) = delete;

  // The layout of a text of the scene this book was made for.
  const Layout& Of(const TextShape& text) const { return layouts_.at(&text); }

 private:
  struct Font {
    cairo_scaled_font_t* scaled = nullptr;
    std::unordered_map<unsigned long, cairo_path_t*> outlines;
  };
  Font& FontNamed(const std::string& name);
  const cairo_path_t* Outline(Font& font, unsigned long index);
  Layout LayOut(const TextShape& text);

  cairo_surface_t* scratch_surface_;
  cairo_t* scratch_;
  std::map<std::string, Font> fonts_;
  std::unordered_map<const TextShape*, Layout> layouts_;
};

}  // namespace render
