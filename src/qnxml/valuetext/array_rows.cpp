#include "qnxml/valuetext/array_rows.h"

#include <limits>
#include <utility>

#include "automation/conversions.h"
#include "automation/error.h"
#include "automation/safearray.h"

namespace qnxml {
namespace {

using automation::SafeArray;
using automation::Variant;

// The array of a list that holds rows; raises for every other value but the empty one.
SafeArray& RowsOf(const Variant& list) {
  if (!list.IsArray()) automation::Raise(automation::Error::TypeMismatch());
  SafeArray* array = list.AsArray();
  if (!array) automation::Raise(automation::Error::SubscriptOutOfRange());
  if (array->Dims() != 1) automation::Raise(automation::Error::TypeMismatch());
  return *array;
}

// An array variable held by reference cannot become the empty Variant: with no rows it holds
// no array at all, which the operations take as the empty list.
bool IsUnallocatedArrayVariable(const Variant& list) {
  SafeArray** slot = list.ArraySlot();
  return slot && !*slot;
}

void RaiseUnlessEmptyOrArray(const Variant& list) {
  if (list.Type() != automation::VT_EMPTY && !IsUnallocatedArrayVariable(list)) RowsOf(list);
}

Variant OneRowList(Variant row) {
  Variant list = automation::MakeArray(automation::VT_VARIANT, 1);
  list.AsArray()->VariantData()[0] = std::move(row);
  return list;
}

// Moves row `from` into row `to`, both zero-based positions in storage.
void ShiftRow(SafeArray& rows, std::int32_t lower_bound, std::uint32_t from, std::uint32_t to) {
  if (rows.ElementType() == automation::VT_VARIANT) {
    rows.VariantData()[to] = std::move(rows.VariantData()[from]);
    return;
  }
  const std::int32_t source[] = {static_cast<std::int32_t>(lower_bound + std::int64_t{from})};
  const std::int32_t target[] = {static_cast<std::int32_t>(lower_bound + std::int64_t{to})};
  rows.Put(target, rows.Get(source));
}

// Appends `row`, which the list does not share storage with.
void AppendOwnedRow(Variant& list, Variant row) {
  if (list.Type() == automation::VT_EMPTY) {
    list = OneRowList(std::move(row));
    return;
  }
  if (IsUnallocatedArrayVariable(list)) {
    const automation::SafeArrayBound bound{1, 0};
    SafeArray* rows = SafeArray::Create(
        automation::VarType(list.Type() & ~(automation::VT_BYREF | automation::VT_ARRAY)),
        {&bound, 1});
    *list.ArraySlot() = rows;
    const std::int32_t index[] = {0};
    rows->Put(index, row);
    return;
  }
  SafeArray& rows = RowsOf(list);
  const std::int32_t new_upper = automation::CheckedAdd(rows.UBound(1), 1);
  if (rows.Count(1) == std::numeric_limits<std::uint32_t>::max()) {
    automation::Raise(automation::Error::Overflow());
  }
  if (rows.ElementType() != automation::VT_VARIANT) {
    row = automation::ChangeType(row, rows.ElementType());
  }
  rows.RedimPreserve(rows.Count(1) + 1);
  if (rows.ElementType() == automation::VT_VARIANT) {
    rows.VariantData()[rows.Count(1) - 1] = std::move(row);
  } else {
    const std::int32_t index[] = {new_upper};
    rows.Put(index, row);
  }
}

}  // namespace

void ArrayAppendRow(Variant& aData, const Variant& vRow) {
  Variant& list = aData.Deref();
  RaiseUnlessEmptyOrArray(list);
  // A copy first: vRow may be the list itself or one of its rows.
  AppendOwnedRow(list, Variant(vRow.Deref()));
}

void ArrayAppendRow(Variant& aData, Variant&& vRow) {
  Variant& list = aData.Deref();
  RaiseUnlessEmptyOrArray(list);
  // A reference may still lead into the list, and the list may be handed over as its own row:
  // only a separate row held by value is taken over.
  const bool separate = !vRow.IsByRef() && &vRow != &aData && &vRow != &list;
  AppendOwnedRow(list, separate ? std::move(vRow) : Variant(vRow.Deref()));
}

bool ArrayDeleteRow(Variant& aData, std::int32_t nRow) {
  Variant& list = aData.Deref();
  if (list.Type() == automation::VT_EMPTY || IsUnallocatedArrayVariable(list)) return true;
  SafeArray& rows = RowsOf(list);
  const std::int32_t lower = rows.LBound(1);
  const std::int32_t upper = rows.UBound(1);
  if (nRow > upper || nRow < lower) return false;
  const std::uint32_t count = rows.Count(1);
  if (count == 1) {
    if (SafeArray** slot = list.ArraySlot()) {
      delete *slot;
      *slot = nullptr;
    } else {
      list = Variant();
    }
    return true;
  }
  for (auto i = static_cast<std::uint32_t>(std::int64_t{nRow} - lower); i + 1 < count; ++i) {
    ShiftRow(rows, lower, i + 1, i);
  }
  rows.RedimPreserve(count - 1);
  return true;
}

}  // namespace qnxml
