// Entities that lie in a plane of their own (a circle, a text, an insert, a 2D polyline, ...)
// give their coordinates in that plane's object coordinate system, whose axes follow from its
// normal, the extrusion at 210/220/230, by the arbitrary axis algorithm. The drawing holds
// world coordinates in the XY plane: these are the entity's values turned into them.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "qnxml/dxf/dxf_curves.h"
#include "qnxml/dxf/dxf_tags.h"

namespace qnxml::dxf {

class ObjectCoordinates {
 public:
  // The world's own system, whose normal is Z.
  ObjectCoordinates() = default;
  // The system of a plane with this normal; the world's for a normal of no length.
  explicit ObjectCoordinates(Point3 normal);

  bool IsWorld() const { return kind_ == Kind::kWorld; }
  // The XY plane seen from below (normal -Z): x and z mirrored, exactly.
  bool IsMirror() const { return kind_ == Kind::kMirror; }
  // A plane that is not parallel to XY: its entities are projected onto it.
  bool IsTilted() const { return kind_ == Kind::kTilted; }
  // Whether the plane, seen from above, shows its axes mirrored (its normal points down).
  bool ShowsMirrored() const { return normal_.z < 0; }

  Point3 ToWorld(const Point3& p) const;
  Point3 Normal() const { return normal_; }
  Point3 XAxis() const { return x_axis_; }
  Point3 YAxis() const { return y_axis_; }
  // The angle (degrees) of the plane's direction at `degrees`, projected onto the XY plane.
  double AngleToWorld(double degrees) const;

 private:
  enum class Kind { kWorld, kMirror, kTilted };
  Kind kind_ = Kind::kWorld;
  Point3 normal_{0, 0, 1};
  Point3 x_axis_{1, 0, 0};
  Point3 y_axis_{0, 1, 0};
};

// The system of an entity's extrusion (210, 220, 230); the world's when it has none.
ObjectCoordinates PlaneOf(std::span<const Tag> tags);

// Whether the entity's extrusion matters to it: it lies in the plane (LiesInPlane) or, like a
// LINE or a POINT with world coordinates, its thickness stands along the plane's normal.
bool FollowsExtrusion(std::string_view type, std::span<const Tag> tags);

// Whether an entity of the type lies in the plane of its extrusion: its coordinates are its
// plane's (a 3D polyline and a mesh, told by their flags, give the world's), or, for an
// ELLIPSE, whose axes are the world's, its parameters turn about the plane's normal.
bool LiesInPlane(std::string_view type, std::span<const Tag> tags);

struct WorldTags {
  std::vector<Tag> tags;
  // The type the tags now stand for: a circle of a tilted plane is seen as an ELLIPSE.
  std::string_view type;
  // A tilted plane's coordinates, flattened onto the XY plane.
  bool projected = false;
  // A thickness along a normal the drawing cannot hold (not parallel to Z, or on an ellipse).
  bool thickness_lost = false;
  // A text seen from below reads mirrored, which the drawing cannot show: it comes in as it
  // reads, over the same place.
  bool letters_unmirrored = false;
};

// The tags of an entity of `type` (or of a polyline's VERTEX) whose coordinates, angles and
// arcs' senses are in `plane`, with them turned into the world's; the extrusion is dropped. A
// HATCH keeps its boundary paths and its extrusion: its boundaries are traced in the plane and
// each point turned through ToWorld after. An ACAD_TABLE keeps its extrusion too: its picture
// block is placed through UnitInsertInWorld. Numbers the drawing does not read are left as they
// are.
WorldTags TagsInWorld(std::string_view type, std::span<const Tag> tags,
                      const ObjectCoordinates& plane);

// How a block inserted unturned and unscaled in a plane stands in the world: turned, and seen
// from below mirrored in its x and z.
struct InsertPose {
  double rotation = 0;  // degrees
  double x_scale = 1;
  double y_scale = 1;
  double z_scale = 1;
};
InsertPose UnitInsertInWorld(const ObjectCoordinates& plane);

// Points traced in the plane, x, y, z each, turned into the world's.
void PointsToWorld(std::vector<double>& xyz, const ObjectCoordinates& plane);

}  // namespace qnxml::dxf
