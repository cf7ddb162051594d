/*
 * Keeps a hatch as two sequences side by side, closed boundary polylines and their combine values,
 * and offers both to automation callers. AddPath appends one item to each, and SetCombineList
 * overwrites values in place without changing their number. The script members convert their
 * Variants and then call these same two methods, so a combine value from a script meets the same
 * check as one from C++.
 */
#include "drawing/hatch.h"

#include "drawing/document.h"
#include "drawing/entity_defaults.h"
#include "drawing/errors.h"
#include "drawing/members.h"

namespace drawing {

using automation::Args;
using automation::Intrinsic;
using automation::Variant;

namespace {

// Compares exactly, without rounding: 1.5 raises, and so does NaN, which differs from all three
// numbers.
double CheckedCombine(double value) {
  if (value != 0 && value != 1 && value != 2) {
    RaiseInvalidArgument(automation::StringFromDouble(value) +
                         u" is no combine value: 0 union, 1 subtract, 2 intersect");
  }
  return value;
}

}  // namespace

Polyhatch::Polyhatch(const EntityDefaults& defaults)
    : Entity(Klass(), EntityType::kPolyhatch, defaults), paths_(defaults.link, nullptr) {}

const automation::DispatchClass& Polyhatch::Klass() {
  static const automation::DispatchClass klass([] {
    automation::MemberListBuilder<Polyhatch> builder;
    AddEntityMembers(builder);
    builder.GetPut(
        u"CombineList", Intrinsic(automation::VT_VARIANT),
        [](Polyhatch& self) { return VariantFromDoubles(self.combines_); },
        [](Polyhatch& self, const Variant& value) {
          self.SetCombineList(DoublesFromVariant(value));
        });
    AddString(builder, u"PatternName", &Polyhatch::pattern_name);
    AddDouble(builder, u"PatternScale", &Polyhatch::pattern_scale, DoubleRule::kPositive);
    AddDouble(builder, u"PatternAngle", &Polyhatch::pattern_angle);
    AddEntityListMembers(
        builder, [](Polyhatch& self) -> EntityList& { return self.paths_; }, false);
    builder.Method(u"addpolypath", Intrinsic(automation::VT_VOID), 2, 2,
                   [](Polyhatch& self, const Args& args) {
                     const double combine = FiniteDoubleFromVariant(args[0]);
                     self.AddPath(combine, VerticesFromVariant(args[1]));
                     return Variant();
                   });
    builder.WithParams({u"vCombine", u"vVertices"});
    return DescribeClass(u"qnPolyhatch", builder.Build());
  }());
  return klass;
}

Polyline& Polyhatch::AddPath(double combine, std::vector<double> vertices) {
  // Checked before anything is built, so a refused value leaves both the paths and the combine
  // values as they were.
  CheckedCombine(combine);
  // The path starts from the document's current defaults, not from the properties of this hatch.
  auto path = automation::MakeObject<Polyline>(DocumentOf(Link()).Defaults());
  path->vertices = std::move(vertices);
  path->closed = true;
  paths_.Add(*path);
  combines_.push_back(combine);
  return *path;
}

void Polyhatch::SetCombineList(std::span<const double> values) {
  // A full checking pass runs before the first write, so a bad value late in the list cannot leave
  // it half changed. With two paths, {1} changes just the first, {0, 1, 2} sets both and drops the
  // 2, and {0, 1, 5} raises although the 5 has no path.
  for (double value : values)
    CheckedCombine(value);
  for (std::size_t i = 0; i < values.size() && i < combines_.size(); ++i) {
    combines_[i] = values[i];
  }
}

}  // namespace drawing
