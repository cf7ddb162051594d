#include "qnxml/valuetext/value_encoder.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "automation/call.h"
#include "automation/conversions.h"
#include "automation/error.h"
#include "automation/number_text.h"
#include "automation/safearray.h"
#include "qnxml/valuetext/array_descriptor.h"
#include "qnxml/valuetext/string_builder.h"

namespace qnxml {
namespace {

using automation::SafeArray;
using automation::Variant;

bool IsZeroBased(const SafeArray& array) {
  for (int dim = 1; dim <= array.Dims(); ++dim) {
    if (array.LBound(dim) != 0) return false;
  }
  return true;
}

// Appends the text of an element addressed from 0 in every dimension, as the runtime indexes
// it: (row) in a list, (row, column) in a table, the first index selecting the row.
class ElementTexts {
 public:
  // Zero-based Variant arrays are read straight from storage; every other array through the
  // runtime's indexed access, which raises 9 where an index falls outside.
  explicit ElementTexts(const SafeArray& array)
      : array_(array),
        rows_(array.Count(1)),
        direct_(IsZeroBased(array) && array.ElementType() == automation::VT_VARIANT) {}

  void Append(cStringBuilder& sText, std::uint32_t row) const {
    if (direct_) {
      AppendStored(sText, row);
    } else {
      const std::int32_t index[] = {Index(row)};
      sText.AppendVariantText(array_.Get(index));
    }
  }

  void Append(cStringBuilder& sText, std::uint32_t row, std::uint32_t column) const {
    if (direct_) {
      AppendStored(sText, row + std::size_t{column} * rows_);
    } else {
      const std::int32_t indices[] = {Index(row), Index(column)};
      sText.AppendVariantText(array_.Get(indices));
    }
  }

 private:
  static std::int32_t Index(std::uint32_t position) {
    return automation::CheckedInt32(std::int64_t{position});
  }

  // Storage order: the first index varies fastest.
  void AppendStored(cStringBuilder& sText, std::size_t offset) const {
    sText.AppendVariantText(array_.VariantData()[offset]);
  }

  const SafeArray& array_;
  std::uint32_t rows_;
  bool direct_;
};

// Lists and tables of Doubles, nearly every array a drawing holds, are written as ASCII and
// widened once; the text is the one the builder gives, and so is its limit.
class DoubleTexts {
 public:
  explicit DoubleTexts(std::size_t count) { text_.reserve(2 + count * 12); }

  void Append(char c) { text_.push_back(c); }
  void Append(double value) {
    char number[automation::kLongestDoubleText];
    const char* end = automation::WriteDouble(value, number);
    text_.append(number, static_cast<std::size_t>(end - number));
  }
  void DropTrailingSeparator() { text_.pop_back(); }

  std::u16string Widened() const {
    constexpr std::size_t kLongestBuilderText = std::numeric_limits<std::int32_t>::max() / 2;
    if (text_.size() > kLongestBuilderText) automation::Raise(automation::Error::Overflow());
    return std::u16string(text_.begin(), text_.end());
  }

