// A hatch's area painted row by row on the PNG canvas: each of its paths filled under the
// even-odd rule, the paths combined in their order (0 union, 1 subtract, 2 intersect), with no
// outline of the result ever made. Each row is sampled at four heights; at each, the paths'
// crossings give the spans inside, whose exact ends give each pixel its share. The
// edges are sorted by their tops once; a sample costs the sort of the edges that cross it, so a
// fill grows as n log n in its n edges, however often the paths cross themselves.
#pragma once

#include <cstdint>
#include <vector>

#include "render/canvas.h"
#include "render/palette.h"
#include "render/scene.h"
#include "render/view.h"

namespace render {

class AreaFill {
 public:
  AreaFill() = default;
  // The area's paths in picture coordinates; nothing to paint when a point is not finite.
  AreaFill(const AreaShape& area, const View& view);

  bool Empty() const { return edges_.empty(); }
  std::size_t Edges() const { return edges_.size(); }
  // Paints the rows the canvas paints.
  void Paint(Canvas& canvas, const Rgb& color) const;

 private:
  struct Edge {
    double top;  // y of its upper end, which it holds; the lower it does not
    double bottom;
    double x;      // at the top
    double slope;  // dx / dy
    std::uint32_t path;
  };
  // A stretch of a sample's row inside, in 1/256 pixel from one pixel left of the area's first
  // column.
  struct Span {
    std::int32_t from;
    std::int32_t to;
  };
  class Rows;

  std::vector<Edge> edges_;  // by top
  std::vector<int> combines_;
  bool intersects_ = false;  // whether a path is combined by intersection
  int key_bits_ = 0;         // of a crossing's key
  Bounds box_;               // of the paths' points, in picture coordinates
};

}  // namespace render
