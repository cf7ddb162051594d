// Arrays of Variant elements or of one intrinsic type, with a header laid out like an
// automation safe array: bounds stored from the last dimension to the first.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <span>
#include <vector>

#include "variant.h"

namespace automation {

struct SafeArrayBound {
  std::uint32_t cElements = 0;
  std::int32_t lLbound = 0;
};

inline constexpr int kMaxArrayDims = 8;

inline constexpr std::uint16_t FADF_HAVEVARTYPE = 0x0080;
inline constexpr std::uint16_t FADF_BSTR = 0x0100;
inline constexpr std::uint16_t FADF_DISPATCH = 0x0400;
inline constexpr std::uint16_t FADF_VARIANT = 0x0800;

// The header fields in their automation order; `rgsabound[0]` is the last (rightmost)
// dimension, `rgsabound[cDims - 1]` the first.
struct SafeArrayHeader {
  std::uint16_t cDims = 0;
  std::uint16_t fFeatures = 0;
  std::uint32_t cbElements = 0;
  std::uint32_t cLocks = 0;
  void* pvData = nullptr;
  SafeArrayBound rgsabound[kMaxArrayDims] = {};
};

class SafeArray {
 public:
  // `bounds` from the first dimension to the last. Element types: the intrinsic scalar types,
  // VT_BSTR, VT_DISPATCH and VT_VARIANT. Raises 5 for more than kMaxArrayDims dimensions or
  // an unsupported element type, 7 when the elements do not fit in memory.
  static SafeArray* Create(VarType element_type, std::span<const SafeArrayBound> bounds);
  SafeArray* Clone() const;
  ~SafeArray();
  // Frees the block Create allocated, which small arrays share with their elements; an array
  // made in a slab gives back its share of the slab instead.
  void operator delete(SafeArray* array, std::destroying_delete_t);
  SafeArray(const SafeArray&) = delete;
  SafeArray& operator=(const SafeArray&) = delete;

  const SafeArrayHeader& Header() const { return header_; }
  VarType ElementType() const { return element_type_; }
  int Dims() const { return header_.cDims; }
  // Dimensions are numbered from 1 (the first, leftmost). An invalid dimension raises 9.
  std::int32_t LBound(int dim) const;
  std::int32_t UBound(int dim) const;
  std::uint32_t Count(int dim) const;
  std::size_t TotalCount() const;

  // Indices from the first dimension to the last; out of range raises 9.
  Variant Get(std::span<const std::int32_t> indices) const;
  // Stores `value` converted to the element type (a copy for Variant elements).
  void Put(std::span<const std::int32_t> indices, const Variant& value);
  Variant Get(std::initializer_list<std::int32_t> indices) const {
    return Get(std::span<const std::int32_t>(indices.begin(), indices.size()));
  }
  void Put(std::initializer_list<std::int32_t> indices, const Variant& value) {
    Put(std::span<const std::int32_t>(indices.begin(), indices.size()), value);
  }

  // Typed views of the elements in storage order (the first index varies fastest).
  Variant* VariantData() { return static_cast<Variant*>(header_.pvData); }
  const Variant* VariantData() const { return static_cast<const Variant*>(header_.pvData); }
  double* DoubleData() { return static_cast<double*>(header_.pvData); }
  const double* DoubleData() const { return static_cast<const double*>(header_.pvData); }

  // Changes the element count of the last dimension, keeping the elements that remain. Storage
  // grows geometrically, so appending one element at a time costs amortised constant time.
  void RedimPreserve(std::uint32_t last_dim_count);

 private:
  friend class RowSlab;
  struct Slab;

  SafeArray() = default;
  // A row of `length` Variants made in a slab; its elements follow it.
  SafeArray(std::uint32_t length, Slab* slab)
      : header_{1, FADF_HAVEVARTYPE | FADF_VARIANT, sizeof(Variant), 0, nullptr, {{length, 0}}},
        element_type_(VT_VARIANT),
        capacity_(length),
        slab_(slab) {}
  std::size_t Offset(std::span<const std::int32_t> indices) const;
  void ConstructElements(std::size_t from, std::size_t to);
  void DestroyElements(std::size_t from, std::size_t to);
  std::size_t GrownCapacity(std::size_t needed) const;
  // Moves the `constructed` elements into new storage of `capacity` elements.
  void Reallocate(std::size_t capacity, std::size_t constructed);
  // Where the elements of a small array live: after the array, in its own block.
  void* InlineData();
  // Frees storage of its own; inline storage goes with the array.
  void FreeData();

  SafeArrayHeader header_;
  VarType element_type_ = VT_EMPTY;
  std::size_t capacity_ = 0;  // elements the storage holds; the bounds say how many are used
  Slab* slab_ = nullptr;      // the block this array lives in when it shares one with others
};

// A Variant holding a new one-dimensional array of `count` elements, lower bound 0.
Variant MakeArray(VarType element_type, std::uint32_t count);
Variant MakeArray(VarType element_type, std::initializer_list<SafeArrayBound> bounds);
// A zero-based Variant array of the given elements (VT_ARRAY | VT_VARIANT); raises 7 for more
// elements than an array holds.
Variant MakeVariantArray(std::vector<Variant> elements);
// A zero-based Variant list of zero-based Variant arrays of the given lengths, their elements
// Empty. The rows are independent arrays, but they are made in one allocation, which lasts until
// the last of them is released.
Variant MakeVariantRows(std::span<const std::uint32_t> row_lengths);
// The same with each row filled: row i holds the next row_lengths[i] of `numbers` as Doubles.
// `numbers` holds as many as the rows take together.
Variant MakeVariantDoubleRows(std::span<const std::uint32_t> row_lengths,
                              std::span<const double> numbers);
// A zero-based array of Doubles (VT_ARRAY | VT_R8).
Variant MakeDoubleArray(std::span<const double> values);
inline Variant MakeDoubleArray(std::initializer_list<double> values) {
  return MakeDoubleArray(std::span<const double>(values.begin(), values.size()));
}
// A zero-based Variant array whose elements are Doubles (VT_ARRAY | VT_VARIANT).
Variant MakeVariantDoubleList(std::span<const double> values);
inline Variant MakeVariantDoubleList(std::initializer_list<double> values) {
  return MakeVariantDoubleList(std::span<const double>(values.begin(), values.size()));
}

}  // namespace automation
