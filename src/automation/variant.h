// The tagged value that crosses late-bound interfaces. Value semantics: copying a Variant
// copies its string or array and adds a reference to its object.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace automation {

using VarType = std::uint16_t;

inline constexpr VarType VT_EMPTY = 0;
inline constexpr VarType VT_NULL = 1;
inline constexpr VarType VT_I2 = 2;
inline constexpr VarType VT_I4 = 3;
inline constexpr VarType VT_R4 = 4;
inline constexpr VarType VT_R8 = 5;
inline constexpr VarType VT_CY = 6;
inline constexpr VarType VT_DATE = 7;
inline constexpr VarType VT_BSTR = 8;
inline constexpr VarType VT_DISPATCH = 9;
inline constexpr VarType VT_ERROR = 10;
inline constexpr VarType VT_BOOL = 11;
inline constexpr VarType VT_VARIANT = 12;
inline constexpr VarType VT_UNKNOWN = 13;
inline constexpr VarType VT_DECIMAL = 14;
inline constexpr VarType VT_UI1 = 17;
inline constexpr VarType VT_VOID = 24;
inline constexpr VarType VT_HRESULT = 25;
inline constexpr VarType VT_PTR = 26;
inline constexpr VarType VT_USERDEFINED = 29;
inline constexpr VarType VT_ARRAY = 0x2000;
inline constexpr VarType VT_BYREF = 0x4000;
inline constexpr VarType VT_TYPEMASK = 0x0FFF;

using VariantBool = std::int16_t;
inline constexpr VariantBool VARIANT_TRUE = -1;
inline constexpr VariantBool VARIANT_FALSE = 0;

// Currency: a 64-bit integer scaled by 10,000.
struct Currency {
  std::int64_t value = 0;
  friend bool operator==(const Currency&, const Currency&) = default;
};

// Decimal: a 96-bit magnitude with a power-of-ten scale and a sign.
struct Decimal {
  std::uint8_t scale = 0;
  bool negative = false;
  std::uint32_t hi32 = 0;
  std::uint64_t lo64 = 0;
  friend bool operator==(const Decimal&, const Decimal&) = default;
};

class IDispatch;
class SafeArray;

class Variant {
 public:
  Variant() noexcept : vt_(VT_EMPTY), lval_(0) {}
  Variant(const Variant& other);
  Variant(Variant&& other) noexcept : vt_(VT_EMPTY), lval_(0) { MoveFrom(other); }
  Variant& operator=(const Variant& other);
  Variant& operator=(Variant&& other) noexcept {
    if (this != &other) {
      // Most assignments put a plain value where no resource is held: its bytes suffice.
      if (!OwnsResource() && other.vt_ != VT_BSTR) {
        lval_ = 0;  // as Clear() leaves it
        CopyPlain(other);
        vt_ = other.vt_;
        other.vt_ = VT_EMPTY;
        other.lval_ = 0;
        return *this;
      }
      // `other` may live inside what this Variant holds (an element of its array): take it out
      // before clearing.
      Variant taken(std::move(other));
      Clear();
      MoveFrom(taken);
    }
    return *this;
  }
  ~Variant() { Clear(); }

  static Variant Null();
  static Variant Boolean(bool value);
  // The numbers are made inline: lists and tables of them make many.
  static Variant Integer(std::int16_t value) {
    Variant v;
    v.vt_ = VT_I2;
    v.ival_ = value;
    return v;
  }
  static Variant Long(std::int32_t value) {
    Variant v;
    v.vt_ = VT_I4;
    v.lval_ = value;
    return v;
  }
  static Variant Single(float value);
  static Variant Double(double value) {
    Variant v;
    v.vt_ = VT_R8;
    v.dval_ = value;
    return v;
  }
  static Variant FromCurrency(Currency value);
  static Variant Date(double value);
  static Variant String(std::u16string value);
  static Variant ErrorCode(std::int32_t scode);
  static Variant FromDecimal(Decimal value);
  static Variant Byte(std::uint8_t value);
  // Adds a reference; a null pointer gives the empty object reference ("Nothing").
  static Variant Object(IDispatch* object);
  // Takes ownership of the array.
  static Variant Array(SafeArray* array);
  // The same for an array of the given element type, made inline: a table makes one per row.
  static Variant Array(SafeArray* array, VarType element_type) {
    Variant v;
    v.vt_ = static_cast<VarType>(VT_ARRAY | element_type);
    v.array_ = array;
    return v;
  }
  // Refers to another Variant, which must outlive this one.
  static Variant ByRef(Variant* target) {
    Variant v;
    v.vt_ = VT_BYREF | VT_VARIANT;
    v.ref_ = target;
    return v;
  }
  // Refers to a Variant's array slot (VT_BYREF | VT_ARRAY | element type).
  static Variant ArrayByRef(SafeArray** slot, VarType element_type);

  VarType Type() const { return vt_; }
  bool IsByRef() const { return (vt_ & VT_BYREF) != 0; }
  bool IsArray() const { return (vt_ & VT_ARRAY) != 0; }

