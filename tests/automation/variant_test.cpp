/*
 * Checks how a Variant owns what it holds, by copying, moving, assigning and clearing values and
 * then looking at both sides. Strings and arrays must be duplicated by a copy, objects must gain
 * one reference per copy, and by-reference values must keep pointing at a variable they do not
 * own. CountingObject makes reference counts readable after each step, and pointer comparisons
 * show whether an array was copied or handed over. Each test builds its own values, so the order
 * of the tests does not matter.
 */
#include "automation/variant.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "automation/counting_object.h"
#include "automation/safearray.h"

namespace automation {
namespace {

using automation_test::CountingObject;

// The name appears in the trace of a failing case; type is the code expected both from the value
// and from a copy of it.
struct KindCase {
  const char* name;
  Variant value;
  VarType type;
};

TEST(VariantTest, EachKindCarriesItsTypeCode) {
  const KindCase cases[] = {
      {"empty", Variant(), VT_EMPTY},
      {"null", Variant::Null(), VT_NULL},
      {"boolean", Variant::Boolean(true), VT_BOOL},
      {"integer", Variant::Integer(-7), VT_I2},
      {"long", Variant::Long(70000), VT_I4},
      {"single", Variant::Single(1.5f), VT_R4},
      {"double", Variant::Double(2.25), VT_R8},
      {"currency", Variant::FromCurrency(Currency{15000}), VT_CY},
      {"date", Variant::Date(36526.5), VT_DATE},
      {"string", Variant::String(u"text"), VT_BSTR},
      {"error", Variant::ErrorCode(DISP_E_PARAMNOTFOUND), VT_ERROR},
      {"decimal", Variant::FromDecimal(Decimal{2, true, 0, 12345}), VT_DECIMAL},
      {"byte", Variant::Byte(200), VT_UI1},
      {"nothing", Variant::Object(nullptr), VT_DISPATCH},
      {"double array", MakeArray(VT_R8, 2), VT_ARRAY | VT_R8},
      {"variant array", MakeArray(VT_VARIANT, 2), VT_ARRAY | VT_VARIANT},
      {"string array", MakeArray(VT_BSTR, 2), VT_ARRAY | VT_BSTR},
      {"object array", MakeArray(VT_DISPATCH, 2), VT_ARRAY | VT_DISPATCH},
      {"boolean array", MakeArray(VT_BOOL, 2), VT_ARRAY | VT_BOOL},
      {"long array", MakeArray(VT_I4, 2), VT_ARRAY | VT_I4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value.Type(), c.type);
    const Variant copy(c.value);
    EXPECT_EQ(copy.Type(), c.type);
    EXPECT_FALSE(copy.IsByRef());
    // An array's code is its element type with VT_ARRAY added, so that one bit decides the answer
    // for every row.
    EXPECT_EQ(copy.IsArray(), (c.type & VT_ARRAY) != 0);
  }
}

TEST(VariantTest, ScalarsKeepTheirValueThroughCopies) {
  // Extreme and negative values, so that a copy which narrowed, truncated or lost a sign would
  // show. The smallest long is written as -2147483647 - 1 because 2147483648 does not fit an int
  // before the minus sign applies.
  const Variant values[] = {
      Variant::Integer(-32768),
      Variant::Long(-2147483647 - 1),
      Variant::Single(-0.5f),
      Variant::Double(1e300),
      Variant::FromCurrency({-922337}),
      Variant::Date(-1.25),
      Variant::ErrorCode(E_FAIL),
      Variant::FromDecimal({28, true, 0xFFFFFFFF, ~0ull}),
      Variant::Byte(255),
  };
  for (const Variant& original : values) {
    // Assigns to an existing empty Variant instead of constructing from the original, so the
    // assignment operator is what gets tested.
    Variant copy;
    copy = original;
    ASSERT_EQ(copy.Type(), original.Type());
    // Each type occurs once in the list, so the type alone tells which value to expect. A new
    // entry needs its own case, or it ends in the failure at the bottom.
    switch (original.Type()) {
      case VT_I2:
        EXPECT_EQ(copy.AsInteger(), -32768);
        break;
      case VT_I4:
        EXPECT_EQ(copy.AsLong(), -2147483647 - 1);
        break;
      case VT_R4:
        EXPECT_EQ(copy.AsSingle(), -0.5f);
        break;
      case VT_R8:
        EXPECT_EQ(copy.AsDouble(), 1e300);
        break;
      case VT_CY:
        EXPECT_EQ(copy.AsCurrency(), Currency{-922337});
        break;
      case VT_DATE:
        EXPECT_EQ(copy.AsDate(), -1.25);
        break;
      case VT_ERROR:
        EXPECT_EQ(copy.AsErrorCode(), E_FAIL);
        break;
      case VT_DECIMAL:
        EXPECT_EQ(copy.AsDecimal(), (Decimal{28, true, 0xFFFFFFFF, ~0ull}));
        break;
      case VT_UI1:
        EXPECT_EQ(copy.AsByte(), 255);
        break;
      default:
        ADD_FAILURE() << "unexpected type " << original.Type();
    }
  }
}

TEST(VariantTest, BooleansAreMinusOneAndZero) {
  EXPECT_EQ(Variant::Boolean(true).AsBool(), -1);
  EXPECT_EQ(Variant::Boolean(false).AsBool(), 0);
  // True has all bits set, as Automation defines it, so comparing with 1 would miss it.
  EXPECT_EQ(VARIANT_TRUE, -1);
}

TEST(VariantTest, CopiedStringIsIndependent) {
  Variant original = Variant::String(u"layer 0");
  Variant copy(original);
  // Changes the copy in place through the reference AsString returns; shared storage would alter
  // the original as well.
  copy.AsString() += u" copy";
  EXPECT_EQ(original.AsString(), u"layer 0");
  EXPECT_EQ(copy.AsString(), u"layer 0 copy");
}

TEST(VariantTest, CopiedArrayIsDeep) {
  Variant inner = MakeVariantArray({Variant::String(u"a"), Variant::Double(1)});
  Variant original = MakeVariantArray({inner, Variant::Long(5)});
  Variant copy(original);
  ASSERT_NE(copy.AsArray(), original.AsArray());

  Variant& copied_inner = copy.AsArray()->VariantData()[0];
  // The outer arrays being distinct is not enough: a copy of the outer elements alone could still
  // share the inner array. Both levels are then changed in the copy and read back from the
  // original.
  ASSERT_NE(copied_inner.AsArray(), original.AsArray()->VariantData()[0].AsArray());
  copied_inner.AsArray()->VariantData()[0] = Variant::String(u"changed");
  copy.AsArray()->VariantData()[1] = Variant::Long(6);

  const Variant& kept_inner = original.AsArray()->VariantData()[0];
  EXPECT_EQ(kept_inner.AsArray()->VariantData()[0].AsString(), u"a");
  EXPECT_EQ(original.AsArray()->VariantData()[1].AsLong(), 5);
}

TEST(VariantTest, ObjectReferencesAreBalanced) {
  CountingObject first;
  CountingObject second;
  {
    Variant a = Variant::Object(&first);
    EXPECT_EQ(first.Refs(), 1u);
    // Every Variant holding the object adds one reference. With a and b there are two, and
    // assigning a to c makes three while second falls to zero.
    Variant b(a);
    EXPECT_EQ(first.Refs(), 2u);
    Variant c = Variant::Object(&second);
    c = a;  // releases `second`
    EXPECT_EQ(first.Refs(), 3u);
    EXPECT_EQ(second.Refs(), 0u);
    Variant d(std::move(b));  // moves take no reference
    EXPECT_EQ(first.Refs(), 3u);
    EXPECT_EQ(b.Type(), VT_EMPTY);
    d.Clear();
    EXPECT_EQ(first.Refs(), 2u);
    EXPECT_EQ(d.Type(), VT_EMPTY);
    // The target's old reference is released and the source's is taken over. Both a and c held
    // first, so the count falls from 2 to 1.
    c = std::move(a);
    EXPECT_EQ(first.Refs(), 1u);
  }
  EXPECT_EQ(first.Refs(), 0u);
  EXPECT_EQ(second.Refs(), 0u);
}

TEST(VariantTest, ObjectArraysAddAReferencePerElement) {
  CountingObject object;
  {
    Variant array = MakeArray(VT_DISPATCH, 3);
    // Only slots 0 and 2 are filled; the empty slot between them must add nothing to the count.
    array.AsArray()->Put({0}, Variant::Object(&object));
    array.AsArray()->Put({2}, Variant::Object(&object));
    EXPECT_EQ(object.Refs(), 2u);
    Variant copy(array);
    EXPECT_EQ(object.Refs(), 4u);
    Variant list = MakeVariantArray({Variant::Object(&object), array});
    // The list adds one reference for its direct element and two for its own copy of the array: 4
    // + 3 = 7.
    EXPECT_EQ(object.Refs(), 7u);
  }
  EXPECT_EQ(object.Refs(), 0u);
}

TEST(VariantTest, EmptyObjectReferenceIsNothing) {
  Variant nothing = Variant::Object(nullptr);
  // An object value without an object is still of object type, and stays distinct from an empty
  // Variant after copying.
  EXPECT_EQ(nothing.Type(), VT_DISPATCH);
  EXPECT_EQ(nothing.AsObject(), nullptr);
  Variant copy(nothing);
  EXPECT_EQ(copy.Type(), VT_DISPATCH);
  EXPECT_EQ(copy.AsObject(), nullptr);
}

TEST(VariantTest, MovesLeaveTheSourceEmpty) {
  Variant text = Variant::String(u"moved");
  Variant target(std::move(text));
  EXPECT_EQ(text.Type(), VT_EMPTY);
  EXPECT_EQ(target.AsString(), u"moved");

  Variant array = MakeDoubleArray({1, 2});
  SafeArray* held = array.AsArray();
  Variant assigned = Variant::String(u"old");
  assigned = std::move(array);
  EXPECT_EQ(array.Type(), VT_EMPTY);
  // The same pointer shows that the array changed owner without its elements being copied. The old
  // string in the target was replaced.
  EXPECT_EQ(assigned.AsArray(), held);
}

TEST(VariantTest, SelfAssignmentKeepsTheValue) {
  Variant text = Variant::String(u"same");
  Variant& alias = text;
  // The alias hides the self-assignment from the compiler. Clearing the target before reading the
  // source would lose the text, in the copy as well as in the move below.
  text = alias;
  EXPECT_EQ(text.AsString(), u"same");
  text = std::move(alias);
  EXPECT_EQ(text.AsString(), u"same");
}

TEST(VariantTest, AssignsAnElementOfItsOwnArray) {
  // list = list(0): the element lives inside what the assignment replaces.
  Variant list = MakeVariantArray({MakeVariantArray({Variant::String(u"inner")}), Variant()});
  // The new value has to be secured before the old array is freed, because freeing the array
  // destroys the element being assigned. The move further down has the same hazard.
  list = list.AsArray()->VariantData()[0];
  ASSERT_EQ(list.Type(), VT_ARRAY | VT_VARIANT);
  EXPECT_EQ(list.AsArray()->VariantData()[0].AsString(), u"inner");

  Variant moved = MakeVariantArray({MakeVariantArray({Variant::String(u"deep")})});
  moved = std::move(moved.AsArray()->VariantData()[0]);
  ASSERT_EQ(moved.Type(), VT_ARRAY | VT_VARIANT);
  EXPECT_EQ(moved.AsArray()->VariantData()[0].AsString(), u"deep");
}

TEST(VariantTest, SwapExchangesValues) {
  CountingObject object;
  Variant a = Variant::String(u"a");
  Variant b = Variant::Object(&object);
  swap(a, b);
  EXPECT_EQ(a.AsObject(), &object);
  EXPECT_EQ(b.AsString(), u"a");
  // A swap leaves the number of holders unchanged, so the count stays at one.
  EXPECT_EQ(object.Refs(), 1u);
}

TEST(VariantTest, ByReferenceReachesTheTarget) {
  Variant target = Variant::Long(1);
  Variant ref = Variant::ByRef(&target);
  EXPECT_EQ(ref.Type(), VT_BYREF | VT_VARIANT);
  // The code is the by-reference bit 0x4000 combined with VT_VARIANT, which is 12 or 0xC.
  EXPECT_EQ(ref.Type(), 0x400C);
  EXPECT_TRUE(ref.IsByRef());
  EXPECT_EQ(&ref.Deref(), &target);
  EXPECT_EQ(ref.RefTarget(), &target);

  ref.Deref() = Variant::String(u"changed");
  EXPECT_EQ(target.AsString(), u"changed");

  // A copy of a reference refers to the same variable; destroying it leaves the variable.
  {
    Variant copy(ref);
    EXPECT_EQ(&copy.Deref(), &target);
  }
  EXPECT_EQ(target.AsString(), u"changed");

  const Variant plain = Variant::Long(3);
  // On a value that is not a reference, Deref returns the value itself, so callers can use it
  // without checking first.
  EXPECT_EQ(&plain.Deref(), &plain);
}

TEST(VariantTest, DerefFollowsOneLevel) {
  Variant target = Variant::Long(1);
  Variant first = Variant::ByRef(&target);
  Variant second = Variant::ByRef(&first);
  // A reference to a reference yields the inner reference, not the long behind it. Code that needs
  // the final value must follow the chain itself.
  EXPECT_EQ(&second.Deref(), &first);
}

TEST(VariantTest, ArrayByReferenceDoesNotOwnTheArray) {
  Variant owner = MakeDoubleArray({1.5, 2.5});
  SafeArray* slot = owner.AsArray();
  {
    // Takes the address of the array pointer, so slot must outlive ref. The element type is passed
    // separately and becomes part of the type code.
    Variant ref = Variant::ArrayByRef(&slot, VT_R8);
    EXPECT_EQ(ref.Type(), VT_BYREF | VT_ARRAY | VT_R8);
    EXPECT_EQ(ref.AsArray(), owner.AsArray());
    Variant copy(ref);
    EXPECT_EQ(copy.AsArray(), owner.AsArray());
    EXPECT_EQ(copy.ReleaseArray(), nullptr);  // nothing to hand over
  }
  // Both references are destroyed by now. Reading an element shows that neither freed the array,
  // which still belongs to owner.
  EXPECT_EQ(owner.AsArray()->DoubleData()[1], 2.5);
}

TEST(VariantTest, ReleaseArrayHandsOverOwnership) {
  Variant array = MakeDoubleArray({4});
  SafeArray* held = array.AsArray();
  SafeArray* released = array.ReleaseArray();
  EXPECT_EQ(released, held);
  EXPECT_EQ(array.Type(), VT_EMPTY);
  EXPECT_EQ(array.AsArray(), nullptr);
  // After the release the caller owns the array, and the Variant is empty and will not free it.
  // Without this delete it would leak.
  delete released;
  EXPECT_EQ(Variant::Long(1).ReleaseArray(), nullptr);
}

TEST(VariantTest, NullArrayIsAnEmptyVariantArray) {
  Variant array = Variant::Array(nullptr);
  // With no array to take an element type from, the code falls back to VT_VARIANT. Copying must
  // also cope with the null pointer.
  EXPECT_EQ(array.Type(), VT_ARRAY | VT_VARIANT);
  EXPECT_EQ(array.AsArray(), nullptr);
  Variant copy(array);
  EXPECT_EQ(copy.AsArray(), nullptr);
}

}  // namespace
}  // namespace automation
