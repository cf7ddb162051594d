#include "render/scene.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace render {
namespace {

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
    const auto at = [&](double t) {
      return arc.center + std::cos(t) * arc.u + std::sin(t) * arc.v;
    };
    bounds.Add(at(arc.start));
    bounds.Add(at(arc.end));
    // x and y are furthest out where their derivative, -sin(t) u + cos(t) v, is 0: at the angle
    // of (u, v) along the axis and every half turn from it. A sweep of a turn or more has them
    // all; no more than three of each fall within it.
    const double sweep = std::min(arc.end - arc.start, 2 * std::numbers::pi);
    for (const double extreme : {std::atan2(arc.v.x, arc.u.x), std::atan2(arc.v.y, arc.u.y)}) {
      const double first =
          extreme + std::numbers::pi * std::ceil((arc.start - extreme) / std::numbers::pi);
      for (int k = 0; k < 3; ++k) {
        const double t = first + k * std::numbers::pi;
        if (t <= arc.start + sweep) bounds.Add(at(t));
      }
    }
    return bounds;
  }
  Bounds operator()(const TextShape& text) const {
    const double length = text.length > 0 ? text.length
                                          : kCharacterWidth * text.height * text.width_factor *
                                                static_cast<double>(CodePoints(text.text));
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

bool Finite(Vec2 p) {
  return std::isfinite(p.x) && std::isfinite(p.y);
}

bool AllFinite(const std::vector<Vec2>& points) {
  return std::all_of(points.begin(), points.end(), [](Vec2 p) { return Finite(p); });
}

bool Finite(const Bounds& bounds) {
  return Finite(Vec2{bounds.min_x, bounds.min_y}) && Finite(Vec2{bounds.max_x, bounds.max_y});
}

// The extents of an arc or a text are worked out from its numbers, and may reach past the
// largest number where the numbers themselves do not.
struct FiniteVisitor {
  bool operator()(const PathShape& path) const { return AllFinite(path.points); }
  bool operator()(const ArcShape& arc) const {
    return Finite(arc.center) && Finite(arc.u) && Finite(arc.v) && std::isfinite(arc.start) &&
           std::isfinite(arc.end) && Finite(ExtentsVisitor{}(arc));
  }
  bool operator()(const TextShape& text) const {
    return Finite(text.at) && Finite(text.direction) && std::isfinite(text.height) &&
           std::isfinite(text.width_factor) && std::isfinite(text.oblique) &&
           Finite(ExtentsVisitor{}(text));
  }
  bool operator()(const AreaShape& area) const {
    return std::all_of(area.paths.begin(), area.paths.end(), AllFinite);
  }
  bool operator()(const DotShape& dot) const { return Finite(dot.at); }
};

}  // namespace

bool ArcShape::Full() const {
  return end - start >= 2 * std::numbers::pi - 1e-12;
}

Bounds ExtentsOf(const Geometry& geometry) {
  return std::visit(ExtentsVisitor{}, geometry);
}

bool IsFinite(const Geometry& geometry) {
  return std::visit(FiniteVisitor{}, geometry);
}

}  // namespace render
