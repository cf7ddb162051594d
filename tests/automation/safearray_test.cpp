/*
 * Checks the SafeArray container through its public calls: creating arrays with given bounds,
 * reading and writing elements by index, converting values, resizing the last dimension, cloning,
 * and the helpers that wrap a new array in a Variant. Values go in through Put and are read back
 * through Get, and several tests also look at the raw storage to pin down the layout. Object
 * elements are tested with CountingObject, whose reference count shows whether an operation kept,
 * dropped or duplicated a reference. Errors are expected as numbers, caught by a shared helper.
 */
#include "automation/safearray.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "automation/counting_object.h"
#include "automation/error.h"

namespace automation {
namespace {

using automation_test::CountingObject;

// Lets a test write the bounds as a brace list of {count, lower bound} pairs, first dimension
// first. The array comes back as a raw pointer that the caller owns, so it goes straight into a
// unique_ptr. The span merely borrows the list, which lives until the call ends.
std::unique_ptr<SafeArray> Create(VarType type, std::initializer_list<SafeArrayBound> bounds) {
  return std::unique_ptr<SafeArray>(
      SafeArray::Create(type, std::span<const SafeArrayBound>(bounds.begin(), bounds.size())));
}

// Passes when the action throws an Error with this number. Finishing without a throw is recorded
// as a failure but does not stop the test, and an exception of another type is not caught here.
template <class F>
void ExpectError(std::int32_t number, F&& action) {
  try {
    action();
    ADD_FAILURE() << "no error raised, expected " << number;
  } catch (const Error& error) {
    EXPECT_EQ(error.Number(), number) << error.what();
  }
}

TEST(SafeArrayTest, HeaderStoresBoundsFromTheLastDimension) {
  const auto array = Create(VT_R8, {{2, 0}, {3, 0}});  // 2 rows, 3 columns
  const SafeArrayHeader& header = array->Header();
  EXPECT_EQ(header.cDims, 2);
  EXPECT_EQ(header.fFeatures, FADF_HAVEVARTYPE);
  EXPECT_EQ(header.cbElements, sizeof(double));
  EXPECT_EQ(header.cLocks, 0u);
  EXPECT_NE(header.pvData, nullptr);
  // The header keeps the bounds in reverse: entry 0 is the last dimension, while Count, LBound and
  // UBound number dimensions from 1 at the first. Here rgsabound[0] has 3 elements and Count(1)
  // gives 2.
  EXPECT_EQ(header.rgsabound[0].cElements, 3u);  // the column dimension
  EXPECT_EQ(header.rgsabound[0].lLbound, 0);
  EXPECT_EQ(header.rgsabound[1].cElements, 2u);
  EXPECT_EQ(array->Count(1), 2u);
  EXPECT_EQ(array->Count(2), 3u);
  EXPECT_EQ(array->TotalCount(), 6u);
  EXPECT_EQ(array->ElementType(), VT_R8);
}

TEST(SafeArrayTest, ElementSizeAndFeaturesFollowTheElementType) {
  struct Case {
    VarType type;
    std::uint32_t size;
    std::uint16_t features;
  };
  // Strings, objects and Variants carry a second feature flag next to FADF_HAVEVARTYPE, and their
  // size is that of the C++ type held in the element: a VT_BSTR element is a whole std::u16string,
  // not a pointer to characters.
  const Case cases[] = {
      {VT_I2, 2, FADF_HAVEVARTYPE},
      {VT_I4, 4, FADF_HAVEVARTYPE},
      {VT_R4, 4, FADF_HAVEVARTYPE},
      {VT_R8, 8, FADF_HAVEVARTYPE},
      {VT_CY, 8, FADF_HAVEVARTYPE},
      {VT_DATE, 8, FADF_HAVEVARTYPE},
      {VT_BOOL, 2, FADF_HAVEVARTYPE},
      {VT_ERROR, 4, FADF_HAVEVARTYPE},
      {VT_UI1, 1, FADF_HAVEVARTYPE},
      {VT_DECIMAL, sizeof(Decimal), FADF_HAVEVARTYPE},
      {VT_BSTR, sizeof(std::u16string), FADF_HAVEVARTYPE | FADF_BSTR},
      {VT_DISPATCH, sizeof(IDispatch*), FADF_HAVEVARTYPE | FADF_DISPATCH},
      {VT_VARIANT, sizeof(Variant), FADF_HAVEVARTYPE | FADF_VARIANT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const auto array = Create(c.type, {{4, 0}});
    EXPECT_EQ(array->Header().cbElements, c.size);
    EXPECT_EQ(array->Header().fFeatures, c.features);
    // New elements are empty: zero, an empty string, no object, an Empty Variant.
    const Variant first = array->Get({0});
    // An element of a Variant array reports the type of what it holds, so a new one reads as
    // VT_EMPTY. The other arrays report their element type even when nothing has been stored yet.
    EXPECT_EQ(first.Type(), c.type == VT_VARIANT ? VT_EMPTY : c.type);
  }
}

TEST(SafeArrayTest, CreateRefusesBadShapes) {
  // Zero counts are legal in themselves, so it is the ninth dimension that gets refused here;
  // eight is the limit, as the last case of this test shows.
  const SafeArrayBound nine[9] = {};
  ExpectError(5, [&] { SafeArray::Create(VT_R8, std::span<const SafeArrayBound>(nine, 9)); });
  ExpectError(5, [&] { SafeArray::Create(VT_R8, {}); });
  ExpectError(5, [&] { Create(VT_NULL, {{1, 0}}); });
  ExpectError(5, [&] { Create(VT_UNKNOWN, {{1, 0}}); });
  // More elements than an address space holds.
  ExpectError(7, [&] { Create(VT_R8, {{0xFFFFFFFF, 0}, {0xFFFFFFFF, 0}, {0xFFFFFFFF, 0}}); });
  // Counts of 1 keep the array at 2 elements in total, so the test reaches the deepest shape
  // without much storage.
  const SafeArrayBound eight[8] = {{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {2, 0}};
  const std::unique_ptr<SafeArray> deepest(
      SafeArray::Create(VT_I4, std::span<const SafeArrayBound>(eight, 8)));
  EXPECT_EQ(deepest->Dims(), 8);
}

TEST(SafeArrayTest, FirstIndexVariesFastestInStorage) {
  const auto array = Create(VT_R8, {{2, 1}, {3, -1}});  // rows 1..2, columns -1..1
  for (std::int32_t row = 1; row <= 2; ++row) {
    for (std::int32_t column = -1; column <= 1; ++column) {
      // Row times ten plus column gives six different values, 9, 10, 11 and 19, 20, 21, so an
      // element stored at the wrong place shows up.
      array->Put({row, column}, Variant::Double(row * 10 + column));
    }
  }
  const double* data = array->DoubleData();
  for (std::int32_t row = 1; row <= 2; ++row) {
    for (std::int32_t column = -1; column <= 1; ++column) {
      // Each index is first reduced by its lower bound, then the column is multiplied by the 2
      // rows. Row 2, column 0 gives 1 + 1 * 2 = 3, where 20 must lie.
      const std::size_t offset = static_cast<std::size_t>((row - 1) + (column + 1) * 2);
      EXPECT_EQ(data[offset], row * 10 + column) << row << "," << column;
      EXPECT_EQ(array->Get({row, column}).AsDouble(), row * 10 + column);
    }
  }
}

TEST(SafeArrayTest, ThreeDimensionsRoundTrip) {
  const auto array = Create(VT_VARIANT, {{2, 0}, {3, 0}, {4, 0}});
  for (std::int32_t i = 0; i < 2; ++i) {
    for (std::int32_t j = 0; j < 3; ++j) {
      for (std::int32_t k = 0; k < 4; ++k) {
        array->Put({i, j, k}, Variant::Long(i * 100 + j * 10 + k));
      }
    }
  }
  EXPECT_EQ(array->Get({1, 2, 3}).AsLong(), 123);
  EXPECT_EQ(array->Get({0, 1, 2}).AsLong(), 12);
  // The step of a dimension is the product of the counts before it: 1, then 2, then 2 * 3 = 6.
  // Index {1, 2, 3} is therefore at 1 + 4 + 18 = 23, the last of the 24 elements.
  EXPECT_EQ(array->VariantData()[1 + 2 * 2 + 3 * 6].AsLong(), 123);
  EXPECT_EQ(array->LBound(3), 0);
  EXPECT_EQ(array->UBound(3), 3);
}

TEST(SafeArrayTest, LowerBoundsOtherThanZero) {
  const auto array = Create(VT_I4, {{3, 5}});
  EXPECT_EQ(array->LBound(1), 5);
  // The upper bound is the lower bound plus the count less one: 5 + 3 - 1 = 7. For the negative
  // array below it is -2 + 2 - 1 = -1.
  EXPECT_EQ(array->UBound(1), 7);
  array->Put({5}, Variant::Long(50));
  array->Put({7}, Variant::Long(70));
  EXPECT_EQ(array->Get({5}).AsLong(), 50);
  EXPECT_EQ(array->Get({7}).AsLong(), 70);

  const auto negative = Create(VT_I4, {{2, -2}});
  EXPECT_EQ(negative->UBound(1), -1);
  negative->Put({-2}, Variant::Long(1));
  EXPECT_EQ(negative->Get({-2}).AsLong(), 1);
}

TEST(SafeArrayTest, OutOfRangeRaisesSubscriptOutOfRange) {
  const auto array = Create(VT_VARIANT, {{3, 5}, {2, -1}});
  // Valid indices are 5 to 7 and -1 to 0. The list goes one below and one above in both
  // dimensions, then gives too few, too many and no indices. The last entry is the smallest 32-bit
  // integer, from which the lower bound 5 cannot be subtracted in 32 bits without overflow.
  const std::vector<std::vector<std::int32_t>> bad = {
      {4, -1}, {8, -1}, {5, -2}, {5, 1}, {5}, {5, 0, 0}, {}, {-2147483647 - 1, 0}};
  for (const auto& indices : bad) {
    ExpectError(9, [&] { array->Get(std::span<const std::int32_t>(indices)); });
    ExpectError(9, [&] { array->Put(std::span<const std::int32_t>(indices), Variant::Long(1)); });
  }
  // Dimension numbers start at 1 and this array has two, so 0, 3 and -1 name no dimension and
  // raise the same error as a bad index.
  ExpectError(9, [&] { array->LBound(0); });
  ExpectError(9, [&] { array->UBound(3); });
  ExpectError(9, [&] { array->Count(-1); });
}

TEST(SafeArrayTest, PutConvertsToTheElementType) {
  const auto longs = Create(VT_I4, {{2, 0}});
  longs->Put({0}, Variant::String(u" 42 "));
  EXPECT_EQ(longs->Get({0}).Type(), VT_I4);
  EXPECT_EQ(longs->Get({0}).AsLong(), 42);
  longs->Put({1}, Variant::Double(2.5));
  // 2.5 is rounded to 2; rounding halves upward would give 3.
  EXPECT_EQ(longs->Get({1}).AsLong(), 2);
  // The conversion has to succeed before the element is touched, which is why 42 is still there
  // afterwards.
  ExpectError(13, [&] { longs->Put({0}, Variant::String(u"forty")); });
  EXPECT_EQ(longs->Get({0}).AsLong(), 42);  // unchanged by the failed put

  const auto integers = Create(VT_I2, {{1, 0}});
  // 40000 is above 32767, the largest 16-bit signed value, so this is an overflow (6) and not a
  // type mismatch (13).
  ExpectError(6, [&] { integers->Put({0}, Variant::Long(40000)); });

  const auto strings = Create(VT_BSTR, {{1, 0}});
  strings->Put({0}, Variant::Double(0.5));
  EXPECT_EQ(strings->Get({0}).AsString(), u"0.5");

  const auto booleans = Create(VT_BOOL, {{1, 0}});
  booleans->Put({0}, Variant::Long(7));
  // A nonzero number is stored as VARIANT_TRUE, so the 7 itself is not kept.
  EXPECT_EQ(booleans->Get({0}).AsBool(), VARIANT_TRUE);
}

TEST(SafeArrayTest, VariantElementsStoreWhatAReferenceReaches) {
  const auto array = Create(VT_VARIANT, {{1, 0}});
  Variant target = Variant::String(u"target");
  // Put follows the reference and stores the value found there at that moment. The later
  // assignment to target therefore does not reach the array.
  array->Put({0}, Variant::ByRef(&target));
  EXPECT_EQ(array->Get({0}).Type(), VT_BSTR);
  target = Variant::Long(1);
  EXPECT_EQ(array->Get({0}).AsString(), u"target");
}

TEST(SafeArrayTest, ObjectElementsHoldOneReferenceEach) {
  // The objects are declared outside the inner block so that they outlive the array, and their
  // counts can still be read once it has gone.
  CountingObject a;
  CountingObject b;
  {
    const auto array = Create(VT_DISPATCH, {{2, 0}});
    array->Put({0}, Variant::Object(&a));
    array->Put({1}, Variant::Object(&a));
    EXPECT_EQ(a.Refs(), 2u);
    array->Put({1}, Variant::Object(&b));  // replaces and releases
    EXPECT_EQ(a.Refs(), 1u);
    EXPECT_EQ(b.Refs(), 1u);
    {
      // The Variant that was read holds a reference of its own, which makes the count 2 until this
      // block ends.
      const Variant got = array->Get({0});
      EXPECT_EQ(got.AsObject(), &a);
      EXPECT_EQ(a.Refs(), 2u);
    }
    // The refused put must not release the object already in the element, so the count stays at 1.
    ExpectError(13, [&] { array->Put({0}, Variant::Long(1)); });
    EXPECT_EQ(a.Refs(), 1u);
  }
  EXPECT_EQ(a.Refs(), 0u);
  EXPECT_EQ(b.Refs(), 0u);
}

TEST(SafeArrayTest, RedimPreserveKeepsVariantElements) {
  CountingObject object;
  {
    auto array = MakeVariantArray(
        {Variant::String(u"zero"), Variant::Object(&object), MakeDoubleArray({1, 2})});
    // Borrowed from the Variant, which still owns the array; the pointer is good as long as array
    // keeps holding it.
    SafeArray* list = array.AsArray();
    // The argument is the new number of elements in the last dimension, not its upper bound: 5
    // elements from 0 end at index 4.
    list->RedimPreserve(5);
    EXPECT_EQ(list->UBound(1), 4);
    EXPECT_EQ(list->Get({0}).AsString(), u"zero");
    EXPECT_EQ(list->Get({1}).AsObject(), &object);
    EXPECT_EQ(list->Get({2}).AsArray()->DoubleData()[1], 2);
    EXPECT_EQ(list->Get({4}).Type(), VT_EMPTY);
    // Still 1: moving the elements to their new place neither added a reference nor lost one.
    EXPECT_EQ(object.Refs(), 1u);

    list->RedimPreserve(1);  // drops the object and the inner array
    EXPECT_EQ(object.Refs(), 0u);
    EXPECT_EQ(list->TotalCount(), 1u);
    EXPECT_EQ(list->Get({0}).AsString(), u"zero");
    // An array without elements stays usable, and the next call grows it again from nothing.
    list->RedimPreserve(0);
    EXPECT_EQ(list->TotalCount(), 0u);
    list->RedimPreserve(2);
    EXPECT_EQ(list->Get({1}).Type(), VT_EMPTY);
  }
}

TEST(SafeArrayTest, RedimPreserveKeepsStringsDoublesAndObjects) {
  const auto strings = Create(VT_BSTR, {{2, 0}});
  // The two strings differ in where their characters are: the long one has them on the heap, the
  // short one can hold them inside the element. Both must survive being moved to new storage.
  strings->Put({0}, Variant::String(u"a long string that does not fit inline storage"));
  strings->Put({1}, Variant::String(u"b"));
  strings->RedimPreserve(3);
  EXPECT_EQ(strings->Get({0}).AsString(), u"a long string that does not fit inline storage");
  EXPECT_EQ(strings->Get({1}).AsString(), u"b");
  EXPECT_EQ(strings->Get({2}).AsString(), u"");
  strings->RedimPreserve(1);
  EXPECT_EQ(strings->Get({0}).AsString(), u"a long string that does not fit inline storage");

  // Indices run from 1 to 2, and after the growth from 1 to 4: the lower bound is kept and new
  // elements are added at the end.
  const auto doubles = Create(VT_R8, {{2, 1}});
  doubles->Put({1}, Variant::Double(1.5));
  doubles->Put({2}, Variant::Double(2.5));
  doubles->RedimPreserve(4);
  EXPECT_EQ(doubles->LBound(1), 1);
  EXPECT_EQ(doubles->Get({2}).AsDouble(), 2.5);
  EXPECT_EQ(doubles->Get({4}).AsDouble(), 0);

  CountingObject object;
  {
    const auto objects = Create(VT_DISPATCH, {{3, 0}});
    for (std::int32_t i = 0; i < 3; ++i)
      objects->Put({i}, Variant::Object(&object));
    EXPECT_EQ(object.Refs(), 3u);
    objects->RedimPreserve(5);
    EXPECT_EQ(object.Refs(), 3u);
    EXPECT_EQ(objects->Get({4}).AsObject(), nullptr);
    // Two of the three stored references are dropped, together with the empty new slots, so the
    // count goes from 3 to 1.
    objects->RedimPreserve(1);
    EXPECT_EQ(object.Refs(), 1u);
  }
  EXPECT_EQ(object.Refs(), 0u);
}

TEST(SafeArrayTest, RedimPreserveChangesTheLastDimensionOfATable) {
  const auto table = Create(VT_I4, {{2, 0}, {2, 0}});
  for (std::int32_t row = 0; row < 2; ++row) {
    for (std::int32_t column = 0; column < 2; ++column) {
      table->Put({row, column}, Variant::Long(row * 10 + column));
    }
  }
  // As the first index varies fastest, adding columns leaves the existing offsets as they are: {1,
  // 1} is at 1 + 1 * 2 = 3 before and after. The new column simply follows.
  table->RedimPreserve(3);
  EXPECT_EQ(table->Count(1), 2u);
  EXPECT_EQ(table->Count(2), 3u);
  EXPECT_EQ(table->Header().rgsabound[0].cElements, 3u);
  for (std::int32_t row = 0; row < 2; ++row) {
    for (std::int32_t column = 0; column < 2; ++column) {
      EXPECT_EQ(table->Get({row, column}).AsLong(), row * 10 + column);
    }
    EXPECT_EQ(table->Get({row, 2}).AsLong(), 0);
  }
}

TEST(SafeArrayTest, RedimPreserveRefusesACountThatOverflows) {
  // No storage (the last dimension is empty), but 2^60 elements per index of the last one.
  const auto array = Create(VT_R8, {{0x80000000u, 0}, {0x20000000u, 0}, {0, 0}});
  // 2^31 * 2^29 = 2^60 elements per index, times 16 is 2^64, which wraps to 0 in 64-bit
  // arithmetic. An unchecked product would look like an empty array. The bounds must also stay as
  // they were after the refusal.
  ExpectError(7, [&] { array->RedimPreserve(16); });
  EXPECT_EQ(array->Count(3), 0u);
  EXPECT_EQ(array->TotalCount(), 0u);
}

TEST(SafeArrayTest, CloneIsDeep) {
  CountingObject object;
  {
    const auto original = Create(VT_VARIANT, {{2, 0}, {2, 3}});
    original->Put({0, 3}, Variant::String(u"text"));
    original->Put({1, 3}, MakeVariantArray({Variant::Long(1)}));
    original->Put({0, 4}, Variant::Object(&object));
    const std::unique_ptr<SafeArray> copy(original->Clone());
    EXPECT_EQ(copy->Dims(), 2);
    EXPECT_EQ(copy->LBound(2), 3);
    EXPECT_EQ(copy->Count(1), 2u);
    // One reference from the original's element and one from the copy's.
    EXPECT_EQ(object.Refs(), 2u);
    EXPECT_EQ(copy->Get({0, 3}).AsString(), u"text");

    // Element 1 of the storage is index {1, 3}, row 1 of the first column. Writing through it
    // changes the copy's inner array, so the original still reads 1 if that array was cloned as
    // well.
    copy->VariantData()[1].AsArray()->Put({0}, Variant::Long(2));
    copy->Put({0, 3}, Variant::String(u"other"));
    EXPECT_EQ(original->Get({1, 3}).AsArray()->Get({0}).AsLong(), 1);
    EXPECT_EQ(original->Get({0, 3}).AsString(), u"text");
  }
  EXPECT_EQ(object.Refs(), 0u);

  const auto strings = Create(VT_BSTR, {{1, 0}});
  strings->Put({0}, Variant::String(u"s"));
  const std::unique_ptr<SafeArray> string_copy(strings->Clone());
  string_copy->Put({0}, Variant::String(u"t"));
  EXPECT_EQ(strings->Get({0}).AsString(), u"s");

  CountingObject element;
  {
    const auto objects = Create(VT_DISPATCH, {{2, 0}});
    // Element 0 is left without an object, so cloning has to cope with a null pointer next to a
    // real one.
    objects->Put({1}, Variant::Object(&element));
    const std::unique_ptr<SafeArray> object_copy(objects->Clone());
    EXPECT_EQ(element.Refs(), 2u);
    EXPECT_EQ(object_copy->Get({0}).AsObject(), nullptr);
  }
  EXPECT_EQ(element.Refs(), 0u);

  const auto doubles = Create(VT_R8, {{2, 0}});
  doubles->Put({1}, Variant::Double(9));
  const std::unique_ptr<SafeArray> double_copy(doubles->Clone());
  EXPECT_NE(double_copy->DoubleData(), doubles->DoubleData());
  EXPECT_EQ(double_copy->Get({1}).AsDouble(), 9);
}

TEST(SafeArrayTest, MakersBuildZeroBasedLists) {
  const Variant variants = MakeVariantArray({Variant::Long(1), Variant::String(u"two")});
  EXPECT_EQ(variants.Type(), VT_ARRAY | VT_VARIANT);
  EXPECT_EQ(variants.AsArray()->LBound(1), 0);
  EXPECT_EQ(variants.AsArray()->UBound(1), 1);
  EXPECT_EQ(variants.AsArray()->Get({1}).AsString(), u"two");

  const Variant doubles = MakeDoubleArray({0.5, 1.5, 2.5});
  EXPECT_EQ(doubles.Type(), VT_ARRAY | VT_R8);
  EXPECT_EQ(doubles.AsArray()->Get({2}).AsDouble(), 2.5);

  // Here each number sits in a Variant of type VT_R8, whereas MakeDoubleArray stores the bare
  // doubles.
  const Variant list = MakeVariantDoubleList({3, 4});
  EXPECT_EQ(list.Type(), VT_ARRAY | VT_VARIANT);
  EXPECT_EQ(list.AsArray()->Get({1}).Type(), VT_R8);
  EXPECT_EQ(list.AsArray()->Get({1}).AsDouble(), 4);

  const Variant empty = MakeDoubleArray({});
  EXPECT_EQ(empty.AsArray()->TotalCount(), 0u);
  // With no elements the upper bound is 0 + 0 - 1 = -1, so even index 0 is out of range.
  EXPECT_EQ(empty.AsArray()->UBound(1), -1);
  ExpectError(9, [&] { empty.AsArray()->Get({0}); });

  const Variant table = MakeArray(VT_R8, {{2, 0}, {3, 0}});
  EXPECT_EQ(table.AsArray()->Dims(), 2);
  EXPECT_EQ(table.AsArray()->Count(2), 3u);
}

}  // namespace
// Rows made in one block are separate arrays: what one holds, grows to or gives up, and when it
// goes, leaves the others as they were; the block goes with the last of them (the leak and
// address checks of the sanitizer build see the rest).
TEST(MakeVariantRowsTest, RowsMadeTogetherChangeAndGoOneByOne) {
  CountingObject object;
  // The zero gives one row without elements between rows that have some, the case that is grown
  // below.
  const std::uint32_t lengths[] = {2, 0, 3, 1};
  Variant table = MakeVariantRows(lengths);
  ASSERT_EQ(table.Type(), VT_ARRAY | VT_VARIANT);
  SafeArray& list = *table.AsArray();
  ASSERT_EQ(list.Count(1), 4u);
  for (std::int32_t i = 0; i < 4; ++i) {
    const SafeArray& row = *list.VariantData()[i].AsArray();
    EXPECT_EQ(list.VariantData()[i].Type(), VT_ARRAY | VT_VARIANT);
    EXPECT_EQ(row.LBound(1), 0);
    EXPECT_EQ(row.Count(1), lengths[i]);
    for (std::uint32_t j = 0; j < lengths[i]; ++j)
      EXPECT_EQ(row.VariantData()[j].Type(), VT_EMPTY);
  }
  SafeArray& first = *list.VariantData()[0].AsArray();
  SafeArray& third = *list.VariantData()[2].AsArray();
  first.Put({0}, Variant::String(std::u16string(40, u'a')));  // too long to be held inline
  first.Put({1}, Variant::Object(&object));
  for (std::int32_t j = 0; j < 3; ++j)
    third.Put({j}, Variant::Double(j + 0.5));
  // The empty row grows out of the block; the third row is untouched by it.
  SafeArray& second = *list.VariantData()[1].AsArray();
  // Growing from 0 to 20 elements needs far more room than this row was given, and its neighbour
  // must not be overwritten.
  second.RedimPreserve(20);
  second.Put({19}, Variant::String(u"grown"));
  EXPECT_EQ(third.Get({0}).AsDouble(), 0.5);
  EXPECT_EQ(third.Get({2}).AsDouble(), 2.5);

  // A copy of the list is a deep copy, in blocks of its own.
  Variant copy = table;
  copy.AsArray()->VariantData()[2].AsArray()->Put({1}, Variant::Double(-1));
  EXPECT_EQ(third.Get({1}).AsDouble(), 1.5);

  // A row taken out outlives the list; the others go as the list goes.
  Variant kept = std::move(list.VariantData()[2]);
  list.VariantData()[0] = Variant::Long(5);  // releases the first row in the middle of the block
  EXPECT_EQ(object.Refs(), 1u);              // the copy's reference
  // The list and the rows still in it end here, so list, first and second must not be used from
  // now on. The row moved into kept stays alive.
  table = Variant();
  EXPECT_EQ(kept.AsArray()->Get({2}).AsDouble(), 2.5);
  kept.AsArray()->Put({2}, Variant::String(u"still here"));
  EXPECT_EQ(kept.AsArray()->Get({2}).AsString(), u"still here");
  kept = Variant();
  const SafeArray& copied_first = *copy.AsArray()->VariantData()[0].AsArray();
  EXPECT_EQ(copied_first.Get({0}).AsString(), std::u16string(40, u'a'));
  // The copy was taken after the second row had grown, so it has an index 19 too.
  EXPECT_EQ(copy.AsArray()->VariantData()[1].AsArray()->Get({19}).AsString(), u"grown");
  copy = Variant();
  EXPECT_EQ(object.Refs(), 0u);
}

TEST(MakeVariantRowsTest, NoRowsIsAnEmptyList) {
  const Variant table = MakeVariantRows({});
  ASSERT_EQ(table.Type(), VT_ARRAY | VT_VARIANT);
  EXPECT_EQ(table.AsArray()->Count(1), 0u);
  EXPECT_EQ(table.AsArray()->UBound(1), -1);
}

}  // namespace automation
