#include "render/viewport_view.h"

#include <cmath>
#include <numbers>

#include "drawing/tables.h"

namespace render {
namespace {

bool Finite(const drawing::Point3& p) {
  return std::isfinite(p.x) && std::isfinite(p.y);
}

}  // namespace

std::optional<ViewportView> ViewOf(const drawing::Viewport& viewport) {
  const double scale = viewport.height / viewport.view_height;
  const Vec2 center{viewport.center.x, viewport.center.y};
  const Vec2 shown{viewport.view_target.x + viewport.view_center.x,
                   viewport.view_target.y + viewport.view_center.y};
  if (!viewport.on || !(scale > 0) || !std::isfinite(scale) || !std::isfinite(viewport.width) ||
      !std::isfinite(viewport.twist_angle) || !Finite(viewport.center) || !std::isfinite(shown.x) ||
      !std::isfinite(shown.y)) {
    return std::nullopt;
  }
  // The model's shown point goes to the viewport's centre, scaled, then turned about it.
  const Affine map = Affine::Translation(center).After(
      Affine::Rotation(viewport.twist_angle * std::numbers::pi / 180)
          .After(Affine::Scaling(scale, scale).After(Affine::Translation(-1 * shown))));
  ViewportView view{map, {}};
  view.clip.Add(center - 0.5 * Vec2{viewport.width, viewport.height});
  view.clip.Add(center + 0.5 * Vec2{viewport.width, viewport.height});
  if (view.clip.Empty()) return std::nullopt;
  return view;
}

std::vector<ViewportView> ViewsOf(const drawing::EntityList& sheet) {
  std::vector<ViewportView> views;
  for (std::size_t i = 0; i < sheet.Count(); ++i) {
    const drawing::Entity& entity = sheet.At(i);
    if (entity.Type() != drawing::EntityType::kViewport || !entity.visible) continue;
    const drawing::Layer& layer = entity.GetLayer();
    if (!layer.visible || layer.frozen) continue;
    if (auto view = ViewOf(static_cast<const drawing::Viewport&>(entity))) views.push_back(*view);
  }
  return views;
}

}  // namespace render
