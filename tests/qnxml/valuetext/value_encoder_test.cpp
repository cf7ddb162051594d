/*
 * Checks the text FormatValue writes for lists, tables, scalars and host objects, and the array
 * header record that GetArrayDescriptor fills. A case holds a function that builds its value from
 * HostClasses, a set of small class descriptions created afresh with each test fixture, so object
 * cases get an object that answers or raises as told. One parameterized suite compares texts and
 * another compares error numbers. Single tests then cover errors raised inside an object, values
 * held by reference and a locale with a decimal comma.
 */
#include "qnxml/valuetext/value_encoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "automation/dispatch_object.h"
#include "automation/error.h"
#include "automation/safearray.h"
#include "qnxml/valuetext/array_descriptor.h"
#include "valuetext_test_support.h"

namespace qnxml {
namespace {

using automation::DispatchClass;
using automation::SafeArrayBound;
using automation::Variant;
using automation::VarType;
using qnxml_test::ErrorNumberOf;
using qnxml_test::ErrorOf;

// A drawing object with one readable member that answers `value`, or raises `failure`.
class HostObject final : public automation::DispatchObject {
 public:
  HostObject(const DispatchClass& klass, Variant value, std::optional<automation::Error> failure)
      : DispatchObject(klass), value_(std::move(value)), failure_(std::move(failure)) {}

  // A set failure wins over the value, which lets one class play both an object that answers and
  // one whose member raises.
  Variant Read() const {
    if (failure_) automation::Raise(*failure_);
    return value_;
  }

 private:
  Variant value_;
  std::optional<automation::Error> failure_;
};

DispatchClass HostClass(std::u16string class_name, std::u16string member, std::uint32_t id) {
  // The braces initialize from left to right, so the prefixed name is built before `class_name` is
  // moved out on the next line. Swapping the two would build the prefixed name from a moved-from
  // string.
  return DispatchClass(automation::ClassDescription{
      u"I" + class_name,
      std::move(class_name),
      {id, 1, 1, {1}},
      {id, 1, 2, {1}},
      automation::MemberListBuilder<HostObject>()
          .Get(std::move(member), automation::Intrinsic(automation::VT_VARIANT),
               [](HostObject& self) { return self.Read(); })
          .Build()});
}

// The classes the encoder tells apart by type name.
struct HostClasses {
  // qnColor is written through its `stringvalue` and qnPrint through its `DocumentName`; qnLayer
  // gets no such treatment and is written as its class name followed by " Object". The member
  // names here must match those the encoder reads, or the read raises an error, as `bare_color`
  // shows.
  DispatchClass color = HostClass(u"qnColor", u"stringvalue", 0x51000001);
  DispatchClass print = HostClass(u"qnPrint", u"DocumentName", 0x51000002);
  DispatchClass layer = HostClass(u"qnLayer", u"LayerName", 0x51000003);
  // A class of that name that lacks the member the encoder reads.
  DispatchClass bare_color = HostClass(u"qnColor", u"Name", 0x51000004);

