#include "qnxml/dxf/dxf_ocs.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace qnxml::dxf {
namespace {

// Below this in both x and y a normal is "near the Z axis": the plane's x axis is then made
// from the world's Y axis, else from its Z axis.
constexpr double kNearZ = 1.0 / 64;
// A normal this close to the Z axis names the XY plane itself.
constexpr double kParallel = 1e-12;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

Point3 Cross(const Point3& a, const Point3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Point3 Scaled(const Point3& p, double by) {
  return {p.x * by, p.y * by, p.z * by};
}

double LengthOf(const Point3& p) {
  return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
}

// Angles in [0, 360).
double Turned(double degrees) {
  const double turned = std::fmod(degrees, 360.0);
  return turned < 0 ? turned + 360 : turned + 0.0;
}

double TurnedRadians(double radians) {
  const double turned = std::fmod(radians, 2 * kPi);
  return turned < 0 ? turned + 2 * kPi : turned + 0.0;
}

double ValueOf(const Tag& tag, double otherwise) {
  double value = 0;
  return TagReader::ToDouble(tag, value) && std::isfinite(value) ? value : otherwise;
}

void SetNumber(Tag& tag, double value) {
  tag.number = value;
  tag.has_number = true;
  tag.value = {};
}

// Where the entity's own data end: its extended data follow.
std::size_t DataEnd(const std::vector<Tag>& tags) {
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (tags[i].code == 1001) return i;
  }
  return tags.size();
}

// The first tag with `code` in the entity's own data; kNone when none.
std::size_t IndexOf(const std::vector<Tag>& tags, int code) {
  for (std::size_t i = 0, end = DataEnd(tags); i < end; ++i) {
    if (tags[i].code == code) return i;
  }
  return kNone;
}

double Value(const std::vector<Tag>& tags, int code, double otherwise = 0) {
  const std::size_t at = IndexOf(tags, code);
  return at == kNone ? otherwise : ValueOf(tags[at], otherwise);
}

// Sets the value at `code`, making the tag at `at` when the entity has none and the value is
// not the 0 that stands for a missing one.
void SetValue(std::vector<Tag>& tags, int code, double value, std::size_t at = kNone) {
  if (const std::size_t found = IndexOf(tags, code); found != kNone) {
    SetNumber(tags[found], value);
    return;
  }
  if (value == 0) return;
  Tag tag;
  tag.code = code;
  SetNumber(tag, value);
  if (at == kNone) at = DataEnd(tags);
  tag.line = at < tags.size() ? tags[at].line : (tags.empty() ? 0 : tags.back().line);
  tags.insert(tags.begin() + static_cast<std::ptrdiff_t>(at), tag);
}

Point3 PointOf(const std::vector<Tag>& tags, int code) {
  return {Value(tags, code), Value(tags, code + 10), Value(tags, code + 20)};
}

bool HasPoint(const std::vector<Tag>& tags, int code) {
  return IndexOf(tags, code) != kNone;
}

// x at code, y at code + 10, z at code + 20; parts made where they lack, beside the others.
void SetPoint(std::vector<Tag>& tags, int code, const Point3& p) {
  const double parts[] = {p.x, p.y, p.z};
  std::size_t next = IndexOf(tags, code);
  for (int k = 0; k < 3; ++k) {
    const std::size_t found = IndexOf(tags, code + 10 * k);
    if (found != kNone) {
      SetNumber(tags[found], parts[k]);
      next = found + 1;
    } else {
      SetValue(tags, code + 10 * k, parts[k], next);
      if (next != kNone && parts[k] != 0) ++next;
    }
  }
}

void PointToWorld(std::vector<Tag>& tags, int code, const ObjectCoordinates& plane) {
  if (HasPoint(tags, code)) SetPoint(tags, code, plane.ToWorld(PointOf(tags, code)));
}

void RemovePoint(std::vector<Tag>& tags, int code) {
  for (int k = 0; k < 3; ++k) {
    if (const std::size_t at = IndexOf(tags, code + 10 * k); at != kNone)
      tags.erase(tags.begin() + static_cast<std::ptrdiff_t>(at));
  }
}

void RemoveExtrusion(std::vector<Tag>& tags) {
  RemovePoint(tags, 210);
}

void RemoveValue(std::vector<Tag>& tags, int code) {
  if (const std::size_t at = IndexOf(tags, code); at != kNone)
    tags.erase(tags.begin() + static_cast<std::ptrdiff_t>(at));
}

// A thickness stands along the plane's normal: seen from below it points down Z. The drawing's
// stands along Z, so a tilted plane's cannot come in as it is.
void ThicknessToWorld(std::vector<Tag>& tags, const ObjectCoordinates& plane, WorldTags& world) {
  const double thickness = Value(tags, 39);
  if (thickness == 0) return;
  if (plane.IsMirror()) SetValue(tags, 39, -thickness);
  if (plane.IsTilted()) world.thickness_lost = true;
}

// A circle of a tilted plane seen from above is the ellipse c + U cos t + V sin t, U and V the
// plane's axes at the radius, flattened: two conjugate semi-diameters. Its own axes lie at the
// t0 where the two turn perpendicular; when the normal points down its parameter runs the
// other way. False (nothing changed) when the plane stands upright and the ellipse is a line.
bool CircleToEllipse(std::vector<Tag>& tags, const ObjectCoordinates& plane, bool arc) {
  const double radius = Value(tags, 40);
  const Point3 x = plane.XAxis(), y = plane.YAxis();
  const double ux = radius * x.x, uy = radius * x.y, vx = radius * y.x, vy = radius * y.y;
  const double t0 = std::atan2(2 * (ux * vx + uy * vy), ux * ux + uy * uy - vx * vx - vy * vy) / 2;
  const double ax = ux * std::cos(t0) + vx * std::sin(t0);
  const double ay = uy * std::cos(t0) + vy * std::sin(t0);
  const double bx = -ux * std::sin(t0) + vx * std::cos(t0);
  const double by = -uy * std::sin(t0) + vy * std::cos(t0);
  const double major = std::hypot(ax, ay);
  const double ratio = std::hypot(bx, by) / major;
  if (!(major > 0) || !(ratio > 0) || !std::isfinite(ratio)) return false;
  // The circle's angle a is the ellipse's parameter a - t0, or t0 - a when it runs the other way.
  const bool reversed = plane.Normal().z < 0;
  double from = arc ? Value(tags, 50) * kPi / 180 : 0;
  double to = arc ? Value(tags, 51) * kPi / 180 : 2 * kPi;
  if (reversed) std::swap(from, to);
  const double start = reversed ? t0 - from : from - t0;
  const double sweep = reversed ? from - to : to - from;
  PointToWorld(tags, 10, plane);
  SetPoint(tags, 11, {ax, ay, 0});
  SetValue(tags, 40, std::min(ratio, 1.0));
  // Parameters in [0, 2 pi) as the file's ellipses give them; a whole circle from 0.
  SetValue(tags, 41, arc ? TurnedRadians(start) : 0);
  SetValue(tags, 42, arc ? TurnedRadians(start + sweep) : 2 * kPi);
  RemoveValue(tags, 50);
  RemoveValue(tags, 51);
  return true;
}

// A circle's centre; an arc's angles, whose sense turns when the plane is seen from below.
void ArcToWorld(std::vector<Tag>& tags, const ObjectCoordinates& plane, bool arc) {
  PointToWorld(tags, 10, plane);
  if (!arc) return;
  double start = plane.AngleToWorld(Value(tags, 50));
  double end = plane.AngleToWorld(Value(tags, 51));
  if (plane.ShowsMirrored()) std::swap(start, end);
  SetValue(tags, 50, Turned(start));
  SetValue(tags, 51, Turned(end));
}

// The elevation an entity of the plane holds once, at the world's height of the plane's point
// above its origin.
void ElevationToWorld(std::vector<Tag>& tags, int code, const ObjectCoordinates& plane) {
  SetValue(tags, code, plane.ToWorld({0, 0, Value(tags, code)}).z);
}

void LwPolylineToWorld(std::vector<Tag>& tags, const ObjectCoordinates& plane) {
  const double elevation = Value(tags, 38);
  for (std::size_t i = 0, end = DataEnd(tags); i < end; ++i) {
    if (tags[i].code == 10) {
      const bool has_y = i + 1 < end && tags[i + 1].code == 20;
      const Point3 world =
          plane.ToWorld({ValueOf(tags[i], 0), has_y ? ValueOf(tags[i + 1], 0) : 0, elevation});
      SetNumber(tags[i], world.x);
      if (has_y) SetNumber(tags[i + 1], world.y);
    } else if (tags[i].code == 42 && plane.ShowsMirrored()) {
      SetNumber(tags[i], -ValueOf(tags[i], 0));
    }
  }
  ElevationToWorld(tags, 38, plane);
}

void VertexToWorld(std::vector<Tag>& tags, const ObjectCoordinates& plane) {
  PointToWorld(tags, 10, plane);
  if (plane.ShowsMirrored() && HasPoint(tags, 42)) SetValue(tags, 42, -Value(tags, 42));
}

// A text seen from below reads mirrored: it keeps its letters' up and runs the other way from
// its alignment point, which covers the same place with letters as they read.
bool TextToWorld(std::vector<Tag>& tags, const ObjectCoordinates& plane) {
  const Point3 first = plane.ToWorld(PointOf(tags, 10));
  const Point3 second = plane.ToWorld(PointOf(tags, 11));
  const bool has_second = HasPoint(tags, 11);
  const double rotation = plane.AngleToWorld(Value(tags, 50));
  if (!plane.ShowsMirrored()) {
    SetPoint(tags, 10, first);
    if (has_second) SetPoint(tags, 11, second);
    SetValue(tags, 50, Turned(rotation));
    return false;
  }
  SetValue(tags, 50, Turned(rotation + 180));
  const int horizontal = static_cast<int>(Value(tags, 72));
  // A text stands at its second point once it has any alignment but the plain one (a vertical
  // one at 73, or at 74 for attributes).
  const bool at_second =
      has_second && (horizontal != 0 || Value(tags, 73) != 0 || Value(tags, 74) != 0);
  const Point3 anchor = at_second ? second : first;
  switch (horizontal) {
    case 0:  // left: now right, at the same point
    case 2:  // right: now left
      SetValue(tags, 72, horizontal == 0 ? 2 : 0);
      SetPoint(tags, 10, anchor);
      SetPoint(tags, 11, anchor);
      break;
    case 3:  // aligned and fit: from the second point to the first
    case 5:
      SetPoint(tags, 10, second);
      SetPoint(tags, 11, first);
      break;
    default:  // centred: the same point
      SetPoint(tags, 10, first);
      if (has_second) SetPoint(tags, 11, second);
      break;
  }
  return true;
}

// An MTEXT's point and direction are the world's already; a direction given as an angle is
// the plane's. Seen from below, it keeps its letters' up and its attachment's column turns.
bool MTextToWorld(std::vector<Tag>& tags, const ObjectCoordinates& plane) {
  double rotation = plane.AngleToWorld(Value(tags, 50));
  if (HasPoint(tags, 11)) {
    const Point3 direction = PointOf(tags, 11);
    rotation = std::atan2(direction.y, direction.x) * 180 / kPi;
    RemovePoint(tags, 11);
  }
  if (!plane.ShowsMirrored()) {
    SetValue(tags, 50, Turned(rotation));
    return false;
  }
  SetValue(tags, 50, Turned(rotation + 180));
  const int attachment = static_cast<int>(Value(tags, 71, 1));
  if (attachment >= 1 && attachment <= 9) {
    const int column = (attachment - 1) % 3;
    SetValue(tags, 71, attachment - column + (2 - column));
  }
  return true;
}

// An ellipse's axes are the world's, but its parameters run counter-clockwise about its
// normal: seen from below they run the other way, so the arc from s to e is the one from -e to
// -s.
void EllipseToWorld(std::vector<Tag>& tags, const ObjectCoordinates& plane) {
  if (!plane.ShowsMirrored()) return;
  const double start = Value(tags, 41);
  const double end = Value(tags, 42, 2 * kPi);
  SetValue(tags, 41, 2 * kPi - end);
  SetValue(tags, 42, 2 * kPi - start);
}

// An insert seen from below shows its block mirrored: a negative x scale at the turned angle.
void InsertToWorld(std::vector<Tag>& tags, const ObjectCoordinates& plane) {
  PointToWorld(tags, 10, plane);
  const double rotation = plane.AngleToWorld(Value(tags, 50));
  if (!plane.ShowsMirrored()) {
    SetValue(tags, 50, Turned(rotation));
    return;
  }
  SetValue(tags, 50, Turned(rotation + 180));
  SetValue(tags, 41, -Value(tags, 41, 1));
  SetValue(tags, 43, -Value(tags, 43, 1));
  if (HasPoint(tags, 44)) SetValue(tags, 44, -Value(tags, 44));
}

}  // namespace