 private:
  std::string text_;
};

bool IsDirectDoubleArray(const SafeArray& array) {
  return array.ElementType() == automation::VT_R8 && IsZeroBased(array);
}

std::u16string FormatDoubleList(const double* values, std::uint32_t count) {
  DoubleTexts text(count);
  text.Append('[');
  for (std::uint32_t k = 0; k < count; ++k) {
    text.Append(values[k]);
    text.Append(',');
  }
  if (count >= 1) text.DropTrailingSeparator();
  text.Append(']');
  return text.Widened();
}

// Storage order: the first index, the row, varies fastest.
std::u16string FormatDoubleTable(const double* values, std::uint32_t rows, std::uint32_t columns) {
  DoubleTexts text(std::size_t{rows} * columns);
  text.Append('{');
  for (std::uint32_t r = 0; r < rows; ++r) {
    text.Append('[');
    for (std::uint32_t c = 0; c < columns; ++c) {
      text.Append(values[r + std::size_t{c} * rows]);
      text.Append(',');
    }
    if (columns >= 1) text.DropTrailingSeparator();
    text.Append(']');
  }
  text.Append('}');
  return text.Widened();
}

void DropTrailingSeparator(cStringBuilder& sText) {
  sText.Remove(sText.Length() - 1, 1);
}

std::u16string FormatList(const SafeArray& array, std::uint32_t count) {
  if (IsDirectDoubleArray(array)) return FormatDoubleList(array.DoubleData(), count);
  const ElementTexts elements(array);
  cStringBuilder sText;
  sText.Append(u"[");
  for (std::uint32_t k = 0; k < count; ++k) {
    elements.Append(sText, k);
    sText.Append(u",");
  }
  if (count >= 1) DropTrailingSeparator(sText);
  sText.Append(u"]");
  return std::move(sText).ToString();
}

std::u16string FormatTable(const SafeArray& array, std::uint32_t rows, std::uint32_t columns) {
  if (IsDirectDoubleArray(array)) return FormatDoubleTable(array.DoubleData(), rows, columns);
  const ElementTexts elements(array);
  cStringBuilder sText;
  sText.Append(u"{");
  for (std::uint32_t r = 0; r < rows; ++r) {
    sText.Append(u"[");
    for (std::uint32_t c = 0; c < columns; ++c) {
      elements.Append(sText, r, c);
      sText.Append(u",");
    }
    if (columns >= 1) DropTrailingSeparator(sText);
    sText.Append(u"]");
  }
  sText.Append(u"}");
  return std::move(sText).ToString();
}

std::u16string FormatArray(const Variant& vArray) {
  ArrayDescriptor tDescriptor;
  GetArrayDescriptor(vArray, tDescriptor);  // a record it could not fill keeps cDims 0
  switch (tDescriptor.cDims) {
    case 1:
      return FormatList(*vArray.AsArray(), tDescriptor.Bounds(1).cElements);
    case 2:
      return FormatTable(*vArray.AsArray(), tDescriptor.Bounds(2).cElements,
                         tDescriptor.Bounds(1).cElements);
    default:
      return {};
  }
}

std::u16string TextOfMember(const Variant& vObject, std::u16string_view name) {
  return automation::StringFromVariant(
      automation::GetProperty(automation::ObjectOf(vObject), name));
}

// The rules by type name, in their order; type names compare exactly.
std::u16string FormatByTypeName(const Variant& vValue, const std::u16string& sTypeName) {
  if (sTypeName == u"Boolean") {
    return automation::BooleanFromVariant(vValue) ? u"True" : u"False";
  }
  if (sTypeName == u"String" || sTypeName == u"Long" || sTypeName == u"Double" ||
      sTypeName == u"Integer") {
    return automation::StringFromVariant(vValue);
  }
  if (sTypeName == u"qnColor") return TextOfMember(vValue, u"stringvalue");
  if (sTypeName == u"qnPrint") return TextOfMember(vValue, u"DocumentName");
  if (sTypeName == u"Nothing") return u"Nothing";
  return sTypeName + u" Object";
}

}  // namespace

std::u16string FormatValue(const Variant& vValue) {
  const Variant& value = vValue.Deref();
  if (value.IsArray()) return FormatArray(value);
  // The common types answer without asking for a type name; they give what the type-name
  // rules would.
  switch (value.Type()) {
    case automation::VT_R8:
      return automation::StringFromDouble(value.AsDouble());
    case automation::VT_I4:
      return automation::StringFromLong(value.AsLong());
    case automation::VT_I2:
      return automation::StringFromLong(value.AsInteger());
    case automation::VT_BSTR:
      return value.AsString();
    case automation::VT_BOOL:
      return value.AsBool() ? u"True" : u"False";
    default:
      return FormatByTypeName(value, automation::TypeName(value));
  }
}

}  // namespace qnxml
