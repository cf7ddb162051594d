#include "render/viewport_view.h"

#include <cmath>
#include <numbers>
#include <utility>

#include "drawing/tables.h"

namespace render {
namespace {

bool Finite(const drawing::Point3& p) {
  return std::isfinite(p.x) && std::isfinite(p.y);
}

struct Vec3 {
  double x = 0, y = 0, z = 0;
};

Vec3 Cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vec3 Unit(Vec3 v) {
  const double length = std::hypot(v.x, v.y, v.z);
  return {v.x / length, v.y / length, v.z / length};
}

double Dot(Vec3 a, Vec3 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The view's right and up axes in the model, for a view along `direction` (towards the viewer):
// the model's z stays upright on the view unless the view looks straight along it.
std::optional<std::pair<Vec3, Vec3>> ViewAxes(const drawing::Point3& direction) {
  const double length = std::hypot(direction.x, direction.y, direction.z);
  if (!(length > 0) || !std::isfinite(length)) return std::nullopt;
  const Vec3 toward = Unit({direction.x, direction.y, direction.z});
  const bool along_z = std::hypot(toward.x, toward.y) < 1e-12;
  const Vec3 right = along_z ? Vec3{1, 0, 0} : Unit(Cross({0, 0, 1}, toward));
  return std::pair{right, Cross(toward, right)};
}

}  // namespace

std::optional<ViewportView> ViewOf(const drawing::Viewport& viewport) {
  const double scale = viewport.height / viewport.view_height;
  const Vec2 center{viewport.center.x, viewport.center.y};
  const std::optional<std::pair<Vec3, Vec3>> axes = ViewAxes(viewport.view_direction);
  if (!axes) return std::nullopt;
  const auto [right, up] = *axes;
  // The model is drawn in its plane: the projection maps the plane's x and y onto the view.
  const Affine projection{right.x, right.y, up.x, up.y, 0, 0};
  const Vec3 target{viewport.view_target.x, viewport.view_target.y, viewport.view_target.z};
  const Vec2 shown{Dot(target, right) + viewport.view_center.x,
                   Dot(target, up) + viewport.view_center.y};
  if (!viewport.on || !(scale > 0) || !std::isfinite(scale) || !std::isfinite(viewport.width) ||
      !std::isfinite(viewport.twist_angle) || !Finite(viewport.center) || !std::isfinite(shown.x) ||
      !std::isfinite(shown.y)) {
    return std::nullopt;
  }
  // The model, projected, has its shown point moved to the viewport's centre, scaled, then
  // turned about it.
  const Affine map = Affine::Translation(center).After(
      Affine::Rotation(viewport.twist_angle * std::numbers::pi / 180)
          .After(Affine::Scaling(scale, scale)
                     .After(Affine::Translation(-1 * shown).After(projection))));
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
