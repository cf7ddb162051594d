#include "render/glyph_book.h"

#include "automation/error.h"

namespace render {

GlyphBook::GlyphBook(const Scene& scene)
    : scratch_surface_(cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1)),
      scratch_(cairo_create(scratch_surface_)) {
  for (const LayerGroup& layer : scene.layers) {
    for (const Shape& shape : layer.shapes) {
      if (const auto* text = std::get_if<TextShape>(&shape.geometry)) {
        layouts_.emplace(text, LayOut(*text));
      }
    }
  }
  if (cairo_status(scratch_) == CAIRO_STATUS_NO_MEMORY) {
    automation::Raise(automation::Error::OutOfMemory());
  }
}

GlyphBook::~GlyphBook() {
  for (auto& [name, font] : fonts_) {
    for (auto& [index, outline] : font.outlines)
      cairo_path_destroy(outline);
    cairo_scaled_font_destroy(font.scaled);
  }
  cairo_destroy(scratch_);
  cairo_surface_destroy(scratch_surface_);
}

GlyphBook::Font& GlyphBook::FontNamed(const std::string& name) {
  Font& font = fonts_[name];
  if (!font.scaled) {
    cairo_select_font_face(scratch_, name.empty() ? "sans-serif" : name.c_str(),
                           CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(scratch_, kReferenceSize);
    font.scaled = cairo_scaled_font_reference(cairo_get_scaled_font(scratch_));
  }
  return font;
}

const cairo_path_t* GlyphBook::Outline(Font& font, unsigned long index) {
  cairo_path_t*& outline = font.outlines[index];
  if (!outline) {
    const cairo_glyph_t glyph{index, 0, 0};
    cairo_new_path(scratch_);
    cairo_set_scaled_font(scratch_, font.scaled);
    cairo_glyph_path(scratch_, &glyph, 1);
    outline = cairo_copy_path(scratch_);
    cairo_new_path(scratch_);
  }
  return outline;
}

GlyphBook::Layout GlyphBook::LayOut(const TextShape& text) {
  Font& font = FontNamed(text.font);
  cairo_glyph_t* glyphs = nullptr;
  int count = 0;
  Layout layout;
  if (cairo_scaled_font_text_to_glyphs(font.scaled, 0, 0, text.text.data(),
                                       static_cast<int>(text.text.size()), &glyphs, &count, nullptr,
                                       nullptr, nullptr) != CAIRO_STATUS_SUCCESS) {
    return layout;
  }
  cairo_text_extents_t extents;
  cairo_scaled_font_glyph_extents(font.scaled, glyphs, count, &extents);
  layout.advance = extents.x_advance;
  for (int i = 0; i < count; ++i)
    layout.glyphs.push_back({Outline(font, glyphs[i].index), glyphs[i].x});
  cairo_glyph_free(glyphs);
  return layout;
}

}  // namespace render
