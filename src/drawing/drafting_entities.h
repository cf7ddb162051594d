// The kinds that drawings made in CAD programs hold beside the plain geometry: multiline texts,
// splines, solids and traces, leaders, and construction lines and rays.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drawing/entities.h"
#include "drawing/entity.h"
#include "drawing/enums.h"
#include "drawing/values.h"

namespace drawing {

// A text of paragraphs that keeps its formatting codes ("\P" a new paragraph, "{\H2;...}" a
// change of height); it wraps at its width, unless that is 0.
class MText final : public TextStyledEntity {
 public:
  explicit MText(const EntityDefaults& defaults);
  static const automation::DispatchClass& Klass();

  Point3 insertion_point;
  std::u16string text_string;
  double height = 2.5;
  double width = 0;
  MTextAttachment attachment = MTextAttachment::kTopLeft;
  double line_spacing_factor = 1;  // of the usual distance, 5/3 of the height
  double rotation = 0;             // degrees
};

// A B-spline, rational when it has weights; a spline given only by fit points passes through
// them. Flags: 1 closed, 2 periodic, 4 rational, 8 planar, 16 linear.
class Spline final : public Entity {
 public:
  explicit Spline(const EntityDefaults& defaults);
  static const automation::DispatchClass& Klass();

  std::int16_t flags = 0;
  std::int16_t degree = 3;
  std::vector<double> control_points;  // x, y, z of each
  std::vector<double> knots;
  std::vector<double> weights;     // one per control point; none for all 1
  std::vector<double> fit_points;  // x, y, z of each
  // Directions of a curve through fit points at its ends; 0,0,0 leaves an end free.
  Point3 start_tangent;
  Point3 end_tangent;
};

// A filled quadrilateral whose corners go round 1, 2, 4, 3; a triangle repeats its third.
class FilledQuad : public Entity {
 public:
  Point3 corner1;
  Point3 corner2{1, 0, 0};
  Point3 corner3{0, 1, 0};
  Point3 corner4{1, 1, 0};
  double thickness = 0;

 protected:
  FilledQuad(const automation::DispatchClass& klass, EntityType type,
             const EntityDefaults& defaults);
};

class Solid final : public FilledQuad {
 public:
  explicit Solid(const EntityDefaults& defaults);
  static const automation::DispatchClass& Klass();
};

class Trace final : public FilledQuad {
 public:
  explicit Trace(const EntityDefaults& defaults);
  static const automation::DispatchClass& Klass();
};

// A line from its first vertex, where its arrowhead points, sized by its dimension style:
// straight segments, or a smooth curve through the vertices.
class Leader final : public DimStyledEntity {
 public:
  explicit Leader(const EntityDefaults& defaults);
  static const automation::DispatchClass& Klass();

  std::vector<double> vertices;  // x, y, z of each
  bool arrow_head = true;
  std::int16_t path_type = 0;  // 0 straight, 1 spline
};

// A line through a base point along a direction: both ways without end (an xline) or from the
// base point on (a ray).
class InfiniteLine : public Entity {
 public:
  Point3 base_point;
  Point3 direction{1, 0, 0};

 protected:
  InfiniteLine(const automation::DispatchClass& klass, EntityType type,
               const EntityDefaults& defaults);
};

class Xline final : public InfiniteLine {
 public:
  explicit Xline(const EntityDefaults& defaults);
  static const automation::DispatchClass& Klass();
};

class Ray final : public InfiniteLine {
 public:
  explicit Ray(const EntityDefaults& defaults);
  static const automation::DispatchClass& Klass();
};

}  // namespace drawing
