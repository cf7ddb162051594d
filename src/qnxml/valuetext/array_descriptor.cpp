/*
 * Copies an array value's header into a descriptor, whose bounds can then be read by dimension
 * number; pvData still points at the array's own elements.
 */
#include "qnxml/valuetext/array_descriptor.h"

#include <algorithm>

#include "automation/error.h"

namespace qnxml {

const automation::SafeArrayBound& ArrayDescriptor::Bounds(int iIndex) const {
  // cDims can exceed what aBounds has room for, so the smaller of the two limits the index.
  const int stored = std::min<int>(cDims, automation::kMaxArrayDims);
  if (iIndex < 1 || iIndex > stored) automation::Raise(automation::Error::SubscriptOutOfRange());
  return aBounds[static_cast<std::size_t>(iIndex - 1)];
}

bool GetArrayDescriptor(const automation::Variant& vArray, ArrayDescriptor& tDescriptor) {
  const automation::Variant& value = vArray.Deref();
  if (!value.IsArray()) return false;
  const automation::SafeArray* array = value.AsArray();
  if (!array) return false;
  const automation::SafeArrayHeader& header = array->Header();
  tDescriptor.cDims = static_cast<std::int16_t>(header.cDims);
  tDescriptor.fFeatures = header.fFeatures;
  tDescriptor.cbElements = static_cast<std::int32_t>(header.cbElements);
  tDescriptor.cLocks = static_cast<std::int32_t>(header.cLocks);
  tDescriptor.pvData = header.pvData;
  // A count above 32767 turns negative in the 16-bit field and ends here too.
  if (tDescriptor.cDims < 1) return false;
  const auto count = std::min<std::size_t>(header.cDims, automation::kMaxArrayDims);
  std::copy_n(header.rgsabound, count, tDescriptor.aBounds.begin());
  return true;
}

}  // namespace qnxml
