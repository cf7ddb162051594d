// Glyphs rasterized once for each size they are shown at, then copied wherever a text shows
// them: a crowded drawing's texts repeat the same few glyphs at the same few sizes. Each
// painting thread keeps a book of its own, so that none waits for another.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "render/canvas.h"

namespace render {

class GlyphMasks {
 public:
  struct Mask {
    std::vector<std::uint8_t> shares;
    int stride = 0;
    int width = 0;
    int height = 0;
    int left = 0;  // of the mask's top left pixel from the glyph's origin
    int top = 0;
    CoverageMask Coverage() const { return {shares.data(), stride, width, height}; }
  };

  // `reference_size` is the font size the outlines are given at.
  explicit GlyphMasks(double reference_size) : reference_size_(reference_size) {}

  // The outline at a font size of `pixels`; an empty mask when cairo cannot paint it.
  const Mask& Of(const cairo_path_t* outline, int pixels);

 private:
  Mask Rasterize(const cairo_path_t* outline, int pixels) const;

  double reference_size_;
  std::map<std::pair<const cairo_path_t*, int>, Mask> masks_;
};

}  // namespace render