ObjectCoordinates::ObjectCoordinates(Point3 normal) {
  const double length = LengthOf(normal);
  if (!(length > 0) || !std::isfinite(length)) return;
  normal_ = Scaled(normal, 1 / length);
  if (std::fabs(normal_.x) <= kParallel && std::fabs(normal_.y) <= kParallel) {
    // Seen from above it is the world's; seen from below exactly its mirror.
    kind_ = normal_.z > 0 ? Kind::kWorld : Kind::kMirror;
    normal_ = {0, 0, normal_.z > 0 ? 1.0 : -1.0};
    if (kind_ == Kind::kMirror) x_axis_ = {-1, 0, 0};
    return;
  }
  kind_ = Kind::kTilted;
  const Point3 helper = std::fabs(normal_.x) < kNearZ && std::fabs(normal_.y) < kNearZ
                            ? Point3{0, 1, 0}
                            : Point3{0, 0, 1};
  x_axis_ = Cross(helper, normal_);
  x_axis_ = Scaled(x_axis_, 1 / LengthOf(x_axis_));
  y_axis_ = Cross(normal_, x_axis_);
  y_axis_ = Scaled(y_axis_, 1 / LengthOf(y_axis_));
}

Point3 ObjectCoordinates::ToWorld(const Point3& p) const {
  switch (kind_) {
    case Kind::kWorld:
      return p;
    case Kind::kMirror:
      return {-p.x + 0.0, p.y, -p.z + 0.0};
    case Kind::kTilted:
      break;
  }
  return {p.x * x_axis_.x + p.y * y_axis_.x + p.z * normal_.x,
          p.x * x_axis_.y + p.y * y_axis_.y + p.z * normal_.y,
          p.x * x_axis_.z + p.y * y_axis_.z + p.z * normal_.z};
}

