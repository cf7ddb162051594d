/*
 * Builds, copies and releases tagged values, while the header holds the inline moves and scalar
 * paths. The tag vt_ alone says which union member is live, so payload and tag must change
 * together. Copies duplicate strings and arrays and add object references; moves transfer the
 * payload and leave the source empty.
 */
#include "automation/variant.h"

#include <new>

#include "automation/dispatch.h"
#include "automation/safearray.h"

namespace automation {

Variant Variant::Null() {
  Variant v;
  v.vt_ = VT_NULL;
  return v;
}

Variant Variant::Boolean(bool value) {
  Variant v;
  v.vt_ = VT_BOOL;
  v.bval_ = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

Variant Variant::Single(float value) {
  Variant v;
  v.vt_ = VT_R4;
  v.fval_ = value;
  return v;
}

Variant Variant::FromCurrency(Currency value) {
  Variant v;
  v.vt_ = VT_CY;
  v.cyval_ = value;
  return v;
}

Variant Variant::Date(double value) {
  Variant v;
  v.vt_ = VT_DATE;
  v.dval_ = value;
  return v;
}

Variant Variant::String(std::u16string value) {
  Variant v;
  // No string lives in the union yet, so it is constructed in place; assigning to str_ would use
  // bytes that were never a string.
  new (&v.str_) std::u16string(std::move(value));
  v.vt_ = VT_BSTR;
  return v;
}

Variant Variant::ErrorCode(std::int32_t scode) {
  Variant v;
  v.vt_ = VT_ERROR;
  v.lval_ = scode;
  return v;
}

Variant Variant::FromDecimal(Decimal value) {
  Variant v;
  v.vt_ = VT_DECIMAL;
  v.decval_ = value;
  return v;
}

Variant Variant::Byte(std::uint8_t value) {
  Variant v;
  v.vt_ = VT_UI1;
  v.byval_ = value;
  return v;
}

Variant Variant::Object(IDispatch* object) {
  Variant v;
  v.vt_ = VT_DISPATCH;
  v.obj_ = object;
  if (object) object->AddRef();
  return v;
}

Variant Variant::Array(SafeArray* array) {
  Variant v;
  // A null array still gets an array type, VT_ARRAY | VT_VARIANT (0x200C).
  v.vt_ = static_cast<VarType>(VT_ARRAY | (array ? array->ElementType() : VT_VARIANT));
  v.array_ = array;
  return v;
}

Variant Variant::ArrayByRef(SafeArray** slot, VarType element_type) {
  Variant v;
  v.vt_ = static_cast<VarType>(VT_BYREF | VT_ARRAY | element_type);
  v.array_slot_ = slot;
  return v;
}

Variant::Variant(const Variant& other) : vt_(VT_EMPTY), lval_(0) {
  CopyFrom(other);
}

Variant& Variant::operator=(const Variant& other) {
  if (this != &other) {
    // Copying first keeps this value intact if the copy throws, and lets other be an element of
    // the array held here.
    Variant copy(other);
    swap(copy);
  }
  return *this;
}

SafeArray* Variant::ReleaseArray() {
  // A by-reference array masks to 0x6000 and is refused, since this Variant does not own it.
  if ((vt_ & (VT_ARRAY | VT_BYREF)) != VT_ARRAY) return nullptr;
  SafeArray* array = array_;
  vt_ = VT_EMPTY;
  lval_ = 0;
  return array;
}

void Variant::ClearSlow() noexcept {
  switch (vt_) {
    case VT_BSTR:
      str_.~basic_string();
      break;
    case VT_DISPATCH:
      if (obj_) obj_->Release();
      break;
    default:
      if ((vt_ & (VT_ARRAY | VT_BYREF)) == VT_ARRAY) delete array_;
      break;
  }
  vt_ = VT_EMPTY;
  lval_ = 0;
}

void Variant::CopyFrom(const Variant& other) {
  // Precondition: this Variant is empty.
  switch (other.vt_) {
    case VT_BSTR:
      new (&str_) std::u16string(other.str_);
      break;
    case VT_DISPATCH:
      obj_ = other.obj_;
      if (obj_) obj_->AddRef();
      break;
    default:
      if ((other.vt_ & (VT_ARRAY | VT_BYREF)) == VT_ARRAY) {
        array_ = other.array_ ? other.array_->Clone() : nullptr;
      } else {
        CopyPlain(other);
      }
      break;
  }
  // Set last, so a string or array copy that throws leaves the tag empty.
  vt_ = other.vt_;
}

void Variant::MoveStringFrom(Variant& other) noexcept {
  new (&str_) std::u16string(std::move(other.str_));
  // The moved-from string still needs its destructor: MoveFrom next tags other as empty, and Clear
  // would then skip it.
  other.str_.~basic_string();
}

void Variant::swap(Variant& other) noexcept {
  // MoveFrom needs an empty destination, and each move here empties the value that the next one
  // fills.
  Variant temp(std::move(other));
  other.MoveFrom(*this);
  MoveFrom(temp);
}

}  // namespace automation
