/*
 * Turns the texts of a scene into rows of outline pointers with x positions. The constructor walks
 * layers and shapes in order, and LayOut splits each text into UTF-8 characters, which CharacterOf
 * resolves through a per-font cache that Outline fills. All glyphs go into one shared vector, so
 * layouts get their spans only after the last text is laid out. The scratch context serves font
 * selection and path building, on a surface of one pixel because nothing is painted there.
 */
#include "render/glyph_book.h"

#include "automation/error.h"
#include "render/text_measure.h"

namespace render {

GlyphBook::GlyphBook(const Scene& scene)
    : scratch_surface_(cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1)),
      scratch_(cairo_create(scratch_surface_)) {
  std::vector<std::size_t> starts;
  for (const LayerGroup& layer : scene.layers) {
    for (const Shape& shape : layer.shapes) {
      if (const auto* text = std::get_if<TextShape>(&shape.geometry)) {
        starts.push_back(glyphs_.size());
        layouts_.push_back(LayOut(*text));
      }
    }
  }
  // A span taken earlier would dangle when glyphs_ grows and moves. With starts 0, 3, 3 and 5
  // glyphs, the spans cover 0 to 3, nothing, and 3 to 5.
  for (std::size_t n = 0; n < layouts_.size(); ++n) {
    const std::size_t end = n + 1 < layouts_.size() ? starts[n + 1] : glyphs_.size();
    layouts_[n].glyphs = std::span(glyphs_).subspan(starts[n], end - starts[n]);
  }
  // A cairo context keeps its first error, so one check after all the work is enough.
  if (cairo_status(scratch_) == CAIRO_STATUS_NO_MEMORY) {
    automation::Raise(automation::Error::OutOfMemory());
  }
}

GlyphBook::~GlyphBook() {
  for (auto& [name, font] : fonts_) {
    // The font's map owns the outlines; characters and glyphs merely point at them.
    for (auto& [index, outline] : font.outlines)
      cairo_path_destroy(outline);
    cairo_scaled_font_destroy(font.scaled);
  }
  cairo_destroy(scratch_);
  cairo_surface_destroy(scratch_surface_);
}

GlyphBook::Font& GlyphBook::FontOf(const TextShape& text) {
  Font& font = fonts_[{text.font, text.bold, text.italic}];
  if (!font.scaled) {
    font.scaled = SelectFont(scratch_, text.font, text.bold, text.italic, kReferenceSize);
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

const GlyphBook::Character* GlyphBook::CharacterOf(Font& font, std::string_view utf8) {
  // Packs the bytes into one number, so C3 A9 becomes 0xC3A9. Four bytes fill the key, hence the
  // length limit in LayOut.
  std::uint32_t key = 0;
  for (const char c : utf8)
    key = key << 8 | static_cast<unsigned char>(c);
  const auto found = font.characters.find(key);
  if (found != font.characters.end()) return found->second ? &*found->second : nullptr;
  // The empty entry is made before the lookup, so a failure is remembered too and not tried again.
  std::optional<Character>& character = font.characters[key];
  cairo_glyph_t* glyphs = nullptr;
  int count = 0;
  if (cairo_scaled_font_text_to_glyphs(font.scaled, 0, 0, utf8.data(),
                                       static_cast<int>(utf8.size()), &glyphs, &count, nullptr,
                                       nullptr, nullptr) == CAIRO_STATUS_SUCCESS &&
      count == 1) {
    cairo_text_extents_t extents;
    cairo_scaled_font_glyph_extents(font.scaled, glyphs, 1, &extents);
    character = Character{Outline(font, glyphs[0].index), extents.x_advance};
  }
  cairo_glyph_free(glyphs);
  return character ? &*character : nullptr;
}

// A text's glyphs follow one another by their advances, as cairo lays out a text: each
// character is looked up once for each font. A text that is not UTF-8 has no glyphs.
GlyphBook::Layout GlyphBook::LayOut(const TextShape& text) {
  Font& font = FontOf(text);
  Layout layout;
  const std::size_t start_of_text = glyphs_.size();
  const std::string_view utf8 = text.text;
  for (std::size_t start = 0; start < utf8.size();) {
    // A character's bytes: its first and those that continue it.
    std::size_t end = start + 1;
    while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
      ++end;
    const Character* character =
        end - start <= 4 ? CharacterOf(font, utf8.substr(start, end - start)) : nullptr;
    if (!character) {
      // Takes back the glyphs already added, which leaves this text an empty span and the next one
      // a correct start.
      glyphs_.resize(start_of_text);
      return {};
    }
    glyphs_.push_back({character->outline, layout.advance});
    layout.advance += character->advance;
    start = end;
  }
  return layout;
}

}  // namespace render
