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

// The text of an array built in the string builder: each element's text is the runtime's
// conversion of it, addressed from 0 in every dimension as the runtime indexes it: (row) in a
// list, (row, column) in a table, the first index selecting the row.
class ElementTexts {
 public:
  // Zero-based Variant arrays are read straight from storage; every other array through the
  // runtime's indexed access, which raises 9 where an index falls outside.
  explicit ElementTexts(const SafeArray& array)
      : array_(array),
        rows_(array.Count(1)),
        direct_(IsZeroBased(array) && array.ElementType() == automation::VT_VARIANT) {}

  void Punctuation(char16_t c) { text_.Append(std::u16string_view(&c, 1)); }

  void Element(std::uint32_t row) {
    if (direct_) {
      AppendStored(row);
    } else {
      const std::int32_t index[] = {Index(row)};
      text_.AppendVariantText(array_.Get(index));
    }
  }

  void Element(std::uint32_t row, std::uint32_t column) {
    if (direct_) {
      AppendStored(row + std::size_t{column} * rows_);
    } else {
      const std::int32_t indices[] = {Index(row), Index(column)};
      text_.AppendVariantText(array_.Get(indices));
    }
  }

  void DropTrailingSeparator() { text_.Remove(text_.Length() - 1, 1); }
  std::u16string Text() && { return std::move(text_).ToString(); }

 private:
  static std::int32_t Index(std::uint32_t position) {
    return automation::CheckedInt32(std::int64_t{position});
  }

  // Storage order: the first index varies fastest.
  void AppendStored(std::size_t offset) { text_.AppendVariantText(array_.VariantData()[offset]); }

  const SafeArray& array_;
  std::uint32_t rows_;
  bool direct_;
  cStringBuilder text_;
};

// Lists and tables of Doubles, nearly every array a drawing holds, are written as ASCII and
// widened once; the text is the one the builder gives, and so is its limit.
class DoubleTexts {
 public:
  DoubleTexts(const SafeArray& array, std::size_t count)
      : values_(array.DoubleData()), rows_(array.Count(1)) {
    text_.reserve(2 + count * 12);
  }

  void Punctuation(char c) { text_.push_back(c); }
  void Element(std::uint32_t row) { Append(values_[row]); }
  // Storage order: the first index, the row, varies fastest.
  void Element(std::uint32_t row, std::uint32_t column) {
    Append(values_[row + std::size_t{column} * rows_]);
  }
  void DropTrailingSeparator() { text_.pop_back(); }

  std::u16string Text() && {
    constexpr std::size_t kLongestBuilderText = std::numeric_limits<std::int32_t>::max() / 2;
    if (text_.size() > kLongestBuilderText) automation::Raise(automation::Error::Overflow());
    return std::u16string(text_.begin(), text_.end());
  }

 private:
  void Append(double value) {
    char number[automation::kLongestDoubleText];
    const char* end = automation::WriteDouble(value, number);
    text_.append(number, static_cast<std::size_t>(end - number));
  }

  const double* values_;
  std::uint32_t rows_;
  std::string text_;
};

bool IsDirectDoubleArray(const SafeArray& array) {
  return array.ElementType() == automation::VT_R8 && IsZeroBased(array);
}

template <class Texts>
std::u16string ListText(Texts texts, std::uint32_t count) {
  texts.Punctuation('[');
  for (std::uint32_t k = 0; k < count; ++k) {
    texts.Element(k);
    texts.Punctuation(',');
  }
  if (count >= 1) texts.DropTrailingSeparator();
  texts.Punctuation(']');
  return std::move(texts).Text();
}

template <class Texts>
std::u16string TableText(Texts texts, std::uint32_t rows, std::uint32_t columns) {
  texts.Punctuation('{');
  for (std::uint32_t r = 0; r < rows; ++r) {
    texts.Punctuation('[');
    for (std::uint32_t c = 0; c < columns; ++c) {
      texts.Element(r, c);
      texts.Punctuation(',');
    }
    if (columns >= 1) texts.DropTrailingSeparator();
    texts.Punctuation(']');
  }
  texts.Punctuation('}');
  return std::move(texts).Text();
}

std::u16string FormatList(const SafeArray& array, std::uint32_t count) {
  if (IsDirectDoubleArray(array)) return ListText(DoubleTexts(array, count), count);
  return ListText(ElementTexts(array), count);
}

std::u16string FormatTable(const SafeArray& array, std::uint32_t rows, std::uint32_t columns) {
  if (IsDirectDoubleArray(array)) {
    return TableText(DoubleTexts(array, std::size_t{rows} * columns), rows, columns);
  }
  return TableText(ElementTexts(array), rows, columns);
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
