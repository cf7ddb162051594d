// The PNG painter's bands of rows: how many, where they part, and which pieces of which shapes
// each paints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/placed_shapes.h"

namespace render {

// What a band paints of a shape: all of it or, of a chain, the segments from `first` to `end`
// (exclusive), the one that starts at each point.
struct Piece {
  std::uint32_t placed;  // its index
  std::uint32_t first;
  std::uint32_t end;
};

// What a band looks at first of each shape it paints pieces of, kept apart from the rest, which
// is far larger: how it is painted and, of a one-pixel line, its color and points.
struct Brush {
  const Vec2* chain = nullptr;
  std::uint32_t points = 0;
  Way way = Way::kNothing;
  Rgb color;
};

// The pieces of each band, and the brushes of the shapes they are pieces of.
struct SharedOut {
  // For each stretch of kShapesPerStretch shapes, a list for each band: a band takes the
  // stretches' lists one after the other, the shapes in the scene's order.
  std::vector<std::vector<std::vector<Piece>>> stretches;
  std::vector<Brush> brushes;  // of each shape
};

// How many bands a picture `height` rows high is painted in.
int BandsFor(const PlacedShapes& shapes, int height);

// The first row of each band and, last, the picture's height. Bands share the work rather than
// the rows: drawings crowd some rows and leave the margins empty. A shape costs a band about a
// row's work for each of its rows, an area that for each of its edges, and each shape, once,
// as much as kSetUpRows rows.
std::vector<int> BandEdges(const PlacedShapes& shapes, int height, int bands);

// Each band's pieces of the shapes, for each stretch of kShapesPerStretch shapes: a band takes
// the stretches' lists one after the other, the shapes in the scene's order. A shape goes to
// the bands whose rows it may touch; of a chain, each segment to the bands whose rows are
// nearer than three rows to it, as the canvas paints a line's pixels at most two rows beyond
// its ends.
SharedOut ShareOut(const PlacedShapes& shapes, const std::vector<int>& edges);

}  // namespace render
