#include "render/scene.h"

#include <cmath>

namespace render {
namespace {

// Texts are measured without their font: capitals are about 0.7 of the font size, and an
// average character is about 0.6 of it wide.
constexpr double kCharacterWidth = 0.85;

std::size_t CodePoints(const std::string& utf8) {
  std::size_t count = 0;
  for (const char c : utf8)
    count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

struct ExtentsVisitor {
  Bounds operator()(const PathShape& path) const {
    Bounds bounds;
    for (const Vec2 p : path.points)
      bounds.Add(p);
    return bounds;
  }
  Bounds operator()(const ArcShape& arc) const {
    Bounds bounds;
    if (arc.Full()) {
      // The ellipse's half extents along x and y.
      const double half_x = std::hypot(arc.u.x, arc.v.x);
      const double half_y = std::hypot(arc.u.y, arc.v.y);
      bounds.Add(arc.center - Vec2{half_x, half_y});
      bounds.Add(arc.center + Vec2{half_x, half_y});
      return bounds;
    }
    constexpr int kSteps = 64;
    for (int i = 0; i <= kSteps; ++i) {
      const double t = arc.start + (arc.end - arc.start) * i / kSteps;
      bounds.Add(arc.center + std::cos(t) * arc.u + std::sin(t) * arc.v);
    }
    return bounds;
  }
  Bounds operator()(const TextShape& text) const {
    const double length =
        kCharacterWidth * text.height * static_cast<double>(CodePoints(text.text));
    double start = 0;
    if (text.anchor == Anchor::kMiddle) start = -length / 2;
    if (text.anchor == Anchor::kEnd) start = -length;
    const Vec2 up = Normal(text.direction);
    const Vec2 from = text.at + start * text.direction;
    const Vec2 to = from + length * text.direction;
    Bounds bounds;
    for (const Vec2 p : {from, to, from + text.height * up, to + text.height * up})
      bounds.Add(p);
    return bounds;
  }
  Bounds operator()(const AreaShape& area) const {
    Bounds bounds;
    for (const auto& path : area.paths) {
      for (const Vec2 p : path)
        bounds.Add(p);
    }
    return bounds;
  }
  Bounds operator()(const DotShape& dot) const {
    Bounds bounds;
    bounds.Add(dot.at);
    return bounds;
  }
};

}  // namespace

Bounds ExtentsOf(const Geometry& geometry) {
  return std::visit(ExtentsVisitor{}, geometry);
}

}  // namespace render
