// The shape of an array value: a copy of its header and of its bounds.
#pragma once

#include <array>
#include <cstdint>

#include "automation/safearray.h"
#include "automation/variant.h"

namespace qnxml {

struct ArrayDescriptor {
  std::int16_t cDims = 0;
  std::uint16_t fFeatures = 0;
  std::int32_t cbElements = 0;
  std::int32_t cLocks = 0;
  void* pvData = nullptr;
  // In the header's order: the last (rightmost) dimension first.
  std::array<automation::SafeArrayBound, automation::kMaxArrayDims> aBounds{};

  // Bounds(1) belongs to the last dimension, Bounds(cDims) to the first; raises 9 outside
  // 1 to cDims.
  const automation::SafeArrayBound& Bounds(int iIndex) const;
};

// Fills tDescriptor from the array that vArray holds (directly, through a by-reference array
// slot, or through a by-reference Variant). False, and tDescriptor untouched, for a value that
// is not an array or an array without a header; false after the header fields are copied when
// the array has no dimensions.
bool GetArrayDescriptor(const automation::Variant& vArray, ArrayDescriptor& tDescriptor);

}  // namespace qnxml
