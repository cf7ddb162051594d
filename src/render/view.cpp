#include "render/view.h"

#include <algorithm>
#include <cmath>

namespace render {

View View::Fit(const Bounds& extents, int width) {
  Bounds area = extents;
  if (area.Empty()) {
    area.Add(Vec2{0, 0});
    area.Add(Vec2{1, 1});
  }
  double size_x = area.max_x - area.min_x;
  double size_y = area.max_y - area.min_y;
  // A single point, or a drawing of one straight horizontal or vertical line.
  if (size_x <= 0 && size_y <= 0) size_x = size_y = 1;
  const double tiny = std::max(size_x, size_y) * 1e-9;
  size_x = std::max(size_x, tiny);
  size_y = std::max(size_y, tiny);

  View view;
  view.width_ = std::clamp(width, kMinWidth, kMaxSide);
  const double margin = std::max(4.0, std::round(view.width_ * 0.03));
  double scale = (view.width_ - 2 * margin) / size_x;
  const double height = std::ceil(size_y * scale + 2 * margin);
  view.height_ = static_cast<int>(std::min<double>(height, kMaxSide));
  scale = std::min(scale, (view.height_ - 2 * margin) / size_y);
  // Centered both ways; the drawing's top edge (max y) comes first in the picture.
  const double left = (view.width_ - size_x * scale) / 2;
  const double top = (view.height_ - size_y * scale) / 2;
  view.map_ = {scale, 0, 0, -scale, left - area.min_x * scale, top + area.max_y * scale};
  return view;
}

}  // namespace render