double ObjectCoordinates::AngleToWorld(double degrees) const {
  switch (kind_) {
    case Kind::kWorld:
      return degrees;
    case Kind::kMirror:
      return 180 - degrees;
    case Kind::kTilted:
      break;
  }
  const double radians = degrees * kPi / 180;
  const Point3 direction = ToWorld({std::cos(radians), std::sin(radians), 0});
  return std::atan2(direction.y, direction.x) * 180 / kPi;
}

ObjectCoordinates PlaneOf(std::span<const Tag> tags) {
  Point3 normal{0, 0, 1};
  bool found = false;
  for (const Tag& tag : tags) {
    if (tag.code == 1001) break;
    double* part = tag.code == 210   ? &normal.x
                   : tag.code == 220 ? &normal.y
                   : tag.code == 230 ? &normal.z
                                     : nullptr;
    if (part == nullptr || found) continue;
    *part = ValueOf(tag, *part);
    if (tag.code == 230) found = true;  // a second extrusion (a hatch's seed data) is not it
  }
  return ObjectCoordinates(normal);
}

bool FollowsExtrusion(std::string_view type, std::span<const Tag> tags) {
  return type == "LINE" || type == "POINT" || LiesInPlane(type, tags);
}

bool LiesInPlane(std::string_view type, std::span<const Tag> tags) {
  if (type == "POLYLINE") {
    // 3D polylines and meshes give world coordinates.
    for (const Tag& tag : tags) {
      if (tag.code == 70) return (static_cast<long>(ValueOf(tag, 0)) & (8 | 16 | 64)) == 0;
    }
    return true;
  }
  for (std::string_view planar :
       {"CIRCLE", "ARC", "TEXT", "ATTDEF", "ATTRIB", "MTEXT", "INSERT", "MINSERT", "LWPOLYLINE",
        "SOLID", "TRACE", "HATCH", "DIMENSION", "ELLIPSE", "ACAD_TABLE"}) {
    if (type == planar) return true;
  }
  return type == "VERTEX";
}

