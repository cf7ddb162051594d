/*
 * Turns glyph outlines into 8-bit coverage masks in two phases. Want notes distinct pairs of
 * outline and size, then Rasterize fills the noted masks by number, each call changing only its
 * own entry. Want alters the shared map and list, so it must not run alongside either.
 */
#include "render/glyph_masks.h"

#include <cmath>

#include "render/transform.h"

namespace render {
namespace {

// The box of an outline's points, control points of its curves too, which holds the outline.
Bounds PointsOf(const cairo_path_t* outline) {
  Bounds box;
  // A header's length counts the header itself, so points start at j = 1; a closing record of
  // length 1 adds none.
  for (int i = 0; i < outline->num_data; i += outline->data[i].header.length) {
    for (int j = 1; j < outline->data[i].header.length; ++j)
      box.Add(Vec2{outline->data[i + j].point.x, outline->data[i + j].point.y});
  }
  return box;
}

GlyphMasks::Mask Rasterized(const cairo_path_t* outline, int pixels, double reference_size) {
  GlyphMasks::Mask mask;
  const Bounds box = PointsOf(outline);
  if (box.Empty()) return mask;
  const double scale = pixels / reference_size;
  // A pixel to spare on each side for the antialiased edge.
  mask.left = static_cast<int>(std::floor(box.min_x * scale)) - 1;
  mask.top = static_cast<int>(std::floor(box.min_y * scale)) - 1;
  // At scale 1 a box from 0.3 to 7.2 gives left -1 and width 8 + 1 + 1 = 10.
  const int width = static_cast<int>(std::ceil(box.max_x * scale)) + 1 - mask.left;
  const int height = static_cast<int>(std::ceil(box.max_y * scale)) + 1 - mask.top;
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, width);
  mask.shares.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), 0);
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      mask.shares.data(), CAIRO_FORMAT_A8, width, height, stride);
  cairo_t* cr = cairo_create(surface);
  // Cairo applies the later scale to the points first, so this shift is in whole pixels.
  cairo_translate(cr, -mask.left, -mask.top);
  cairo_scale(cr, scale, scale);
  cairo_append_path(cr, outline);
  cairo_fill(cr);
  const bool painted = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  // Finishing ends cairo's use of the pixels, which belong to mask.shares.
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  if (!painted) return {};
  mask.stride = stride;
  mask.width = width;
  mask.height = height;
  return mask;
}

}  // namespace

void GlyphMasks::Want(const cairo_path_t* outline, int pixels) {
  const auto [entry, added] = masks_.try_emplace({outline, pixels});
  // Only a new key is listed, so no mask is rasterized twice.
  if (added) wanted_.push_back(&*entry);
}

void GlyphMasks::Rasterize(std::size_t n) {
  auto& [key, mask] = *wanted_[n];
  mask = Rasterized(key.first, key.second, reference_size_);
}

}  // namespace render
