/*
 * Checks that ArrayDeleteRow and ArrayAppendRow edit a Variant list in place, with the empty
 * Variant standing for a list that has no rows. A test builds a list, edits it and compares either
 * its text from Shown or its Variant type, because a list that loses its last row must lose its
 * array too. Where a call must be refused, ErrorNumberOf yields the number raised and the list is
 * then inspected for changes. The cases run from plain lists through other bounds, element types
 * and dimensions to lists reached by reference, and end with the reference counts of object rows.
 */
#include "qnxml/valuetext/array_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "automation/conversions.h"
#include "automation/counting_object.h"
#include "automation/safearray.h"
#include "automation/unicode.h"
#include "qnxml/valuetext/value_decoders.h"
#include "valuetext_test_support.h"

namespace qnxml {
namespace {

using automation::SafeArrayBound;
using automation::Variant;
using qnxml_test::DoublesOf;
using qnxml_test::ErrorNumberOf;

// At these two ends nRow + 1 or nRow - 1 no longer fits the type, so they test the bounds check
// itself as well as plain out-of-range rows.
constexpr std::int32_t kMaxLong = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMinLong = std::numeric_limits<std::int32_t>::min();

Variant Strings(std::initializer_list<const char16_t*> rows) {
  std::vector<Variant> elements;
  for (const char16_t* row : rows)
    elements.push_back(Variant::String(row));
  return automation::MakeVariantArray(std::move(elements));
}

// The list's rows in the value-text notation, bounds shown when they do not start at 0.
std::u16string Shown(const Variant& list) {
  const Variant& value = list.Deref();
  // Tested before AsArray, as an empty Variant holds no array. Its text differs from "[]", so a
  // comparison can tell no array from an array of zero rows.
  if (value.Type() == automation::VT_EMPTY) return u"<empty>";
  const automation::SafeArray* array = value.AsArray();
  std::u16string shown;
  // A list of b and c whose lower bound is 1 shows as "1:[b,c]", so a delete or append that
  // shifted the bounds would change the text.
  if (array->LBound(1) != 0) shown = automation::StringFromLong(array->LBound(1)) + u":";
  std::u16string rows = u"[";
  for (std::int32_t i = array->LBound(1); i <= array->UBound(1); ++i) {
    const Variant row = array->Get({i});
    // A row that is itself a list recurses, giving "[[1,2],[6]]" for a table. An element that was
    // never set shows as nothing between its commas, as in "[6,,x]".
    rows += row.IsArray() ? Shown(row) : automation::StringFromVariant(row);
    rows += u",";
  }
  // Longer than one character means that at least one row was written and a trailing comma is
  // there to drop. Without rows the text is only "[", which must stay.
  if (rows.size() > 1) rows.pop_back();
  return shown + rows + u"]";
}

// No row number is out of range here: -1, 5 and both extremes succeed just as 0 does. An allocated
// array of zero rows behaves differently and answers false.
TEST(ArrayDeleteRowTest, TheEmptyVariantIsAListWithoutRowsThatDeletesAnyRow) {
  for (std::int32_t nRow : {0, -1, 5, kMaxLong, kMinLong}) {
    Variant aData;
    EXPECT_TRUE(ArrayDeleteRow(aData, nRow)) << nRow;
    EXPECT_EQ(aData.Type(), automation::VT_EMPTY);
  }
}

TEST(ArrayDeleteRowTest, DeletingTheOnlyRowLeavesTheEmptyVariant) {
  Variant aData = Strings({u"a"});
  EXPECT_TRUE(ArrayDeleteRow(aData, 0));
  EXPECT_EQ(aData.Type(), automation::VT_EMPTY);
}

// The field rows is the whole list after the call, so a refused row states in the same way that
// nothing changed.
struct DeleteCase {
  std::int32_t nRow;
  bool deleted;
  std::u16string rows;
};

// gtest finds this overload through the argument's namespace and uses it to name the case in its
// output.
void PrintTo(const DeleteCase& c, std::ostream* os) {
  *os << "row " << c.nRow;
}

class ArrayDeleteRowOfThreeTest : public ::testing::TestWithParam<DeleteCase> {};

TEST_P(ArrayDeleteRowOfThreeTest, DeletesARowInsideTheBoundsOnly) {
  Variant aData = Strings({u"a", u"b", u"c"});
  EXPECT_EQ(ArrayDeleteRow(aData, GetParam().nRow), GetParam().deleted);
  EXPECT_EQ(Shown(aData), GetParam().rows);
  EXPECT_EQ(aData.Type(), automation::VT_ARRAY | automation::VT_VARIANT);
}

// The bounds are 0 to 2. Deleting row 1 closes the gap and gives "[a,c]"; 3 is the first number
// past the end and -1 the first before the start.
INSTANTIATE_TEST_SUITE_P(
    Rows, ArrayDeleteRowOfThreeTest,
    ::testing::Values(DeleteCase{0, true, u"[b,c]"}, DeleteCase{1, true, u"[a,c]"},
                      DeleteCase{2, true, u"[a,b]"}, DeleteCase{3, false, u"[a,b,c]"},
                      DeleteCase{-1, false, u"[a,b,c]"}, DeleteCase{kMaxLong, false, u"[a,b,c]"},
                      DeleteCase{kMinLong, false, u"[a,b,c]"}));

// Each delete moves the next value to the front, so row 0 reads 1, 2, 3, 4 in turn. The fourth
// delete leaves the empty Variant, on which the fifth still returns true.
TEST(ArrayDeleteRowTest, DeletingFromTheFrontConsumesTheListAndThenStillSucceeds) {
  Variant aData = automation::MakeVariantDoubleList({1, 2, 3, 4});
  for (double expected_front : {1.0, 2.0, 3.0, 4.0}) {
    ASSERT_EQ(aData.AsArray()->VariantData()[0].AsDouble(), expected_front);
    EXPECT_TRUE(ArrayDeleteRow(aData, 0));
  }
  EXPECT_EQ(aData.Type(), automation::VT_EMPTY);
  EXPECT_TRUE(ArrayDeleteRow(aData, 0));
  EXPECT_EQ(aData.Type(), automation::VT_EMPTY);
}

// A decoded table's rows share one block: deleting some, and changing one that stays, leaves the
// others whole.
TEST(ArrayDeleteRowTest, RowsOfADecodedTableAreDeletedAndChangedOneByOne) {
  Variant aData = ParseDoubleMatrix(std::string_view("{[1,2][3,4,5][6][7,8]}"));
  EXPECT_TRUE(ArrayDeleteRow(aData, 1));
  EXPECT_EQ(Shown(aData), u"[[1,2],[6],[7,8]]");
  // The row [6] grows to three elements and the last is set, giving "[6,,x]". It now needs more
  // room than it was decoded into, and the next row must still read [7,8] afterwards.
  aData.AsArray()->VariantData()[1].AsArray()->RedimPreserve(3);
  aData.AsArray()->VariantData()[1].AsArray()->Put({2}, Variant::String(u"x"));
  EXPECT_TRUE(ArrayDeleteRow(aData, 0));
  EXPECT_EQ(Shown(aData), u"[[6,,x],[7,8]]");
  EXPECT_TRUE(ArrayDeleteRow(aData, 1));
  EXPECT_TRUE(ArrayDeleteRow(aData, 0));
  EXPECT_EQ(aData.Type(), automation::VT_EMPTY);
}

TEST(ArrayRowsTest, AnArrayWithoutRowsDeletesNothingAndTakesOneRow) {
  // This array exists but has bounds 0 to -1, so even row 0 lies outside it. The refused deletes
  // must leave it an array, and the append then fills row 0.
  Variant aData = automation::MakeArray(automation::VT_VARIANT, 0);
  for (std::int32_t nRow : {-1, 0, 1})
    EXPECT_FALSE(ArrayDeleteRow(aData, nRow)) << nRow;
  EXPECT_EQ(aData.AsArray()->UBound(1), -1);
  ArrayAppendRow(aData, Variant::String(u"x"));
  EXPECT_EQ(Shown(aData), u"[x]");
}

TEST(ArrayAppendRowTest, AppendsCopiesInOrderStartingFromTheEmptyVariant) {
  Variant aData;
  Variant row = Variant::String(u"first");
  ArrayAppendRow(aData, row);
  ASSERT_EQ(aData.Type(), automation::VT_ARRAY | automation::VT_VARIANT);
  EXPECT_EQ(aData.AsArray()->LBound(1), 0);
  EXPECT_EQ(Shown(aData), u"[first]");
  ArrayAppendRow(aData, Variant::Double(2.5));
  row.AsString() = u"changed";  // the row was stored by value
  EXPECT_EQ(Shown(aData), u"[first,2.5]");
}

TEST(ArrayAppendRowTest, AListAppendedToAListIsOneRow) {
  Variant aData;
  Variant point = automation::MakeVariantDoubleList({1, 2});
  ArrayAppendRow(aData, point);
  ArrayAppendRow(aData, automation::MakeVariantDoubleList({3, 4, 5}));
  // The stored row must be a deep copy: writing 9 into the caller's own array may not reach row 0,
  // which still reads [1,2].
  point.AsArray()->VariantData()[0] = Variant::Double(9);
  EXPECT_EQ(Shown(aData), u"[[1,2],[3,4,5]]");

  // The list is both source and target here. Its two rows have to be copied before it grows, or
  // the new row would contain itself.
  ArrayAppendRow(aData, aData);  // a copy of the list as it was
  EXPECT_EQ(Shown(aData), u"[[1,2],[3,4,5],[[1,2],[3,4,5]]]");
  // The argument lives in the storage that is being enlarged, so its value must be secured before
  // the elements can move.
  ArrayAppendRow(aData, aData.AsArray()->VariantData()[0]);  // one of its own rows
  EXPECT_EQ(Shown(aData.AsArray()->VariantData()[3]), u"[1,2]");
}

TEST(ArrayAppendRowTest, ARowHandedOverIsTakenOverUnlessItIsTheListOrLeadsIntoIt) {
  Variant aData;
  Variant row = automation::MakeVariantDoubleList({1, 2});
  ArrayAppendRow(aData, std::move(row));
  EXPECT_EQ(Shown(aData), u"[[1,2]]");

  // Taking over the contents here would strip the list of the rows it is meant to keep. With one
  // row [1,2] before the call, the new second row is [[1,2]].
  ArrayAppendRow(aData, std::move(aData));  // the list itself: a copy as it was
  EXPECT_EQ(Shown(aData), u"[[1,2],[[1,2]]]");

  Variant reference = Variant::ByRef(&aData.AsArray()->VariantData()[0]);
  ArrayAppendRow(aData, std::move(reference));  // leads to one of its own rows: copied
  EXPECT_EQ(Shown(aData), u"[[1,2],[[1,2]],[1,2]]");
  // Row 0 must keep its values: taking them over through the reference would have emptied it.
  EXPECT_EQ(Shown(aData.AsArray()->VariantData()[0]), u"[1,2]");
}

// Every edit has to land in list while aData stays a reference. The first append turns list from
// empty into an array, and the second delete turns it back to empty.
TEST(ArrayRowsTest, FollowAReferenceToTheCallersVariant) {
  Variant list;
  Variant aData = Variant::ByRef(&list);
  ArrayAppendRow(aData, Variant::Long(1));
  ArrayAppendRow(aData, Variant::Long(2));
  EXPECT_EQ(Shown(list), u"[1,2]");
  EXPECT_TRUE(ArrayDeleteRow(aData, 0));
  EXPECT_TRUE(ArrayDeleteRow(aData, 0));
  EXPECT_EQ(list.Type(), automation::VT_EMPTY);
  EXPECT_EQ(aData.Type(), automation::VT_BYREF | automation::VT_VARIANT);
}

TEST(ArrayRowsTest, ValuesThatAreNoListRaiseTypeMismatchAndStayAsTheyWere) {
  automation_test::CountingObject object;
  for (const Variant& original :
       {Variant::Long(3), Variant::String(u"[1,2]"), Variant::Null(), Variant::Boolean(true),
        Variant::Object(nullptr), Variant::Object(&object)}) {
    SCOPED_TRACE(automation::ToUtf8(automation::TypeName(original)));
    Variant aData = original;
    EXPECT_EQ(ErrorNumberOf([&] { ArrayAppendRow(aData, Variant::Long(1)); }), 13);
    EXPECT_EQ(ErrorNumberOf([&] { (void)ArrayDeleteRow(aData, 0); }), 13);
    EXPECT_EQ(aData.Type(), original.Type());
    // This string looks like a list in text form, but it is not parsed: it is refused as any other
    // scalar is, and its text must survive.
    if (aData.Type() == automation::VT_BSTR) {
      EXPECT_EQ(aData.AsString(), u"[1,2]");
    }
  }
  // The Variants that held the object ended with the loop, so a count above zero would mean that
  // one of the raised errors left a reference behind.
  EXPECT_EQ(object.Refs(), 0u);
}

TEST(ArrayRowsTest, AnArrayWithoutDimensionsRaisesSubscriptOutOfRange) {
  // An array Variant holding a null pointer is not the empty list: both calls raise 9 here,
  // whereas a null array variable held by reference counts as a list without rows.
  Variant aData = Variant::Array(nullptr);
  EXPECT_EQ(ErrorNumberOf([&] { ArrayAppendRow(aData, Variant::Long(1)); }), 9);
  EXPECT_EQ(ErrorNumberOf([&] { (void)ArrayDeleteRow(aData, 0); }), 9);
  EXPECT_EQ(aData.AsArray(), nullptr);
}

TEST(ArrayRowsTest, AnArrayOfSeveralDimensionsIsRefusedUnchanged) {
  Variant aData =
      automation::MakeArray(automation::VT_VARIANT, {SafeArrayBound{2, 0}, SafeArrayBound{2, 0}});
  EXPECT_EQ(ErrorNumberOf([&] { ArrayAppendRow(aData, Variant::Long(1)); }), 13);
  EXPECT_EQ(ErrorNumberOf([&] { (void)ArrayDeleteRow(aData, 0); }), 13);
  EXPECT_EQ(aData.AsArray()->Dims(), 2);
  EXPECT_EQ(aData.AsArray()->TotalCount(), 4u);
}

TEST(ArrayAppendRowTest, AnUpperBoundAtTheLimitRaisesOverflowBeforeResizing) {
  // The bound is given as count, then lower bound: one row numbered kMaxLong. An appended row
  // would need the number kMaxLong + 1, which does not fit, so 6 is raised and the bounds stay.
  Variant aData = automation::MakeArray(automation::VT_VARIANT, {SafeArrayBound{1, kMaxLong}});
  ASSERT_EQ(aData.AsArray()->UBound(1), kMaxLong);
  EXPECT_EQ(ErrorNumberOf([&] { ArrayAppendRow(aData, Variant::Long(1)); }), 6);
  EXPECT_EQ(aData.AsArray()->Count(1), 1u);
  EXPECT_EQ(aData.AsArray()->LBound(1), kMaxLong);
}

TEST(ArrayRowsTest, RowsOfAListWithAnotherLowerBoundAreNumberedByItsBounds) {
  Variant aData = automation::MakeArray(automation::VT_VARIANT, {SafeArrayBound{3, 1}});
  for (std::int32_t i = 1; i <= 3; ++i) {
    aData.AsArray()->Put({i},
                         Variant::String(std::u16string(1, static_cast<char16_t>('a' + i - 1))));
  }
  // Row 0 would be a valid offset into the storage, yet it is refused because the rows are
  // numbered 1 to 3. After one delete and one append the upper bound goes from 3 to 2 and back to
  // 3.
  EXPECT_FALSE(ArrayDeleteRow(aData, 0));
  EXPECT_FALSE(ArrayDeleteRow(aData, 4));
  EXPECT_TRUE(ArrayDeleteRow(aData, 1));
  EXPECT_EQ(Shown(aData), u"1:[b,c]");
  ArrayAppendRow(aData, Variant::String(u"d"));
  EXPECT_EQ(Shown(aData), u"1:[b,c,d]");
  EXPECT_EQ(aData.AsArray()->UBound(1), 3);
}

TEST(ArrayRowsTest, TypedListsTakeRowsConvertedToTheirElementType) {
  Variant aData = automation::MakeDoubleArray({1, 2, 3});
  EXPECT_TRUE(ArrayDeleteRow(aData, 1));
  ArrayAppendRow(aData, Variant::String(u"4.5"));
  EXPECT_EQ(aData.Type(), automation::VT_ARRAY | automation::VT_R8);
  EXPECT_EQ(Shown(aData), u"[1,3,4.5]");
  // Neither "x" nor an array converts to a Double. The text compared below shows that a failed
  // conversion leaves no extra row behind.
  EXPECT_EQ(ErrorNumberOf([&] { ArrayAppendRow(aData, Variant::String(u"x")); }), 13);
  EXPECT_EQ(ErrorNumberOf([&] { ArrayAppendRow(aData, automation::MakeDoubleArray({1})); }), 13);
  EXPECT_EQ(Shown(aData), u"[1,3,4.5]");
}

TEST(ArrayRowsTest, AnArrayVariableHeldByReferenceIsEditedInPlaceAndNeverKeepsZeroRows) {
  // The caller's array variable: it owns what it points at.
  automation::SafeArray* slot = automation::MakeVariantDoubleList({7}).ReleaseArray();
  Variant aData = Variant::ArrayByRef(&slot, automation::VT_VARIANT);
  ArrayAppendRow(aData, Variant::Double(8));
  // Noted after the append, so that the next delete can be shown to keep the same array object
  // while rows remain.
  automation::SafeArray* const edited = slot;
  // The temporary Variant is given a clone, so that slot keeps the array it owns.
  EXPECT_EQ(DoublesOf(Variant::Array(slot->Clone())), (std::vector<double>{7, 8}));
  EXPECT_TRUE(ArrayDeleteRow(aData, 0));
  EXPECT_EQ(slot, edited);
  EXPECT_EQ(DoublesOf(Variant::Array(slot->Clone())), (std::vector<double>{8}));
  // The last row goes with the array: the variable holds none, not one of zero rows.
  EXPECT_TRUE(ArrayDeleteRow(aData, 0));
  EXPECT_EQ(slot, nullptr);
  // No array is the empty list: deleting is done, appending starts a one-row array.
  EXPECT_TRUE(ArrayDeleteRow(aData, 0));
  EXPECT_TRUE(ArrayDeleteRow(aData, 5));
  ArrayAppendRow(aData, Variant::Double(9));
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->ElementType(), automation::VT_VARIANT);
  EXPECT_EQ(DoublesOf(Variant::Array(slot->Clone())), (std::vector<double>{9}));
  // aData only refers to slot, so the array started by the last append is still the test's to
  // free.
  delete slot;
}

TEST(ArrayRowsTest, TheOnlyRowOfAListHeldByReferenceLeavesTheCallersVariantEmpty) {
  Variant owner = automation::MakeVariantDoubleList({7});
  Variant aData = Variant::ByRef(&owner);
  EXPECT_TRUE(ArrayDeleteRow(aData, 0));
  EXPECT_EQ(owner.Type(), automation::VT_EMPTY);
  EXPECT_EQ(aData.Type(), automation::VT_BYREF | automation::VT_VARIANT);
}

TEST(ArrayRowsTest, ObjectRowsKeepTheirReferencesBalanced) {
  automation_test::CountingObject object;
  {
    Variant aData;
    ArrayAppendRow(aData, Variant::Long(1));
    ArrayAppendRow(aData, Variant::Object(&object));
    ArrayAppendRow(aData, Variant::Long(3));
    // Only the reference held by the list is left, as the temporary passed to the append is gone.
    // Moving the object up a row must keep the count at 1, and deleting its row must drop it to 0
    // while the list is still alive.
    EXPECT_EQ(object.Refs(), 1u);
    EXPECT_TRUE(ArrayDeleteRow(aData, 0));  // the object moves up a row
    EXPECT_EQ(object.Refs(), 1u);
    EXPECT_EQ(aData.AsArray()->VariantData()[0].AsObject(), &object);
    EXPECT_TRUE(ArrayDeleteRow(aData, 0));
    EXPECT_EQ(object.Refs(), 0u);
  }
  EXPECT_EQ(object.Refs(), 0u);
}

}  // namespace
}  // namespace qnxml