WorldTags TagsInWorld(std::string_view type, std::span<const Tag> tags,
                      const ObjectCoordinates& plane) {
  WorldTags world;
  world.tags.assign(tags.begin(), tags.end());
  world.type = type;
  std::vector<Tag>& t = world.tags;
  if (plane.IsWorld()) return world;
  ThicknessToWorld(t, plane, world);
  world.projected = plane.IsTilted() && LiesInPlane(type, tags);
  if ((type == "CIRCLE" || type == "ARC") && plane.IsTilted() &&
      CircleToEllipse(t, plane, type == "ARC")) {
    world.type = "ELLIPSE";
    world.projected = false;
    RemoveValue(t, 39);  // the drawing's ellipse holds none
  } else if (type == "CIRCLE" || type == "ARC") {
    ArcToWorld(t, plane, type == "ARC");
  } else if (type == "TEXT" || type == "ATTDEF" || type == "ATTRIB") {
    world.letters_unmirrored = TextToWorld(t, plane);
  } else if (type == "MTEXT") {
    world.letters_unmirrored = MTextToWorld(t, plane);
  } else if (type == "ELLIPSE") {
    EllipseToWorld(t, plane);
  } else if (type == "INSERT" || type == "MINSERT") {
    InsertToWorld(t, plane);
  } else if (type == "LWPOLYLINE") {
    LwPolylineToWorld(t, plane);
  } else if (type == "POLYLINE") {
    ElevationToWorld(t, 30, plane);
  } else if (type == "VERTEX") {
    VertexToWorld(t, plane);
  } else if (type == "SOLID" || type == "TRACE") {
    for (int corner : {10, 11, 12, 13})
      PointToWorld(t, corner, plane);
  } else if (type == "DIMENSION") {
    PointToWorld(t, 11, plane);  // the text's place; the definition points are the world's
    PointToWorld(t, 12, plane);
  } else if (type == "ACAD_TABLE") {
    // Its own subclass reuses the insert's codes for scales and angles: only its point moves.
    PointToWorld(t, 10, plane);
    return world;
  } else if (type == "HATCH") {
    if (HasPoint(t, 52)) SetValue(t, 52, Turned(plane.AngleToWorld(Value(t, 52))));
    return world;
  }
  RemoveExtrusion(t);
  return world;
}

InsertPose UnitInsertInWorld(const ObjectCoordinates& plane) {
  InsertPose pose;
  pose.rotation = Turned(plane.AngleToWorld(0));
  if (plane.ShowsMirrored()) {
    pose.rotation = Turned(pose.rotation + 180);
    pose.x_scale = -1;
    pose.z_scale = -1;
  }
  return pose;
}

void PointsToWorld(std::vector<double>& xyz, const ObjectCoordinates& plane) {
  if (plane.IsWorld()) return;
  for (std::size_t i = 0; i + 2 < xyz.size(); i += 3) {
    const Point3 world = plane.ToWorld({xyz[i], xyz[i + 1], xyz[i + 2]});
    xyz[i] = world.x;
    xyz[i + 1] = world.y;
    xyz[i + 2] = world.z;
  }
}

}  // namespace qnxml::dxf
