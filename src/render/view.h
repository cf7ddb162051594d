// The picture's frame: the drawing's extents fitted into a width in pixels with a margin, y
// growing upwards in the drawing and downwards in the picture.
#pragma once

#include "render/transform.h"

namespace render {

inline constexpr int kMinWidth = 16;
inline constexpr int kMaxSide = 8192;

class View {
 public:
  // Fits `extents` (empty: the unit square) into `width` pixels, kMinWidth to kMaxSide; the
  // height follows from the extents' shape, at most kMaxSide. Raises error 6 for extents that
  // reach infinity.
  static View Fit(const Bounds& extents, int width);

  int Width() const { return width_; }
  int Height() const { return height_; }
  double Scale() const { return map_.xx; }  // pixels per drawing unit
  const Affine& Map() const { return map_; }
  Vec2 ToPixel(Vec2 p) const { return map_.Apply(p); }

 private:
  int width_ = 0;
  int height_ = 0;
  Affine map_;
};

}  // namespace render
