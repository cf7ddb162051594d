/*
 * Measures the advance of text in units of its height, summing one cached advance per character,
 * so kerning between characters is not counted. Advance gets the face from FaceOf, which selects
 * its font once, and asks AdvanceOf for each character. Measuring fills the caches without a lock,
 * so threads must not share an instance.
 */
#include "render/text_measure.h"

#include "automation/unicode.h"
#include "render/pen_metrics.h"

namespace render {
namespace {

// Characters are measured at this font size, large enough that hinting does not round them.
constexpr double kMeasureSize = 64;

}  // namespace

// The context owns the font it returns, so a reference is added, which the caller must release.
cairo_scaled_font_t* SelectFont(cairo_t* cr, const std::string& family, bool bold, bool italic,
                                double size) {
  cairo_select_font_face(cr, family.empty() ? "sans-serif" : family.c_str(),
                         italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  return cairo_scaled_font_reference(cairo_get_scaled_font(cr));
}

TextMeasure::TextMeasure()
    : scratch_surface_(cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1)),
      scratch_(cairo_create(scratch_surface_)) {}

// Gives back the reference each face got from SelectFont.
TextMeasure::~TextMeasure() {
  for (auto& [key, face] : faces_)
    cairo_scaled_font_destroy(face.scaled);
  cairo_destroy(scratch_);
  cairo_surface_destroy(scratch_surface_);
}

double TextMeasure::Advance(const std::string& family, bool bold, bool italic,
                            std::u16string_view text) {
  Face& face = FaceOf(family, bold, italic);
  double advance = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t character = text[i];
    // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. An unpaired
    // surrogate is measured by itself.
    if (character >= 0xD800 && character < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      character = 0x10000 + ((character - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    advance += AdvanceOf(face, character);
  }
  return advance;
}

TextMeasure::Face& TextMeasure::FaceOf(const std::string& family, bool bold, bool italic) {
  // The lookup inserts an empty face for a new combination; its null font shows that none is
  // selected yet.
  Face& face = faces_[{family, bold, italic}];
  if (!face.scaled) face.scaled = SelectFont(scratch_, family, bold, italic, kMeasureSize);
  return face;
}

double TextMeasure::AdvanceOf(Face& face, char32_t character) {
  const auto found = face.advances.find(character);
  if (found != face.advances.end()) return found->second;
  std::string utf8;
  automation::AppendUtf8(character, utf8);
  cairo_glyph_t* glyphs = nullptr;
  int count = 0;
  // Stands when cairo fails or gives no glyph: the character counts as one text height wide, and
  // that is cached too.
  double advance = 1;
  if (cairo_scaled_font_text_to_glyphs(face.scaled, 0, 0, utf8.data(),
                                       static_cast<int>(utf8.size()), &glyphs, &count, nullptr,
                                       nullptr, nullptr) == CAIRO_STATUS_SUCCESS &&
      count > 0) {
    cairo_text_extents_t extents;
    cairo_scaled_font_glyph_extents(face.scaled, glyphs, count, &extents);
    // An advance of 32 at size 64 is half the font size, then converted to text heights.
    advance = extents.x_advance / kMeasureSize * kFontSizePerHeight;
  }
  cairo_glyph_free(glyphs);
  face.advances.emplace(character, advance);
  return advance;
}

}  // namespace render
