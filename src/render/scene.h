// What a drawing looks like once its entities are resolved: shapes in drawing coordinates
// (inserts already expanded), each with the screen color and pen it is drawn with, grouped by
// layer. Both picture formats are written from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "render/palette.h"
#include "render/transform.h"

namespace render {

struct Pen {
  Rgb color;
  double weight_mm = 0.25;  // drawn at least one pixel wide
  double width = 0;         // a width in drawing units, as polylines have; 0 for none
};

// A chain of straight segments; a filled one is closed and painted inside.
struct PathShape {
  std::vector<Vec2> points;
  bool closed = false;
  bool filled = false;
};

// The points center + cos(t) * u + sin(t) * v for t from start to end (radians, end > start);
// u and v need not be perpendicular once a block has been scaled unevenly.
struct ArcShape {
  Vec2 center;
  Vec2 u;
  Vec2 v;
  double start = 0;
  double end = 0;
  bool Full() const;
};

enum class Anchor : std::uint8_t { kStart, kMiddle, kEnd };

// One line of text: its baseline starts (or is centered, or ends) at `at` and runs along
// `direction` (a unit vector); `height` is the height of capitals.
struct TextShape {
  Vec2 at;
  Vec2 direction{1, 0};
  double height = 1;
  Anchor anchor = Anchor::kStart;
  std::string text;  // UTF-8
  std::string font;  // empty: the default face
  bool bold = false;
  bool italic = false;
  double width_factor = 1;  // of the glyphs' widths
  double oblique = 0;       // degrees the glyphs lean right
  double length = 0;        // measured in its font, in drawing units; 0 when it was not
};

// An area made of closed paths, each joining what the paths before it made: 0 union,
// 1 subtract, 2 intersect.
struct AreaShape {
  std::vector<std::vector<Vec2>> paths;
  std::vector<int> combines;
};

struct DotShape {
  Vec2 at;
};

using Geometry = std::variant<PathShape, ArcShape, TextShape, AreaShape, DotShape>;

struct Shape {
  Geometry geometry;
  Pen pen;
  Bounds extents;  // ExtentsOf(geometry), once the scene is complete
};

struct LayerGroup {
  std::string name;  // UTF-8
  std::vector<Shape> shapes;
  // The rectangle, in drawing coordinates, outside which nothing of the group shows: a
  // viewport's on its sheet. None for a group drawn whole.
  std::optional<Bounds> clip;
};

struct Scene {
  // What viewports show of the model space first, beneath the rest; then the layers in the
  // layer table's order; only layers that hold shapes.
  std::vector<LayerGroup> layers;
  Bounds extents;  // of every shape (within its group's clip), texts estimated
};

// Texts not measured in their font are estimated: capitals are about 0.7 of the font size, and an
// average character is about 0.6 of it wide, so about this many capital heights.
inline constexpr double kCharacterWidth = 0.85;

// Extents of one shape, in drawing coordinates.
Bounds ExtentsOf(const Geometry& geometry);

// Whether every coordinate, size and angle of the shape, and its extents, are finite numbers: a
// shape that is not cannot be placed on a picture.
bool IsFinite(const Geometry& geometry);

}  // namespace render
