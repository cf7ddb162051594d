// Glyphs rasterized once for each size they are shown at, then copied wherever a text shows
// them: a crowded drawing's texts repeat the same few glyphs at the same few sizes. The masks
// are made before painting, several at once, and only read while the picture is painted.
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

  // Notes that the outline is shown at a font size of `pixels`.
  void Want(const cairo_path_t* outline, int pixels);
  std::size_t Wanted() const { return wanted_.size(); }
  // Rasterizes the mask wanted `n`-th; different ones may be rasterized at once. A mask cairo
  // cannot paint stays empty.
  void Rasterize(std::size_t n);

  // The mask of an outline wanted at that size.
  const Mask& Of(const cairo_path_t* outline, int pixels) const {
    return masks_.at({outline, pixels});
  }

 private:
  using Key = std::pair<const cairo_path_t*, int>;

  double reference_size_;
  std::map<Key, Mask> masks_;
  std::vector<std::pair<const Key, Mask>*> wanted_;  // into masks_, whose entries stay put
};

}  // namespace render
