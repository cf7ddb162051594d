#include "automation/safearray.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "automation/conversions.h"
#include "automation/dispatch.h"
#include "automation/error.h"

namespace automation {
namespace {

// Per-type facts that Create copies into the header: `size` becomes cbElements and `features`
// becomes fFeatures.
struct ElementKind {
  VarType vt;
  std::uint32_t size;
  std::uint16_t features;
};

// Doubles as the list of supported types. Each size must match the C++ type that Get and Put pass
// to Slot for that VarType. A new type needs a row here and a case in both, plus cases in Clone,
// ConstructElements, DestroyElements and Reallocate if its bytes cannot simply be zeroed, copied
// and dropped.
constexpr ElementKind kElementKinds[] = {
    {VT_I2, sizeof(std::int16_t), FADF_HAVEVARTYPE},
    {VT_I4, sizeof(std::int32_t), FADF_HAVEVARTYPE},
    {VT_R4, sizeof(float), FADF_HAVEVARTYPE},
    {VT_R8, sizeof(double), FADF_HAVEVARTYPE},
    {VT_CY, sizeof(Currency), FADF_HAVEVARTYPE},
    {VT_DATE, sizeof(double), FADF_HAVEVARTYPE},
    {VT_BSTR, sizeof(std::u16string), FADF_HAVEVARTYPE | FADF_BSTR},
    {VT_DISPATCH, sizeof(IDispatch*), FADF_HAVEVARTYPE | FADF_DISPATCH},
    {VT_ERROR, sizeof(std::int32_t), FADF_HAVEVARTYPE},
    {VT_BOOL, sizeof(VariantBool), FADF_HAVEVARTYPE},
    {VT_VARIANT, sizeof(Variant), FADF_HAVEVARTYPE | FADF_VARIANT},
    {VT_DECIMAL, sizeof(Decimal), FADF_HAVEVARTYPE},
    {VT_UI1, sizeof(std::uint8_t), FADF_HAVEVARTYPE},
};

// Null for a type without a row, which Create turns into an error.
const ElementKind* FindKind(VarType vt) {
  for (const auto& kind : kElementKinds) {
    if (kind.vt == vt) return &kind;
  }
  return nullptr;
}

// Inclusive: 32 doubles (256 bytes) still fit beside the array, 33 go to a separate block.
constexpr std::size_t kInlineDataLimit = 256;  // bytes

// `offset` counts elements, not bytes, so T must be the stored type or the stride is wrong.
template <class T>
T* Slot(void* data, std::size_t offset) {
  return static_cast<T*>(data) + offset;
}

constexpr std::size_t RoundedUp(std::size_t bytes) {
  return (bytes + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
         alignof(std::max_align_t);
}

// Inline elements start at the first suitably aligned byte after the array.
constexpr std::size_t kInlineDataOffset = RoundedUp(sizeof(SafeArray));

}  // namespace

SafeArray* SafeArray::Create(VarType element_type, std::span<const SafeArrayBound> bounds) {
  const ElementKind* kind = FindKind(element_type);
  if (!kind || bounds.empty() || bounds.size() > kMaxArrayDims) {
    Raise(Error::InvalidProcedureCall());
  }
  std::size_t total = 1;
  for (const auto& bound : bounds) {
    if (bound.cElements != 0 &&
        total > std::numeric_limits<std::size_t>::max() / kind->size / bound.cElements) {
      Raise(Error::OutOfMemory());
    }
    total *= bound.cElements;
  }
  // Small arrays, nearly all of them, take one allocation for the array and its elements. No
  // dimensions until the storage exists: deleting the array must not destroy elements that
  // were never constructed.
  const std::size_t data_bytes = total * kind->size;
  const bool inline_data = data_bytes <= kInlineDataLimit;
  // The handler reads nothing the failing allocation was to set: what was made goes with `array`.
  std::unique_ptr<SafeArray> array;
  try {
    array.reset(new (::operator new(kInlineDataOffset + (inline_data ? data_bytes : 0)))
                    SafeArray());
    array->element_type_ = element_type;
    if (total)
      array->header_.pvData = inline_data ? array->InlineData() : ::operator new(data_bytes);
    array->capacity_ = total;
  } catch (const std::bad_alloc&) {
    Raise(Error::OutOfMemory());
  }
  array->header_.cDims = static_cast<std::uint16_t>(bounds.size());
  array->header_.fFeatures = kind->features;
  array->header_.cbElements = kind->size;
  for (std::size_t d = 0; d < bounds.size(); ++d) {
    array->header_.rgsabound[bounds.size() - 1 - d] = bounds[d];
  }
  array->ConstructElements(0, total);
  return array.release();
}

// The copy's capacity is the current element count; spare room left by earlier growth is not
// carried over.
SafeArray* SafeArray::Clone() const {
  SafeArrayBound bounds[kMaxArrayDims];
  // Undoes the header's reversal, since Create expects the first dimension first and reverses
  // again.
  for (int d = 1; d <= Dims(); ++d)
    bounds[d - 1] = header_.rgsabound[Dims() - d];
  SafeArray* copy = Create(element_type_, std::span<const SafeArrayBound>(bounds, Dims()));
  const std::size_t total = TotalCount();
  // Create has already constructed the target elements, so Variants and strings are assigned here,
  // not constructed in place.
  switch (element_type_) {
    case VT_VARIANT:
      for (std::size_t i = 0; i < total; ++i)
        copy->VariantData()[i] = VariantData()[i];
      break;
    case VT_BSTR:
      for (std::size_t i = 0; i < total; ++i) {
        *Slot<std::u16string>(copy->header_.pvData, i) = *Slot<std::u16string>(header_.pvData, i);
      }
      break;
    case VT_DISPATCH:
      for (std::size_t i = 0; i < total; ++i) {
        IDispatch* object = *Slot<IDispatch*>(header_.pvData, i);
        // Both arrays now hold the pointer and each releases it on destruction, so the copy needs
        // its own reference.
        if (object) object->AddRef();
        *Slot<IDispatch*>(copy->header_.pvData, i) = object;
      }
      break;
    default:
      // An empty array has a null pvData, which memcpy must not be given even for zero bytes.
      if (total) std::memcpy(copy->header_.pvData, header_.pvData, total * header_.cbElements);
      break;
  }
  return copy;
}

// The shared block of the rows MakeVariantRows makes; the rows follow it.
struct SafeArray::Slab {
  std::atomic<std::size_t> live;  // rows not yet released
};

void SafeArray::operator delete(SafeArray* array, std::destroying_delete_t) {
  Slab* slab = array->slab_;
  array->~SafeArray();
  if (!slab) {
    ::operator delete(static_cast<void*>(array));
  } else if (slab->live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    slab->~Slab();
    ::operator delete(static_cast<void*>(slab));
  }
}

SafeArray::~SafeArray() {
  // Lists and the rows of tables hold Variants, mostly plain ones: each is looked at inline.
  if (element_type_ == VT_VARIANT) {
    Variant* const elements = VariantData();
    const std::size_t count = header_.cDims == 1 ? header_.rgsabound[0].cElements : TotalCount();
    for (std::size_t i = 0; i < count; ++i)
      elements[i].~Variant();
  } else {
    DestroyElements(0, TotalCount());
  }
  FreeData();
}

void* SafeArray::InlineData() {
  return reinterpret_cast<char*>(this) + kInlineDataOffset;
}

// The address alone tells whether storage is separate. A null pvData also takes the delete branch,
// where it has no effect.
void SafeArray::FreeData() {
  if (header_.pvData != InlineData()) ::operator delete(header_.pvData);
}

// Works on the half-open range [from, to) of raw slots, and does nothing when `from` is not below
// `to`; RedimPreserve relies on that when shrinking.
void SafeArray::ConstructElements(std::size_t from, std::size_t to) {
  void* data = header_.pvData;
  switch (element_type_) {
    case VT_VARIANT:
      for (std::size_t i = from; i < to; ++i)
        new (Slot<Variant>(data, i)) Variant();
      break;
    case VT_BSTR:
      for (std::size_t i = from; i < to; ++i)
        new (Slot<std::u16string>(data, i)) std::u16string();
      break;
    default:
      // Zero bytes give the number 0 and a null object pointer, so references need no case of
      // their own.
      if (to > from) {
        std::memset(static_cast<char*>(data) + from * header_.cbElements, 0,
                    (to - from) * header_.cbElements);
      }
      break;
  }
}

// Ends the elements in [from, to) but leaves their bytes in place, so the caller must stop
// counting these slots or construct them anew.
void SafeArray::DestroyElements(std::size_t from, std::size_t to) {
  void* data = header_.pvData;
  switch (element_type_) {
    case VT_VARIANT:
      for (std::size_t i = from; i < to; ++i)
        Slot<Variant>(data, i)->~Variant();
      break;
    case VT_BSTR:
      for (std::size_t i = from; i < to; ++i)
        Slot<std::u16string>(data, i)->~basic_string();
      break;
    case VT_DISPATCH:
      for (std::size_t i = from; i < to; ++i) {
        if (IDispatch* object = *Slot<IDispatch*>(data, i)) object->Release();
      }
      break;
    default:
      break;
  }
}

std::int32_t SafeArray::LBound(int dim) const {
  if (dim < 1 || dim > Dims()) Raise(Error::SubscriptOutOfRange());
  return header_.rgsabound[Dims() - dim].lLbound;
}

// An empty dimension gives one less than its lower bound: lower bound 0 and count 0 yield -1. The
// sum is formed in 64 bits so that it cannot wrap before CheckedInt32 narrows it.
std::int32_t SafeArray::UBound(int dim) const {
  if (dim < 1 || dim > Dims()) Raise(Error::SubscriptOutOfRange());
  const SafeArrayBound& bound = header_.rgsabound[Dims() - dim];
  return CheckedInt32(std::int64_t{bound.lLbound} + std::int64_t{bound.cElements} - 1);
}

std::uint32_t SafeArray::Count(int dim) const {
  if (dim < 1 || dim > Dims()) Raise(Error::SubscriptOutOfRange());
  return header_.rgsabound[Dims() - dim].cElements;
}

std::size_t SafeArray::TotalCount() const {
  // Without this the empty product would be 1, and deleting a half-built array in Create would
  // destroy an element that does not exist.
  if (Dims() == 0) return 0;
  std::size_t total = 1;
  for (int d = 0; d < Dims(); ++d)
    total *= header_.rgsabound[d].cElements;
  return total;
}

// The first index has stride 1 and each later stride is the product of the counts before it. With
// counts {3, 4}, lower bounds 0 and indices {1, 2}, the offset is 1 + 2 * 3 = 7.
std::size_t SafeArray::Offset(std::span<const std::int32_t> indices) const {
  if (indices.size() != static_cast<std::size_t>(Dims())) Raise(Error::SubscriptOutOfRange());
  std::size_t offset = 0;
  std::size_t stride = 1;
  for (int d = 1; d <= Dims(); ++d) {
    const SafeArrayBound& bound = header_.rgsabound[Dims() - d];
    // Subtracting in 64 bits keeps a large index with a negative lower bound from overflowing. An
    // empty dimension rejects every index.
    const std::int64_t relative = std::int64_t{indices[d - 1]} - bound.lLbound;
    if (relative < 0 || relative >= std::int64_t{bound.cElements}) {
      Raise(Error::SubscriptOutOfRange());
    }
    offset += static_cast<std::size_t>(relative) * stride;
    stride *= bound.cElements;
  }
  return offset;
}

// The slot type in each case must agree with kElementKinds; dates, for instance, are stored as
// plain doubles.
Variant SafeArray::Get(std::span<const std::int32_t> indices) const {
  const std::size_t i = Offset(indices);
  void* data = header_.pvData;
  switch (element_type_) {
    case VT_VARIANT:
      return *Slot<Variant>(data, i);
    case VT_I2:
      return Variant::Integer(*Slot<std::int16_t>(data, i));
    case VT_I4:
      return Variant::Long(*Slot<std::int32_t>(data, i));
    case VT_R4:
      return Variant::Single(*Slot<float>(data, i));
    case VT_R8:
      return Variant::Double(*Slot<double>(data, i));
    case VT_CY:
      return Variant::FromCurrency(*Slot<Currency>(data, i));
    case VT_DATE:
      return Variant::Date(*Slot<double>(data, i));
    case VT_BSTR:
      return Variant::String(*Slot<std::u16string>(data, i));
    case VT_DISPATCH:
      return Variant::Object(*Slot<IDispatch*>(data, i));
    case VT_ERROR:
      return Variant::ErrorCode(*Slot<std::int32_t>(data, i));
    case VT_BOOL:
      return Variant::Boolean(*Slot<VariantBool>(data, i) != 0);
    case VT_DECIMAL:
      return Variant::FromDecimal(*Slot<Decimal>(data, i));
    case VT_UI1:
      return Variant::Byte(*Slot<std::uint8_t>(data, i));
    default:
      Raise(Error::TypeMismatch());
  }
}

void SafeArray::Put(std::span<const std::int32_t> indices, const Variant& value) {
  const std::size_t i = Offset(indices);
  void* data = header_.pvData;
  if (element_type_ == VT_VARIANT) {
    *Slot<Variant>(data, i) = value.Deref();
    return;
  }
  // Conversion comes before any write, so if it raises, the old element stays as it was.
  Variant converted = ChangeType(value, element_type_);
  switch (element_type_) {
    case VT_I2:
      *Slot<std::int16_t>(data, i) = converted.AsInteger();
      break;
    case VT_I4:
      *Slot<std::int32_t>(data, i) = converted.AsLong();
      break;
    case VT_R4:
      *Slot<float>(data, i) = converted.AsSingle();
      break;
    case VT_R8:
      *Slot<double>(data, i) = converted.AsDouble();
      break;
    case VT_CY:
      *Slot<Currency>(data, i) = converted.AsCurrency();
      break;
    case VT_DATE:
      *Slot<double>(data, i) = converted.AsDate();
      break;
    // `converted` is a local about to die, so its string can be moved out instead of copied.
    case VT_BSTR:
      *Slot<std::u16string>(data, i) = std::move(converted.AsString());
      break;
    case VT_DISPATCH: {
      IDispatch* object = converted.AsObject();
      // The slot keeps its own reference. It is taken before the old one is released, because
      // storing the same object again could otherwise drop its last reference.
      if (object) object->AddRef();
      if (IDispatch* old = *Slot<IDispatch*>(data, i)) old->Release();
      *Slot<IDispatch*>(data, i) = object;
      break;
    }
    case VT_ERROR:
      *Slot<std::int32_t>(data, i) = converted.AsErrorCode();
      break;
    case VT_BOOL:
      *Slot<VariantBool>(data, i) = converted.AsBool();
      break;
    case VT_DECIMAL:
      *Slot<Decimal>(data, i) = converted.AsDecimal();
      break;
    case VT_UI1:
      *Slot<std::uint8_t>(data, i) = converted.AsByte();
      break;
    default:
      Raise(Error::TypeMismatch());
  }
}

// With counts {3, 4} the stride is 3, so going to 6 in the last dimension raises the total from 12
// to 18 and leaves the first 12 offsets unchanged.
void SafeArray::RedimPreserve(std::uint32_t last_dim_count) {
  SafeArrayBound& last = header_.rgsabound[0];
  // The last dimension varies slowest, so its elements form one contiguous run per index.
  std::size_t stride = 1;
  for (int d = 1; d < Dims(); ++d)
    stride *= header_.rgsabound[d].cElements;
  const std::size_t old_total = stride * last.cElements;
  if (last_dim_count != 0 &&
      stride > std::numeric_limits<std::size_t>::max() / header_.cbElements / last_dim_count) {
    Raise(Error::OutOfMemory());
  }
  const std::size_t new_total = stride * last_dim_count;
  // Runs before the bounds change, so a failed allocation leaves the array as it was. Shrinking
  // never reallocates: capacity stays, and growing back within it needs no new storage.
  if (new_total > capacity_) Reallocate(GrownCapacity(new_total), old_total);
  if (new_total < old_total) DestroyElements(new_total, old_total);
  last.cElements = last_dim_count;
  // Fills only the added slots; when shrinking, the range is reversed and nothing happens.
  ConstructElements(old_total, new_total);
}

std::size_t SafeArray::GrownCapacity(std::size_t needed) const {
  // Half again on each growth: a run of appends copies each element a bounded number of times.
  const std::size_t limit = std::numeric_limits<std::size_t>::max() / header_.cbElements;
  // The comparison avoids overflow in the sum and caps it at `limit`. A capacity of 32 grows to 48
  // when 33 are needed; from 0 the result is simply `needed`.
  const std::size_t grown = capacity_ < limit - capacity_ / 2 ? capacity_ + capacity_ / 2 : limit;
  return std::max(needed, grown);
}

// `constructed` must be the number of live elements, and `capacity` must be at least that. New
// storage is always a separate block, even if small; abandoned inline space stays unused until the
// array is deleted.
void SafeArray::Reallocate(std::size_t capacity, std::size_t constructed) {
  void* fresh = nullptr;
  try {
    // The product cannot overflow: RedimPreserve has checked the needed count and GrownCapacity
    // limits the rest.
    fresh = ::operator new(capacity* header_.cbElements);
  } catch (const std::bad_alloc&) {
    Raise(Error::OutOfMemory());
  }
  switch (element_type_) {
    case VT_VARIANT:
      for (std::size_t i = 0; i < constructed; ++i) {
        new (Slot<Variant>(fresh, i)) Variant(std::move(*Slot<Variant>(header_.pvData, i)));
      }
      // pvData must still point to the old storage here, since that is what DestroyElements works
      // on.
      DestroyElements(0, constructed);  // the moved-from Variants
      break;
    case VT_BSTR:
      for (std::size_t i = 0; i < constructed; ++i) {
        new (Slot<std::u16string>(fresh, i))
            std::u16string(std::move(*Slot<std::u16string>(header_.pvData, i)));
      }
      DestroyElements(0, constructed);  // the moved-from strings
      break;
    default:
      // Plain values and object references move bitwise; nothing is released.
      if (constructed) std::memcpy(fresh, header_.pvData, constructed * header_.cbElements);
      break;
  }
  // Must precede the assignment below, which overwrites the only pointer to the old storage.
  FreeData();
  header_.pvData = fresh;
  capacity_ = capacity;
}

Variant MakeArray(VarType element_type, std::uint32_t count) {
  const SafeArrayBound bound{count, 0};
  return Variant::Array(
      SafeArray::Create(element_type, std::span<const SafeArrayBound>(&bound, 1)));
}

// Bounds run from the first dimension to the last; an empty list or too many dimensions is
// rejected by Create.
Variant MakeArray(VarType element_type, std::initializer_list<SafeArrayBound> bounds) {
  return Variant::Array(SafeArray::Create(
      element_type, std::span<const SafeArrayBound>(bounds.begin(), bounds.size())));
}

Variant MakeVariantArray(std::vector<Variant> elements) {
  // Checked before the cast, which would otherwise silently cut the count to 32 bits.
  if (elements.size() > std::numeric_limits<std::uint32_t>::max()) Raise(Error::OutOfMemory());
  Variant result = MakeArray(VT_VARIANT, static_cast<std::uint32_t>(elements.size()));
  // Null for an empty array, in which case the loop does not run.
  Variant* data = result.AsArray()->VariantData();
  for (std::size_t i = 0; i < elements.size(); ++i)
    data[i] = std::move(elements[i]);
  return result;
}

// Makes a list of rows in one block: each row a one-dimensional Variant array of its own, laid
// out as a small array's block, the block freed with the last of them.
class RowSlab {
 public:
  // `construct(elements, length)` constructs the elements of the next row; it must not throw.
  template <class Construct>
  static Variant Make(std::span<const std::uint32_t> row_lengths, Construct construct) {
    if (row_lengths.size() > std::numeric_limits<std::uint32_t>::max()) {
      Raise(Error::OutOfMemory());
    }
    Variant list = MakeArray(VT_VARIANT, static_cast<std::uint32_t>(row_lengths.size()));
    if (row_lengths.empty()) return list;
    char* block = Allocate(BlockBytes(row_lengths));
    // Nothing below throws: every row is made and owned by the list before it returns.
    auto* slab = new (block) SafeArray::Slab{row_lengths.size()};
    Variant* rows = list.AsArray()->VariantData();
    std::size_t offset = kRowsOffset;
    for (std::size_t i = 0; i < row_lengths.size(); ++i) {
      const std::uint32_t length = row_lengths[i];
      auto* row = new (block + offset) SafeArray(length, slab);
      if (length) row->header_.pvData = row->InlineData();
      construct(row->VariantData(), length);
      // Over an Empty element, which holds nothing to release.
      new (&rows[i]) Variant(Variant::Array(row, VT_VARIANT));
      offset += RowBytes(length);
    }
    return list;
  }