  static Variant New(const DispatchClass& klass, Variant value,
                     std::optional<automation::Error> failure = std::nullopt) {
    const auto object = automation::MakeObject<HostObject>(klass, std::move(value), failure);
    return Variant::Object(object.Get());
  }
};

// Fills a two-dimensional array from a flat list given row by row. In a table of 2 rows and 3
// columns, element (1, 0) comes from position 1 * 3 + 0 = 3, the fourth value. The list must hold
// at least rows * columns values, since the position is not checked; with no rows or no columns
// nothing is read from it.
Variant Table(VarType type, std::int32_t rows, std::int32_t columns,
              const std::vector<Variant>& row_major) {
  Variant table =
      automation::MakeArray(type, {SafeArrayBound{static_cast<std::uint32_t>(rows), 0},
                                   SafeArrayBound{static_cast<std::uint32_t>(columns), 0}});
  for (std::int32_t r = 0; r < rows; ++r) {
    for (std::int32_t c = 0; c < columns; ++c) {
      table.AsArray()->Put({r, c}, row_major[static_cast<std::size_t>(r * columns + c)]);
    }
  }
  return table;
}

Variant Longs(std::initializer_list<std::int32_t> values) {
  std::vector<Variant> elements;
  for (std::int32_t value : values)
    elements.push_back(Variant::Long(value));
  return automation::MakeVariantArray(std::move(elements));
}

// A one-dimensional array with the given lower bound whose elements are 1, 2, ...
Variant Based(VarType type, std::int32_t lower_bound, std::uint32_t count) {
  // With lower bound 1 and count 3 the valid indexes are 1 to 3 and hold 1, 2, 3. The elements are
  // put as Longs whatever `type` is, and a count of 0 leaves the array without elements.
  Variant list = automation::MakeArray(type, {SafeArrayBound{count, lower_bound}});
  for (std::uint32_t i = 0; i < count; ++i) {
    list.AsArray()->Put({lower_bound + static_cast<std::int32_t>(i)},
                        Variant::Long(static_cast<std::int32_t>(i + 1)));
  }
  return list;
}

// Puts the values into a list of the given element type, from index 0 up. Strings, Booleans and
// Longs stored this way take another form in memory than Variants do, so the list cases cover
// both.
Variant Typed(VarType type, const std::vector<Variant>& values) {
  Variant list = automation::MakeArray(type, static_cast<std::uint32_t>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) {
    list.AsArray()->Put({static_cast<std::int32_t>(i)}, values[i]);
  }
  return list;
}

// `value` is a function because the cases are collected before a fixture exists, while object
// values need the fixture's class descriptions. `name` becomes part of the test name, so it may
// hold only letters, digits and underscores and must be unique within its suite.
struct FormatCase {
  const char* name;
  std::function<Variant(const HostClasses&)> value;
  std::u16string text;
};

class FormatValueTest : public ::testing::TestWithParam<FormatCase> {
 protected:
  HostClasses classes_;
};

TEST_P(FormatValueTest, WritesTheValueText) {
  EXPECT_EQ(FormatValue(GetParam().value(classes_)), GetParam().text);
}

std::string CaseName(const ::testing::TestParamInfo<FormatCase>& info) {
  return info.param.name;
}

// Turns a value that needs no host class into a case function. The value is built once, when the
// cases are collected, and each call returns a copy of it.
auto Constant(Variant value) {
  return [value](const HostClasses&) { return value; };
}

// Elements are joined by commas without quotes or escapes, so the strings "a,b", "]" and "" give
// "[a,b,],]", which cannot be split back into the three. An Empty element writes nothing between
// its commas, although Empty on its own is "Empty Object". Doubles are rounded to 15 significant
// digits, and negative zero loses its sign.
INSTANTIATE_TEST_SUITE_P(
    Lists, FormatValueTest,
    ::testing::Values(
        FormatCase{"Doubles", Constant(automation::MakeVariantDoubleList({1, 2.5, 0})),
                   u"[1,2.5,0]"},
        FormatCase{"OneElement", Constant(Longs({5})), u"[5]"},
        FormatCase{"NoElements", Constant(automation::MakeArray(automation::VT_VARIANT, 0)), u"[]"},
        FormatCase{"DoubleArray", Constant(automation::MakeDoubleArray({1.5, -2, 1e15, 1e-5})),
                   u"[1.5,-2,1E+15,1E-05]"},
        // Every kind of Double in an array of Doubles reads as its scalar text does.
        FormatCase{
            "DoubleArrayEdges",
            Constant(automation::MakeDoubleArray(
                {-0.0, std::numeric_limits<double>::infinity(),
                 -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                 std::numeric_limits<double>::max(), 5e-324, 1.0 / 3})),
            u"[0,inf,-inf,nan,1.79769313486232E+308,4.94065645841247E-324,"
            u"0.333333333333333]"},
        FormatCase{"DoubleArrayEmpty", Constant(automation::MakeDoubleArray({})), u"[]"},
        FormatCase{"LongArray",
                   Constant(Typed(automation::VT_I4, {Variant::Long(1), Variant::Long(-7)})),
                   u"[1,-7]"},
        FormatCase{
            "StringArrayUnescaped",
            Constant(Typed(automation::VT_BSTR,
                           {Variant::String(u"a,b"), Variant::String(u"]"), Variant::String(u"")})),
            u"[a,b,],]"},
        FormatCase{
            "BooleanArray",
            Constant(Typed(automation::VT_BOOL, {Variant::Boolean(true), Variant::Boolean(false)})),
            u"[True,False]"},
        FormatCase{"MixedElements",
                   Constant(automation::MakeVariantArray(
                       {Variant::Long(3), Variant::String(u"x y"), Variant::Double(0.1), Variant(),
                        Variant::Boolean(false), Variant::Integer(-2)})),
                   u"[3,x y,0.1,,False,-2]"},
        // No element is read, so no index falls outside the bounds.
        FormatCase{"LowerBoundOneWithoutElements", Constant(Based(automation::VT_VARIANT, 1, 0)),
                   u"[]"}),
    CaseName);

// Each row gets its own brackets and no comma stands between rows. Two rows without columns
// therefore give "{[][]}", while no rows give "{}" even though three columns are declared. An
// array with three dimensions, or a Variant whose array pointer is null, gives an empty text and
// no error.
INSTANTIATE_TEST_SUITE_P(
    Tables, FormatValueTest,
    ::testing::Values(
        FormatCase{
            "OneRow",
            Constant(Table(automation::VT_VARIANT, 1, 2, {Variant::Long(1), Variant::Long(2)})),
            u"{[1,2]}"},
        FormatCase{"FirstIndexSelectsTheRow",
                   Constant(Table(automation::VT_VARIANT, 2, 2,
                                  {Variant::Long(1), Variant::Long(2), Variant::Long(3),
                                   Variant::Long(4)})),
                   u"{[1,2][3,4]}"},
        FormatCase{"TwoByThreeDoubles",
                   Constant(Table(automation::VT_R8, 2, 3,
                                  {Variant::Double(1), Variant::Double(2), Variant::Double(3),
                                   Variant::Double(4), Variant::Double(5), Variant::Double(6)})),
                   u"{[1,2,3][4,5,6]}"},
        FormatCase{"ThreeByTwo",
                   Constant(Table(automation::VT_VARIANT, 3, 2,
                                  {Variant::Double(1), Variant::Double(2), Variant::Double(3),
                                   Variant::Double(4), Variant::Double(5.5), Variant::Double(6)})),
                   u"{[1,2][3,4][5.5,6]}"},
        FormatCase{"StringTable",
                   Constant(Table(automation::VT_BSTR, 2, 1,
                                  {Variant::String(u"a"), Variant::String(u"b")})),
                   u"{[a][b]}"},
        FormatCase{"RowsWithoutColumns", Constant(Table(automation::VT_VARIANT, 2, 0, {})),
                   u"{[][]}"},
        FormatCase{"NoRows", Constant(Table(automation::VT_R8, 0, 3, {})), u"{}"},
        FormatCase{"ThreeDimensions",
                   Constant(automation::MakeArray(automation::VT_VARIANT,
                                                  {SafeArrayBound{2, 0}, SafeArrayBound{2, 0},
                                                   SafeArrayBound{2, 0}})),
                   u""},
        FormatCase{"ArrayWithoutHeader", Constant(Variant::Array(nullptr)), u""}),
    CaseName);

// Types such as Date or Byte are written as their type name and " Object" rather than raising. A
// whole number of 15 digits stays plain, but 1e15 needs 16 and becomes "1E+15"; at the small end
// 0.0001 stays plain and 0.00001 becomes "1E-05". The lowest Long is spelled as a subtraction
// because 2147483648 does not fit an int. An object's text member may hold a number: Long 7 is
// converted to "7".
INSTANTIATE_TEST_SUITE_P(
    Scalars, FormatValueTest,
    ::testing::Values(
        FormatCase{"True", Constant(Variant::Boolean(true)), u"True"},
        FormatCase{"False", Constant(Variant::Boolean(false)), u"False"},
        FormatCase{"Long", Constant(Variant::Long(-7)), u"-7"},
        FormatCase{"LongWithoutGrouping", Constant(Variant::Long(-2147483647 - 1)), u"-2147483648"},
        FormatCase{"Integer", Constant(Variant::Integer(12)), u"12"},
        FormatCase{"DoubleTenth", Constant(Variant::Double(0.1)), u"0.1"},
        FormatCase{"DoubleThird", Constant(Variant::Double(1.0 / 3)), u"0.333333333333333"},
        FormatCase{"DoubleLarge", Constant(Variant::Double(1e15)), u"1E+15"},
        FormatCase{"DoubleBelowExponentForm", Constant(Variant::Double(123456789012345.0)),
                   u"123456789012345"},
        FormatCase{"DoubleRounded", Constant(Variant::Double(123456789012345678.0)),
                   u"1.23456789012346E+17"},
        FormatCase{"DoubleSmall", Constant(Variant::Double(0.00001)), u"1E-05"},
        FormatCase{"DoubleSmallFixed", Constant(Variant::Double(0.0001)), u"0.0001"},
        FormatCase{"StringWithSeparator", Constant(Variant::String(u"a,b")), u"a,b"},
        FormatCase{"EmptyString", Constant(Variant::String(u"")), u""},
        FormatCase{"Empty", Constant(Variant()), u"Empty Object"},
        FormatCase{"Null", Constant(Variant::Null()), u"Null Object"},
        FormatCase{"Single", Constant(Variant::Single(1.5f)), u"Single Object"},
        FormatCase{"Currency", Constant(Variant::FromCurrency({12345})), u"Currency Object"},
        FormatCase{"Date", Constant(Variant::Date(45000.5)), u"Date Object"},
        FormatCase{"Byte", Constant(Variant::Byte(7)), u"Byte Object"},
        FormatCase{"Decimal", Constant(Variant::FromDecimal({})), u"Decimal Object"},
        FormatCase{"Error", Constant(Variant::ErrorCode(5)), u"Error Object"},
        FormatCase{"Nothing", Constant(Variant::Object(nullptr)), u"Nothing"},
        FormatCase{
            "Layer",
            [](const HostClasses& c) { return HostClasses::New(c.layer, Variant::String(u"0")); },
            u"qnLayer Object"},
        FormatCase{"Color",
                   [](const HostClasses&
                          c) { return HostClasses::New(c.color, Variant::String(u"255,0,0")); },
                   u"255,0,0"},
        FormatCase{"ColorTextConverted",
                   [](const HostClasses& c) { return HostClasses::New(c.color, Variant::Long(7)); },
                   u"7"},
        FormatCase{"Print",
                   [](const HostClasses&
                          c) { return HostClasses::New(c.print, Variant::String(u"Plan A")); },
                   u"Plan A"}),
    CaseName);

struct FailureCase {
  const char* name;
  std::function<Variant(const HostClasses&)> value;
  std::int32_t error;
};

class FormatValueFailureTest : public ::testing::TestWithParam<FailureCase> {
 protected:
  HostClasses classes_;
};

TEST_P(FormatValueFailureTest, RaisesAndReturnsNoText) {
  // Built outside the lambda, so an error raised while making the value cannot pass for one from
  // FormatValue.
  const Variant value = GetParam().value(classes_);
  EXPECT_EQ(ErrorNumberOf([&] { (void)FormatValue(value); }), GetParam().error);
}

// Elements are read from index 0 up, whatever the lower bound is. With bounds 1 to 3, index 0 is
// missing and raises 9; with bounds -1 to 1, indexes 0 and 1 can be read and index 2 raises 9. An
// element that is itself an array raises 13. A Null element raises 94, although Null on its own is
// written as "Null Object".
INSTANTIATE_TEST_SUITE_P(Errors, FormatValueFailureTest,
                         ::
                             testing::Values(FailureCase{"ListOfLists",
                                                         Constant(automation::MakeVariantArray(
                                                             {automation::MakeVariantDoubleList(
                                                                  {1, 2}),
                                                              automation::MakeVariantDoubleList(
                                                                  {3})})),
                                                         13},
                                             FailureCase{"TableWithAnArrayElement",
                                                         Constant(Table(
                                                             automation::VT_VARIANT, 1, 2,
                                                             {Variant::Long(1),
                                                              automation::MakeDoubleArray({2})})),
                                                         13},
                                             FailureCase{"NullElement",
                                                         Constant(automation::MakeVariantArray(
                                                             {Variant::Null()})),
                                                         94},
                                             FailureCase{
                                                 "LowerBoundOne",
                                                 Constant(Based(automation::VT_VARIANT, 1, 3)), 9},
                                             FailureCase{"LowerBoundOneDoubles",
                                                         Constant(Based(automation::VT_R8, 1, 2)),
                                                         9},
                                             // Index 0 exists here, index 2 does not.
                                             FailureCase{"LowerBoundMinusOne",
                                                         Constant(Based(automation::VT_VARIANT,
                                                                        -1, 3)),
                                                         9},
                                             FailureCase{"TableColumnsFromOne",
                                                         Constant(automation::MakeArray(
                                                             automation::VT_R8, {SafeArrayBound{2,
                                                                                                0},
                                                                                 SafeArrayBound{2, 1}})),
                                                         9},
                                             FailureCase{"ObjectElementWithoutDefaultValue",
                                                         [](const HostClasses& c) {
                                                           // The same object on its own is written as "qnLayer
                                                           // Object". Inside a list the element must convert to
                                                           // text, and an object without a default value
                                                           // cannot, so it raises 438.
                                                           return automation::MakeVariantArray(
                                                               {HostClasses::New(
                                                                   c.layer,
                                                                   Variant::String(u"0"))});
                                                         },
                                                         438},
                                             FailureCase{"ColorWithoutItsTextMember",
                                                         [](const HostClasses& c) {
                                                           // The class name alone decides that `stringvalue` is
                                                           // read. This class has only `Name`, so the read
                                                           // fails with 438 instead of falling back to "qnColor
                                                           // Object".
                                                           return HostClasses::New(
                                                               c.bare_color,
                                                               Variant::String(u"red"));
                                                         },
                                                         438}),
                         [](const ::testing::TestParamInfo<FailureCase>& failure) {
                           return std::string(failure.param.name);
                         });

// The object's own error has to arrive unchanged: keeping the number but replacing the source or
// description would fail here. Both classes whose text comes from a member are tried.
TEST(FormatValueErrorsTest, AFailingColorTextReachesTheCallerWithItsNumberSourceAndDescription) {
  const HostClasses classes;
  for (const DispatchClass* klass : {&classes.color, &classes.print}) {
    const Variant value = HostClasses::New(
        *klass, Variant(), automation::Error(1004, u"Drawing", u"The color is not defined"));
    const auto error = ErrorOf([&] { (void)FormatValue(value); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->Number(), 1004);
    EXPECT_EQ(error->Source(), u"Drawing");
    EXPECT_EQ(error->Description(), u"The color is not defined");
  }
}

TEST(FormatValueByReferenceTest, FollowsReferencesToValuesAndArrays) {
  Variant list = automation::MakeDoubleArray({1.5, 2.5});
  // An array reference holds the address of a SafeArray pointer, not the pointer itself, so `slot`
  // has to stay in scope while the Variant is in use. ByRef(&list) adds a step: it refers to a
  // Variant that in turn holds the array.
  automation::SafeArray* slot = list.AsArray();
  EXPECT_EQ(FormatValue(Variant::ArrayByRef(&slot, automation::VT_R8)), u"[1.5,2.5]");
  EXPECT_EQ(FormatValue(Variant::ByRef(&list)), u"[1.5,2.5]");

  // The reference itself is valid here but leads to a null array, and the text is empty, as it is
  // for a null array held directly.
  automation::SafeArray* no_array = nullptr;
  EXPECT_EQ(FormatValue(Variant::ArrayByRef(&no_array, automation::VT_VARIANT)), u"");

  Variant flag = Variant::Boolean(true);
  EXPECT_EQ(FormatValue(Variant::ByRef(&flag)), u"True");
  Variant number = Variant::Double(0.1);
  EXPECT_EQ(FormatValue(Variant::ByRef(&number)), u"0.1");
  Variant nothing;
  EXPECT_EQ(FormatValue(Variant::ByRef(&nothing)), u"Empty Object");
}

TEST(FormatValueLocaleTest, NumbersKeepThePointUnderACommaLocale) {
  const qnxml_test::CommaLocale comma;
  if (!comma.Active()) GTEST_SKIP() << "no locale with a decimal comma is installed";
  char written[16];
  // The C library must write a comma here, or the checks below would pass without showing that
  // FormatValue ignores the locale.
  std::snprintf(written, sizeof written, "%.1f", 2.5);
  ASSERT_STREQ(written, "2,5");  // the locale is in force
  EXPECT_EQ(FormatValue(Variant::Double(2.5)), u"2.5");
  EXPECT_EQ(FormatValue(automation::MakeVariantDoubleList({1.5, -0.25})), u"[1.5,-0.25]");
  EXPECT_EQ(FormatValue(Table(automation::VT_R8, 1, 2, {Variant::Double(0.5), Variant::Double(3)})),
            u"{[0.5,3]}");
}

// Arrays keep their bounds with the last dimension first, and Bounds counts from 1 in that stored
// order. For this table of 2 rows by 3 columns, Bounds(1) is therefore the columns and Bounds(2)
// the rows. The two dimensions differ in size and in lower bound, so a swapped order shows.
TEST(ArrayDescriptorTest, CopiesTheHeaderAndTheBoundsInStoredOrder) {
  const Variant table =
      automation::MakeArray(automation::VT_R8, {SafeArrayBound{2, 0}, SafeArrayBound{3, -1}});
  ArrayDescriptor tDescriptor;
  ASSERT_TRUE(GetArrayDescriptor(table, tDescriptor));
  const automation::SafeArrayHeader& header = table.AsArray()->Header();
  EXPECT_EQ(tDescriptor.cDims, 2);
  EXPECT_EQ(tDescriptor.fFeatures, header.fFeatures);
  EXPECT_EQ(tDescriptor.cbElements, 8);
  EXPECT_EQ(tDescriptor.cLocks, 0);
  // The record holds the same element pointer as the array and no copy of the elements, so the
  // pointer is usable only while the array lives.
  EXPECT_EQ(tDescriptor.pvData, header.pvData);
  EXPECT_EQ(tDescriptor.Bounds(1).cElements, 3u);  // the last dimension
  EXPECT_EQ(tDescriptor.Bounds(1).lLbound, -1);
  EXPECT_EQ(tDescriptor.Bounds(2).cElements, 2u);  // the first dimension
  EXPECT_EQ(tDescriptor.Bounds(2).lLbound, 0);
  // With two dimensions Bounds accepts 1 and 2; 0 and 3 are the nearest positions outside and
  // raise 9.
  EXPECT_EQ(ErrorNumberOf([&] { (void)tDescriptor.Bounds(0); }), 9);
  EXPECT_EQ(ErrorNumberOf([&] { (void)tDescriptor.Bounds(3); }), 9);
}

TEST(ArrayDescriptorTest, ReadsArraysHeldByReference) {
  Variant list = automation::MakeVariantDoubleList({1, 2, 3, 4});
  automation::SafeArray* slot = list.AsArray();
  // The first Variant refers to the array pointer, the second to a Variant that holds the array;
  // both must lead to the same header.
  for (const Variant& reference :
       {Variant::ArrayByRef(&slot, automation::VT_VARIANT), Variant::ByRef(&list)}) {
    ArrayDescriptor tDescriptor;
    ASSERT_TRUE(GetArrayDescriptor(reference, tDescriptor));
    EXPECT_EQ(tDescriptor.cDims, 1);
    EXPECT_EQ(tDescriptor.Bounds(1).cElements, 4u);
  }
}

TEST(ArrayDescriptorTest, LeavesTheRecordUntouchedForValuesWithoutAnArrayHeader) {
  automation::SafeArray* no_array = nullptr;
  // The string "[1]" looks like a list but holds no array. The last two are typed as arrays but
  // their pointer is null, once directly and once through a reference, so the type alone cannot
  // decide the answer.
  for (const Variant& value :
       {Variant::Double(1), Variant(), Variant::String(u"[1]"), Variant::Array(nullptr),
        Variant::ArrayByRef(&no_array, automation::VT_R8)}) {
    ArrayDescriptor tDescriptor;
    // Marks the record with values it must still hold afterwards; clearing or half filling it
    // before returning false would be caught.
    tDescriptor.cDims = 7;
    tDescriptor.cbElements = 99;
    EXPECT_FALSE(GetArrayDescriptor(value, tDescriptor));
    EXPECT_EQ(tDescriptor.cDims, 7);
    EXPECT_EQ(tDescriptor.cbElements, 99);
  }
}

}  // namespace
}  // namespace qnxml
