// The kinds beside the first sixteen through late binding: what their members take and refuse,
// and lists that may be empty.
#include <string>
#include <vector>

#include "drawing_fixture.h"

namespace drawing_test {
namespace {

// These are the numbers NewEntity passes to CreateInstance to choose the kind. They have to match
// the component's own numbering, because the tests below don't check which kind of object came
// back.
constexpr std::int32_t kPolyline = 2;
constexpr std::int32_t kMText = 18;
constexpr std::int32_t kSpline = 19;
constexpr std::int32_t kSolid = 20;
constexpr std::int32_t kLeader = 22;
constexpr std::int32_t kXline = 23;

using DraftingTest = DrawingTest;

// Each row puts one value into an entity of its own, so no row sees what an earlier one stored. In
// this table error 13 answers a value of the wrong shape, such as a text for Knots or a table for
// Bulges. Error 5 answers a value of the right shape that is out of range, has the wrong length or
// names no style.
TEST_F(DraftingTest, MembersTakeTheirValuesAndRefuseWhatTheyCannotHold) {
  struct Case {
    std::int32_t type_code;
    const char16_t* member;
    Variant value;
    int error;                 // 0: taken
    // Refused rows leave this null; the loop then compares with the value read beforehand instead.
    const char16_t* readback;  // as Describe gives it, when taken
  };
  // Neighbouring rows mark the limits: AttachmentPoint takes 9 and refuses 0 and 10, and Degree
  // refuses 0 and 26. Six numbers make two control points, while four break the groups of three. A
  // corner given as 1,2 reads back with a third coordinate of 0.
  const Case cases[] = {
      {kMText, u"TextString", Text(u"{\\H2;big}\\Psmall"), 0, u"String:{\\H2;big}\\Psmall"},
      {kMText, u"AttachmentPoint", Text(u"qnAttachMiddleCenter"), 0, u"Long:5"},
      {kMText, u"AttachmentPoint", Long(9), 0, u"Long:9"},
      {kMText, u"AttachmentPoint", Long(0), 5, nullptr},
      {kMText, u"AttachmentPoint", Long(10), 5, nullptr},
      {kMText, u"Height", Variant::Double(0), 5, nullptr},
      {kMText, u"Width", Variant::Double(-1), 5, nullptr},
      {kMText, u"Width", Text(u"0"), 0, u"Double:0"},
      {kMText, u"LineSpacingFactor", Variant::Double(0), 5, nullptr},
      {kMText, u"TextStyleName", Text(u"Nope"), 5, nullptr},
      {kSpline, u"Degree", Text(u"2"), 0, u"Integer:2"},
      {kSpline, u"Degree", Long(0), 5, nullptr},
      {kSpline, u"Degree", Long(26), 5, nullptr},
      {kSpline, u"Flags", Long(2048), 5, nullptr},
      {kSpline, u"ControlPoints", List({1, 2, 3, 4, 5, 6}), 0, u"Double():[1,2,3,4,5,6]"},
      {kSpline, u"ControlPoints", List({1, 2, 3, 4}), 5, nullptr},
      {kSpline, u"Knots", List({0, 0, 1, 1}), 0, u"Double():[0,0,1,1]"},
      {kSpline, u"Knots", Text(u"0,1"), 13, nullptr},
      {kSpline, u"Weights", Variant(), 0, u"Double():{}"},
      {kSolid, u"Corner3", List({1, 2}), 0, u"Double():[1,2,0]"},
      {kLeader, u"ArrowHead", Text(u"False"), 0, u"Boolean:False"},
      {kLeader, u"DimStyleName", Text(u"Nope"), 5, nullptr},
      {kLeader, u"Vertices", List({1, 2}), 5, nullptr},
      {kXline, u"Direction", List({0, 1, 0}), 0, u"Double():[0,1,0]"},
      {kPolyline, u"Bulges", List({0.5, -1}), 0, u"Double():[0.5,-1]"},
      {kPolyline, u"Bulges", Rows({{1, 2}}), 13, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.member) + " of kind " + std::to_string(c.type_code));
    const Variant entity = NewEntity(c.type_code);
    // Read ahead of the put, since a refused put has to leave this very value behind.
    const Variant before = Get(entity, c.member);
    EXPECT_EQ(ErrorOf([&] { Put(entity, c.member, c.value); }), c.error);
    if (c.error) {
      EXPECT_EQ(Describe(Get(entity, c.member)), Describe(before))
          << "a refused put changes nothing";
    } else {
      EXPECT_EQ(Describe(Get(entity, c.member)), c.readback);
    }
  }
}

// A drawing file carries no list without elements: an empty list reads as a table without
// rows, which the file carries and a put takes back as the empty list.
TEST_F(DraftingTest, AnEmptyListIsATableWithoutRowsAndAPutTakesItBack) {
  const Variant spline = NewEntity(kSpline);
  // All four members are put on the same spline, so they must also accept one another's leftovers.
  for (const char16_t* member : {u"ControlPoints", u"Knots", u"Weights", u"FitPoints"}) {
    SCOPED_TRACE(Utf8(member));
    const Variant empty = Get(spline, member);
    ASSERT_TRUE(empty.IsArray());
    EXPECT_EQ(empty.AsArray()->Dims(), 2);
    EXPECT_EQ(empty.AsArray()->Count(1), 0u);
    // Filling the list first gives the next put something to empty. Three zeros suit all four
    // members: one point, or three knots or weights.
    Put(spline, member, List({0, 0, 0}));
    EXPECT_EQ(Describe(Get(spline, member)), u"Double():[0,0,0]");
    Put(spline, member, empty);
    EXPECT_EQ(Get(spline, member).AsArray()->Dims(), 2) << "empty again";
    // The list is filled again so that the empty Variant, too, has to clear it rather than find it
    // empty.
    Put(spline, member, List({0, 0, 0}));
    Put(spline, member, Variant());
    EXPECT_EQ(Get(spline, member).AsArray()->Dims(), 2) << "the loader's empty table";
  }
  const Variant polyline = NewEntity(kPolyline);
  EXPECT_EQ(Get(polyline, u"Bulges").AsArray()->Dims(), 2);
  // An entity that is in no collection yet already has its styles, so reading them needs no put
  // beforehand.
  EXPECT_EQ(Get(NewEntity(kMText), u"TextStyleName").AsString(), u"STANDARD");
  EXPECT_EQ(NameOf(Get(NewEntity(kLeader), u"DimStyle")), u"STANDARD");
}

}  // namespace
}  // namespace drawing_test
