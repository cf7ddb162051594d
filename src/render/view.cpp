#include "render/view.h"

#include <algorithm>
#include <cmath>

#include "automation/error.h"

namespace render {

View View::Fit(const Bounds& extents, int width) {
  Bounds area = extents;
  if (area.Empty()) {
    area.Add(Vec2{0, 0});
    area.Add(Vec2{1, 1});
  }
  // Half sizes and the middle, which stay finite for extents as wide as numbers reach.
  double half_x = area.max_x / 2 - area.min_x / 2;
  double half_y = area.max_y / 2 - area.min_y / 2;
  const Vec2 middle{area.min_x / 2 + area.max_x / 2, area.min_y / 2 + area.max_y / 2};
  if (!std::isfinite(half_x) || !std::isfinite(half_y) || !std::isfinite(middle.x) ||
      !std::isfinite(middle.y)) {
    automation::Raise(automation::Error(
        automation::errnum::kOverflow, u"qnRender",
        u"Overflow: the drawing's extents reach beyond the numbers a picture can be fitted to"));
  }
  View view;
  view.width_ = std::clamp(width, kMinWidth, kMaxSide);
  const double margin = std::max(4.0, std::round(view.width_ * 0.03));
  const double larger = std::max(half_x, half_y);
  // A single point, or a drawing too small for its scale to be a number, is drawn as the unit
  // square around its middle.
  if (!(larger > 0) || !std::isfinite(view.width_ / (larger * 1e-9))) half_x = half_y = 0.5;
  // A straight horizontal or vertical line.
  const double tiny = std::max(half_x, half_y) * 1e-9;
  half_x = std::max(half_x, tiny);
  half_y = std::max(half_y, tiny);
  double scale = (view.width_ / 2.0 - margin) / half_x;
  const double height = std::ceil(2 * (half_y * scale + margin));
  view.height_ = static_cast<int>(std::min<double>(height, kMaxSide));
  scale = std::min(scale, (view.height_ / 2.0 - margin) / half_y);
  // Centered both ways; the drawing's top edge (max y) comes first in the picture.
  view.map_ = {scale,
               0,
               0,
               -scale,
               view.width_ / 2.0 - middle.x * scale,
               view.height_ / 2.0 + middle.y * scale};
  return view;
}

}  // namespace render
