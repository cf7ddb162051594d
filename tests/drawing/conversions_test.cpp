// What puts accept: the texts, numbers and lists that callers and the loader hand over, the
// errors for what does not convert, and colors with their text form.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "drawing_fixture.h"

namespace drawing_test {
namespace {

// Each row is run against a newly created entity of type_code: value is put into member, then the
// member is read back. A row that fails leaves expected empty, because the test compares with the
// text the member had before the put.
struct PutCase {
  std::int32_t type_code;
  std::u16string member;
  Variant value;
  std::u16string expected;  // Describe() of the value read back, when the put succeeds
  // Zero stands for no error, so rows that succeed leave it out.
  std::int32_t error = 0;   // the error number, when it fails
};

// A table of one row holding the given elements.
Variant OneRow(std::vector<Variant> elements) {
  // The elements keep their own Variant types, so a single row can mix a Double, a text and a
  // Long. The result is an array whose one element is an array, not a two-dimensional array.
  std::vector<Variant> rows;
  rows.push_back(automation::MakeVariantArray(std::move(elements)));
  return automation::MakeVariantArray(std::move(rows));
}

// The error tells how far a value got. 13 means it does not convert to the member's type, 6 that
// the number does not fit, and 5 that it converts but the member refuses it. Brightness shows the
// last two: "60" is kept as an Integer, "101" fits an Integer but gives 5, and "40000" is beyond
// the 16-bit maximum of 32767 and gives 6.
std::vector<PutCase> PutCases() {
  // Radius refuses infinity with 6 for either sign, and as the text "inf" too. Thickness accepts a
  // written infinity but still refuses "1e999" with 6, so a text that overflows is not turned into
  // infinity.
  const double infinity = std::numeric_limits<double>::infinity();
  // Points and vertex lists follow different rules on length. StartPoint fills a missing third
  // coordinate with 0, so {1, 2} reads back as [1,2,0], and refuses four numbers with 5. A row of
  // Vertices must have exactly three numbers: {1, 2} gives 5 there. A wrong nesting depth gives 13
  // in both directions.
  return {
      {5, u"Radius", Text(u"2.5"), u"Double:2.5"},
      {5, u"Radius", Text(u" 1E3 "), u"Double:1000"},
      {5, u"Radius", Long(4), u"Double:4"},
      {5, u"Radius", Variant::Double(0.5), u"Double:0.5"},
      {5, u"Radius", Variant::Double(-infinity), {}, 6},
      {5, u"Radius", Text(u"abc"), {}, 13},
      {5, u"Radius", Text(u"1,5"), {}, 13},
      {5, u"Radius", Text(u""), {}, 13},
      {5, u"Radius", Text(u"-1"), {}, 5},
      {5, u"Radius", Variant::Double(infinity), {}, 6},
      {5, u"Radius", Variant::Double(std::nan("")), {}, 6},
      {5, u"Radius", Text(u"1e999"), {}, 6},
      {5, u"Radius", Text(u"inf"), {}, 6},
      // A member of any value holds numbers that are not finite, from their texts too.
      {5, u"Thickness", Text(u"inf"), u"Double:inf"},
      {5, u"Thickness", Text(u"-inf"), u"Double:-inf"},
      {5, u"Thickness", Variant::Double(std::nan("")), u"Double:nan"},
      {5, u"Thickness", Text(u"nan"), u"Double:nan"},
      {5, u"Thickness", Text(u"1e999"), {}, 6},
      {5, u"Radius", List({1}), {}, 13},
      {3, u"Visible", Text(u"False"), u"Boolean:False"},
      {3, u"Visible", Text(u"true"), u"Boolean:True"},
      {3, u"Visible", Text(u"0"), u"Boolean:False"},
      {3, u"Visible", Text(u"-1"), u"Boolean:True"},
      {3, u"Visible", Text(u"maybe"), {}, 13},
      {9, u"Brightness", Text(u"60"), u"Integer:60"},
      {9, u"Brightness", Text(u"101"), {}, 5},
      {9, u"Brightness", Text(u"40000"), {}, 6},
      {3, u"Label", Long(7), u"String:7"},
      {3, u"Label", Text(u"a,b]"), u"String:a,b]"},
      {3, u"LineWeight", Text(u"50"), u"Long:50"},
      {3, u"LineWeight", Long(-3), u"Long:-3"},
      {3, u"LineWeight", Text(u"qnLnWtByBlock"), u"Long:-2"},
      {3, u"LineWeight", Text(u"3"), {}, 5},
      {3, u"LineWeight", Text(u"thick"), {}, 13},
      {3, u"LineWeight", Text(u"-1"), u"Long:-1"},
      {3, u"LineWeight", Text(u"-0"), u"Long:0"},
      {3, u"LineWeight", Text(u"0000000025"), u"Long:25"},
      {3, u"LineWeight", Text(u" 50 "), u"Long:50"},
      {3, u"LineWeight", Text(u"50.0"), u"Long:50"},
      {3, u"LineWeight", Text(u"qnlnwt050"), u"Long:50"},
      {3, u"LineWeight", Text(u"-"), {}, 13},
      {3, u"LineWeight", Text(u"999999999"), {}, 5},
      {3, u"LineWeight", Variant::Double(25), u"Long:25"},
      {6, u"Alignment", Text(u"4"), u"Long:4"},
      {3, u"StartPoint", List({1, 2}), u"Double():[1,2,0]"},
      {3, u"StartPoint", List({1.5, 2, -3}), u"Double():[1.5,2,-3]"},
      {3, u"StartPoint", automation::MakeDoubleArray({4, 5, 6}), u"Double():[4,5,6]"},
      {3, u"StartPoint", automation::MakeVariantArray({Text(u"7"), Long(8)}), u"Double():[7,8,0]"},
      {3, u"StartPoint", List({1, 2, 3, 4}), {}, 5},
      {3, u"StartPoint", Text(u"1,2,3"), {}, 13},
      {3, u"StartPoint", automation::MakeVariantArray({Text(u"x"), Long(8)}), {}, 13},
      {3, u"StartPoint", Rows({{1, 2, 3}}), {}, 13},
      {2, u"vertexlist", List({1, 2, 3, 4, 5, 6}), u"Double():[1,2,3,4,5,6]"},
      {2, u"vertexlist", List({1, 2}), {}, 5},
      {14, u"Vertices", Rows({{1, 2, 3}, {4, 5, 6}}), u"Double():{[1,2,3][4,5,6]}"},
      {14, u"Vertices", Variant(), u"Double():{}"},
      {14, u"Vertices", Rows({{1, 2, 3}, {4, 5}}), {}, 5},
      {14, u"Vertices", Rows({{1, 2}}), {}, 5},
      {14, u"Vertices", List({1, 2, 3}), {}, 13},
      // Rows whose elements are not all Doubles are converted element by element.
      {14, u"Vertices", OneRow({Variant::Double(1), Text(u"2.5"), Long(3)}),
       u"Double():{[1,2.5,3]}"},
      {14, u"Vertices", OneRow({Variant::Double(1), Variant::Double(infinity), Long(3)}), {}, 6},
      {14, u"Vertices", OneRow({Variant::Double(1), Text(u"x"), Long(3)}), {}, 13},
      {11, u"Matrix", Rows({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}), {}, 5},
      {11, u"DimensionType", Text(u"6"), u"Long:6"},
      {11, u"DimensionType", Text(u"5"), {}, 5},
  };
}

class PutTest : public DrawingTest {};

TEST_F(PutTest, PutsConvertWhatTheyAreHandedOrRefuseItAndKeepTheValue) {
  for (const PutCase& c : PutCases()) {
    // The trace names the member and the value, since a bare line number would not tell which row
    // of the table failed.
    SCOPED_TRACE(Utf8(c.member + u" <- " + Describe(c.value)));
    const Variant entity = NewEntity(c.type_code);
    // This must be read before the put: it is the only record of the value that a refused put has
    // to leave in place.
    const std::u16string before = Describe(Get(entity, c.member));
    const std::int32_t error = ErrorOf([&] { Put(entity, c.member, c.value); });
    EXPECT_EQ(error, c.error);
    // A put that raised the right error but had already changed the member would fail here. For
    // Radius <- "abc", error 13 is not enough; Radius must also read as it did before.
    EXPECT_EQ(Describe(Get(entity, c.member)), c.error ? before : c.expected);
  }
}

TEST_F(PutTest, AListOfListsComesBackAsTheTwoDimensionalArrayItStandsFor) {
  const Variant dimension = NewEntity(11);
  // The value is a list of four lists, and the checks below show it stored as one 4 by 4 array.
  // The size matters: PutCases has a 3 by 3 Matrix refused with 5.
  Put(dimension, u"Matrix", Rows({{1, 0, 0, 5}, {0, 1, 0, -2}, {0, 0, 1, 0}, {0, 0, 0, 1}}));
  const Variant matrix = Get(dimension, u"Matrix");
  // A fatal check, because the next line dereferences the array.
  ASSERT_TRUE(matrix.IsArray());
  const automation::SafeArray& array = *matrix.AsArray();
  EXPECT_EQ(array.ElementType(), automation::VT_R8);
  // Also fatal, since the calls below ask for a second dimension and pass two indexes.
  ASSERT_EQ(array.Dims(), 2);
  EXPECT_EQ(array.Count(1), 4u);
  EXPECT_EQ(array.Count(2), 4u);
  // Dimensions are numbered from 1, but the indexes within them start at 0 here.
  EXPECT_EQ(array.LBound(1), 0);
  EXPECT_EQ(array.Get({0, 3}).AsDouble(), 5);  // row 0, column 3
  EXPECT_EQ(array.Get({1, 3}).AsDouble(), -2);

  // What the get gives, put back, is kept as it is.
  Put(dimension, u"Matrix", matrix);
  EXPECT_EQ(Describe(Get(dimension, u"Matrix")), Describe(matrix));
  // Each pair is an element count and a lower bound: one row with index 5, and three columns with
  // indexes -1 to 1.
  Variant based = automation::MakeArray(automation::VT_I4, {{1, 5}, {3, -1}});
  // Column 0 is the middle one of -1, 0 and 1, so the 9 has to end up second in its row.
  based.AsArray()->Put({5, 0}, Long(9));
  const Variant polyface = NewEntity(14);
  Put(polyface, u"Vertices", based);
  // Vertices accepts any whole array of the right shape here: the Longs become Doubles, the odd
  // lower bounds do not shift the numbers, and the two elements left unset read as 0.
  EXPECT_EQ(Describe(Get(polyface, u"Vertices")), u"Double():{[0,9,0]}");
}

// The canonical text is what StringValue must give back after the put, whatever spelling went in.
struct ColorCase {
  std::u16string text;
  std::u16string canonical;  // empty: not a color
};

// A color is a name, a single number from 1 to 255 or three components. The rows sit on the edges:
// "0" and "256" are refused while "0,0,0" is accepted. Spaces around a part are dropped, as in " 1
// , 2 , 3 ", but the one inside "By Layer" is not.
const std::vector<ColorCase> kColorCases = {
    {u"ByLayer", u"ByLayer"},
    {u"bylayer", u"ByLayer"},
    {u" BYBLOCK ", u"ByBlock"},
    {u"7", u"7"},
    {u"007", u"7"},
    {u"255", u"255"},
    {u"255,0,0", u"255,0,0"},
    {u" 1 , 2 , 3 ", u"1,2,3"},
    {u"0,0,0", u"0,0,0"},
    {u"", u""},
    {u"0", u""},
    {u"256", u""},
    {u"-1", u""},
    {u"1.5", u""},
    {u"1,2", u""},
    {u"1,2,3,4", u""},
    {u"300,0,0", u""},
    {u"1,,3", u""},
    {u"red", u""},
    {u"[1,2,3]", u""},
    {u"By Layer", u""},
};

class ColorTest : public DrawingTest {};

TEST_F(ColorTest, TextsRoundTripThroughStringValueAndBadTextsChangeNothing) {
  // All rows write through this one color object, so each starts from what the row before it left
  // unless the value is reset.
  const Variant color = Get(NewEntity(3), u"PenColor");
  for (const ColorCase& c : kColorCases) {
    SCOPED_TRACE(Utf8(u"\"" + c.text + u"\""));
    // No row uses 9, so reading 9 after a refused text proves that the put changed nothing and
    // that no earlier row's color is being seen.
    Put(color, u"StringValue", Text(u"9"));
    const std::int32_t error = ErrorOf([&] { Put(color, u"StringValue", Text(c.text)); });
    if (c.canonical.empty()) {
      EXPECT_EQ(error, 13);
      EXPECT_EQ(StringOf(Get(color, u"stringvalue")), u"9");
      continue;
    }
    EXPECT_EQ(error, 0);
    EXPECT_EQ(StringOf(Get(color, u"stringvalue")), c.canonical);
    // The canonical form must be accepted as input and be stable, so that putting a color's own
    // text back does not alter it.
    Put(color, u"StringValue", Get(color, u"StringValue"));
    EXPECT_EQ(StringOf(Get(color, u"StringValue")), c.canonical) << "the text reads back";
  }
}

TEST_F(ColorTest, APutOfStringValueChangesTheMemberInPlace) {
  const Variant line = NewEntity(3);
  // The put goes to the object that the get returned, and the next line fetches PenColor from the
  // line again to see the change there.
  Put(Get(line, u"PenColor"), u"StringValue", Text(u"10,20,30"));
  EXPECT_EQ(StringOf(Get(Get(line, u"PenColor"), u"StringValue")), u"10,20,30");
  // Both gets must give the same object. If each made a new one, a put through a held color would
  // not reach the line.
  EXPECT_EQ(Obj(Get(line, u"PenColor")), Obj(Get(line, u"PenColor")));
  EXPECT_EQ(StringOf(Get(line, u"PenColor")), u"10,20,30") << "StringValue is the default member";
}

TEST_F(ColorTest, AnAssignableColorTakesATextOrAnotherColorByValue) {
  const Variant line = NewEntity(3);
  const Variant circle = NewEntity(5);
  Put(line, u"PenColor", Text(u"ByBlock"));
  EXPECT_EQ(StringOf(Get(line, u"PenColor")), u"ByBlock");
  Put(circle, u"PenColor", Text(u"4"));
  // Here the value is a color object, not a text. The line takes over its value 4 and keeps its
  // own color object.
  Put(line, u"PenColor", Get(circle, u"PenColor"));
  EXPECT_EQ(StringOf(Get(line, u"PenColor")), u"4");
  // Changing the source after the assignment is what tells a copy from a shared object: the circle
  // goes to 5 and the line must stay at 4.
  Put(Get(circle, u"PenColor"), u"StringValue", Text(u"5"));
  EXPECT_EQ(StringOf(Get(line, u"PenColor")), u"4") << "a copy, not a shared color";
  EXPECT_EQ(ErrorOf([&] { Put(line, u"PenColor", Text(u"blue")); }), 13);
  // A number is refused even though the text "4" was accepted above, so Long(3) is not read as
  // color 3.
  EXPECT_EQ(ErrorOf([&] { Put(line, u"PenColor", Long(3)); }), 13);
  EXPECT_EQ(ErrorOf([&] { Put(line, u"PenColor", Collection(u"Layers")); }), 13);
  EXPECT_EQ(StringOf(Get(line, u"PenColor")), u"4");
}

TEST_F(ColorTest, TableColorsAreRealColors) {
  const Variant layer_color = Get(Call(Collection(u"Layers"), u"FindName", {Text(u"0")}), u"Color");
  // Both names are valid for PenColor in kColorCases. A layer's color refuses them with 5 rather
  // than 13: the text is a color, but not one that a layer can have.
  for (const char16_t* logical : {u"ByLayer", u"ByBlock"}) {
    EXPECT_EQ(ErrorOf([&] { Put(layer_color, u"StringValue", Text(logical)); }), 5);
  }
  EXPECT_EQ(StringOf(Get(layer_color, u"StringValue")), u"7");
}

}  // namespace
}  // namespace drawing_test
