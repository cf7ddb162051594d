/*
 * Constructs the drafting entities and describes their members to late-bound callers. Each
 * constructor passes its class description and type code down to the base, together with the
 * document's defaults. Each Klass builds its description once, on first use, and binds member
 * names to fields along with the limits their values must meet. Solid and Trace share one set of
 * members, as do Xline and Ray, so within each pair only the class name and type code differ.
 */
#include "drawing/drafting_entities.h"

#include "drawing/entity_defaults.h"
#include "drawing/members.h"

namespace drawing {

using automation::DispatchClass;
using automation::MemberListBuilder;

namespace {

// A template because each class has a builder of its own type; the fields themselves are in
// FilledQuad, so their pointers fit any class derived from it.
template <class T>
void AddQuadMembers(MemberListBuilder<T>& builder) {
  // Corner3 lies opposite Corner2, not after it. The default corners 0,0 then 1,0 then 0,1 then
  // 1,1 form a square when walked 1, 2, 4, 3; walked in number order the outline would cross
  // itself.
  AddPoint(builder, u"Corner1", &FilledQuad::corner1);
  AddPoint(builder, u"Corner2", &FilledQuad::corner2);
  AddPoint(builder, u"Corner3", &FilledQuad::corner3);
  AddPoint(builder, u"Corner4", &FilledQuad::corner4);
  AddDouble(builder, u"Thickness", &FilledQuad::thickness);
}

template <class T>
void AddInfiniteLineMembers(MemberListBuilder<T>& builder) {
  AddPoint(builder, u"BasePoint", &InfiniteLine::base_point);
  AddPoint(builder, u"Direction", &InfiniteLine::direction);
}

}  // namespace

// Klass is static, so it can be called here before any part of the object exists.
MText::MText(const EntityDefaults& defaults)
    : TextStyledEntity(Klass(), EntityType::kMText, defaults) {}

const DispatchClass& MText::Klass() {
  static const DispatchClass klass(
      DescribeEntity<MText>(u"qnMText", [](MemberListBuilder<MText>& builder) {
        AddPoint(builder, u"InsertionPoint", &MText::insertion_point);
        AddString(builder, u"TextString", &MText::text_string);
        AddDouble(builder, u"Height", &MText::height, DoubleRule::kPositive);
        // Zero has to be accepted because it turns wrapping off; the height has no such special
        // value and must be positive.
        AddDouble(builder, u"Width", &MText::width, DoubleRule::kNonNegative);
        AddEnum(builder, u"AttachmentPoint", &MText::attachment);
        AddDouble(builder, u"LineSpacingFactor", &MText::line_spacing_factor,
                  DoubleRule::kPositive);
        AddDouble(builder, u"Rotation", &MText::rotation);
        AddTextStyleMembers(builder);
      }));
  return klass;
}

Spline::Spline(const EntityDefaults& defaults) : Entity(Klass(), EntityType::kSpline, defaults) {}

const DispatchClass& Spline::Klass() {
  static const DispatchClass klass(
      DescribeEntity<Spline>(u"qnSpline", [](MemberListBuilder<Spline>& builder) {
        // Flags add up: a closed planar spline has 1 + 8 = 9. The limit 2047 is eleven bits all
        // set, so bits beyond the documented ones are accepted too.
        AddInteger(builder, u"Flags", &Spline::flags, 0, 2047);
        AddInteger(builder, u"Degree", &Spline::degree, 1, 25);
        AddVertexList(builder, u"ControlPoints", &Spline::control_points);
        // A B-spline has as many knots as control points plus degree plus 1: 4 points of degree 3
        // go with 8 knots. The point list then has 12 numbers, three for each point.
        AddDoubles(builder, u"Knots", &Spline::knots);
        AddDoubles(builder, u"Weights", &Spline::weights);
        AddVertexList(builder, u"FitPoints", &Spline::fit_points);
        AddPoint(builder, u"StartTangent", &Spline::start_tangent);
        AddPoint(builder, u"EndTangent", &Spline::end_tangent);
      }));
  return klass;
}

// The derived class supplies the description and type code, which is how one set of fields serves
// two kinds of entity.
FilledQuad::FilledQuad(const DispatchClass& klass, EntityType type, const EntityDefaults& defaults)
    : Entity(klass, type, defaults) {}

Solid::Solid(const EntityDefaults& defaults) : FilledQuad(Klass(), EntityType::kSolid, defaults) {}

const DispatchClass& Solid::Klass() {
  static const DispatchClass klass(DescribeEntity<Solid>(
      u"qnSolid", [](MemberListBuilder<Solid>& builder) { AddQuadMembers(builder); }));
  return klass;
}

Trace::Trace(const EntityDefaults& defaults) : FilledQuad(Klass(), EntityType::kTrace, defaults) {}

const DispatchClass& Trace::Klass() {
  static const DispatchClass klass(DescribeEntity<Trace>(
      u"qnTrace", [](MemberListBuilder<Trace>& builder) { AddQuadMembers(builder); }));
  return klass;
}

Leader::Leader(const EntityDefaults& defaults)
    : DimStyledEntity(Klass(), EntityType::kLeader, defaults) {}

const DispatchClass& Leader::Klass() {
  static const DispatchClass klass(
      DescribeEntity<Leader>(u"qnLeader", [](MemberListBuilder<Leader>& builder) {
        AddVertexList(builder, u"Vertices", &Leader::vertices);
        AddBoolean(builder, u"ArrowHead", &Leader::arrow_head);
        // A number rather than a Boolean, limited to the two path kinds: 0 for straight segments
        // and 1 for a spline.
        AddInteger(builder, u"PathType", &Leader::path_type, 0, 1);
        AddDimStyleMembers(builder);
      }));
  return klass;
}

// Base point and direction start from the class's initializers, so a new xline or ray already runs
// along the x axis.
InfiniteLine::InfiniteLine(const DispatchClass& klass, EntityType type,
                           const EntityDefaults& defaults)
    : Entity(klass, type, defaults) {}

Xline::Xline(const EntityDefaults& defaults)
    : InfiniteLine(Klass(), EntityType::kXline, defaults) {}

const DispatchClass& Xline::Klass() {
  static const DispatchClass klass(DescribeEntity<Xline>(
      u"qnXline", [](MemberListBuilder<Xline>& builder) { AddInfiniteLineMembers(builder); }));
  return klass;
}

Ray::Ray(const EntityDefaults& defaults) : InfiniteLine(Klass(), EntityType::kRay, defaults) {}

const DispatchClass& Ray::Klass() {
  static const DispatchClass klass(DescribeEntity<Ray>(
      u"qnRay", [](MemberListBuilder<Ray>& builder) { AddInfiniteLineMembers(builder); }));
  return klass;
}

}  // namespace drawing