  // The Variant this one refers to when it is VT_BYREF | VT_VARIANT (one level), else itself.
  // Inline, as nearly every value read through the runtime passes here.
  const Variant& Deref() const { return vt_ == (VT_BYREF | VT_VARIANT) && ref_ ? *ref_ : *this; }
  Variant& Deref() { return vt_ == (VT_BYREF | VT_VARIANT) && ref_ ? *ref_ : *this; }

  // Raw accessors; each requires the matching type (not by reference).
  std::int16_t AsInteger() const { return ival_; }
  std::int32_t AsLong() const { return lval_; }
  float AsSingle() const { return fval_; }
  double AsDouble() const { return dval_; }
  Currency AsCurrency() const { return cyval_; }
  double AsDate() const { return dval_; }
  VariantBool AsBool() const { return bval_; }
  std::int32_t AsErrorCode() const { return lval_; }
  Decimal AsDecimal() const { return decval_; }
  std::uint8_t AsByte() const { return byval_; }
  const std::u16string& AsString() const { return str_; }
  std::u16string& AsString() { return str_; }
  IDispatch* AsObject() const { return obj_; }
  // The array of a VT_ARRAY Variant, or of a VT_BYREF | VT_ARRAY one through its slot;
  // may be null.
  SafeArray* AsArray() const {
    if (!(vt_ & VT_ARRAY)) return nullptr;
    if (vt_ & VT_BYREF) return array_slot_ ? *array_slot_ : nullptr;
    return array_;
  }
  Variant* RefTarget() const { return ref_; }
  // The caller's array variable of a VT_BYREF | VT_ARRAY Variant, else null.
  SafeArray** ArraySlot() const {
    return (vt_ & (VT_ARRAY | VT_BYREF)) == (VT_ARRAY | VT_BYREF) ? array_slot_ : nullptr;
  }

  // Detaches the array, leaving this Variant empty; the caller owns the result.
  SafeArray* ReleaseArray();
  // Plain scalars own nothing, so only strings, objects and owned arrays leave the inline path.
  void Clear() noexcept {
    if (OwnsResource()) {
      ClearSlow();
      return;
    }
    vt_ = VT_EMPTY;
    lval_ = 0;
  }
  void swap(Variant& other) noexcept;

 private:
  bool OwnsResource() const noexcept {
    static_assert((VT_BSTR | 1) == VT_DISPATCH, "one comparison finds a string or an object");
    // Numbers, the common case (a table holds millions), are told by one comparison.
    static_assert(VT_EMPTY < VT_BSTR && VT_DATE < VT_BSTR, "the plain numbers come first");
    if (vt_ < VT_BSTR) return false;
    return (vt_ | 1) == VT_DISPATCH || (vt_ & (VT_ARRAY | VT_BYREF)) == VT_ARRAY;
  }
  // Releases what OwnsResource() reported and empties the Variant.
  void ClearSlow() noexcept;
  void CopyFrom(const Variant& other);
  // Precondition: this Variant is empty. Only a string needs more than a copy of the bytes.
  void MoveFrom(Variant& other) noexcept {
    if (other.vt_ == VT_BSTR) {
      MoveStringFrom(other);
    } else {
      CopyPlain(other);
    }
    vt_ = other.vt_;
    other.vt_ = VT_EMPTY;
    other.lval_ = 0;
  }
  void MoveStringFrom(Variant& other) noexcept;
  // Every member but the string fits in the first bytes of the union. Only the bytes of the
  // member in use are copied: a load wider than the store that just wrote them (a Variant made
  // and moved at once, as every returned value is) would wait for that store to complete.
  void CopyPlain(const Variant& other) noexcept {
    switch (PlainBytes(other.vt_)) {
      case 1:
        CopyPlainBytes<1>(other);
        return;
      case 2:
        CopyPlainBytes<2>(other);
        return;
      case 4:
        CopyPlainBytes<4>(other);
        return;
      case 8:
        CopyPlainBytes<8>(other);
        return;
      default:
        CopyPlainBytes<sizeof(Decimal)>(other);
        return;
    }
  }
  template <std::size_t kBytes>
  void CopyPlainBytes(const Variant& other) noexcept {
    std::memcpy(static_cast<void*>(&decval_), static_cast<const void*>(&other.decval_), kBytes);
  }
  // The bytes of the union a plain value of type `vt` uses.
  static constexpr std::size_t PlainBytes(VarType vt) noexcept {
    if (vt & (VT_ARRAY | VT_BYREF)) return sizeof(void*);
    switch (vt) {
      case VT_UI1:
        return 1;
      case VT_I2:
      case VT_BOOL:
        return 2;
      case VT_EMPTY:
      case VT_NULL:
      case VT_I4:
      case VT_R4:
      case VT_ERROR:
        return 4;
      case VT_DECIMAL:
        return sizeof(Decimal);
      default:
        return 8;
    }
  }

  VarType vt_;
  union {
    std::int16_t ival_;
    std::int32_t lval_;
    float fval_;
    double dval_;
    Currency cyval_;
    VariantBool bval_;
    Decimal decval_;
    std::uint8_t byval_;
    IDispatch* obj_;
    SafeArray* array_;
    SafeArray** array_slot_;
    Variant* ref_;
    std::u16string str_;
  };
};

inline void swap(Variant& a, Variant& b) noexcept {
  a.swap(b);
}

}  // namespace automation