 private:
  static constexpr std::size_t kRowsOffset = RoundedUp(sizeof(SafeArray::Slab));

  // The bytes one row takes in the block: the array, then its elements.
  static std::size_t RowBytes(std::uint32_t length) {
    return RoundedUp(kInlineDataOffset + std::size_t{length} * sizeof(Variant));
  }

  static std::size_t BlockBytes(std::span<const std::uint32_t> row_lengths) {
    std::size_t bytes = kRowsOffset;
    for (const std::uint32_t length : row_lengths) {
      const std::size_t row = RowBytes(length);
      if (bytes > std::numeric_limits<std::size_t>::max() - row) Raise(Error::OutOfMemory());
      bytes += row;
    }
    return bytes;
  }

  static char* Allocate(std::size_t bytes) {
    try {
      return static_cast<char*>(::operator new(bytes));
    } catch (const std::bad_alloc&) {
      Raise(Error::OutOfMemory());
    }
  }
};

Variant MakeVariantRows(std::span<const std::uint32_t> row_lengths) {
  return RowSlab::Make(row_lengths, [](Variant* elements, std::uint32_t length) {
    for (std::uint32_t j = 0; j < length; ++j)
      new (&elements[j]) Variant();
  });
}

Variant MakeVariantDoubleRows(std::span<const std::uint32_t> row_lengths,
                              std::span<const double> numbers) {
  const double* number = numbers.data();
  return RowSlab::Make(row_lengths, [&number](Variant* elements, std::uint32_t length) {
    for (std::uint32_t j = 0; j < length; ++j)
      new (&elements[j]) Variant(Variant::Double(*number++));
  });
}

Variant MakeDoubleArray(std::span<const double> values) {
  Variant result = MakeArray(VT_R8, static_cast<std::uint32_t>(values.size()));
  // With no values the array has no storage to copy into.
  if (!values.empty()) {
    std::memcpy(result.AsArray()->DoubleData(), values.data(), values.size() * sizeof(double));
  }
  return result;
}

// Each value is wrapped separately, because the slots are constructed Variants and a block copy of
// doubles would overwrite their representation.
Variant MakeVariantDoubleList(std::span<const double> values) {
  Variant result = MakeArray(VT_VARIANT, static_cast<std::uint32_t>(values.size()));
  Variant* data = result.AsArray()->VariantData();
  for (std::size_t i = 0; i < values.size(); ++i)
    data[i] = Variant::Double(values[i]);
  return result;
}

}  // namespace automation
