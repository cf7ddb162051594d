// The value text decoders on arbitrary text. The input is UTF-8 (malformed sequences read as
// U+FFFD), or raw UTF-16LE code units after a byte order mark FF FE, so that unpaired
// surrogates reach the decoders too. Each decoder either raises one of its documented errors
// or gives a value of the documented shape; a list of numbers it reads, written as value text
// and read again, gives the same numbers.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "automation/error.h"
#include "automation/safearray.h"
#include "automation/unicode.h"
#include "automation/variant.h"
#include "qnxml/valuetext/value_decoders.h"
#include "qnxml/valuetext/value_encoder.h"

namespace {

using automation::Variant;

[[noreturn]] void Fail(const char* what, std::u16string_view text) {
  std::fprintf(stderr, "fuzz_decoders: %s\n  text: %s\n", what, automation::ToUtf8(text).c_str());
  std::abort();
}

void Expect(bool condition, const char* what, std::u16string_view text) {
  if (!condition) Fail(what, text);
}

std::u16string TextOf(const std::uint8_t* data, std::size_t size) {
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
    std::u16string text;
    for (std::size_t i = 2; i + 1 < size; i += 2) {
      text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
    return text;
  }
  return automation::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
}

bool IsOneOf(std::int32_t number, std::initializer_list<std::int32_t> allowed) {
  return std::find(allowed.begin(), allowed.end(), number) != allowed.end();
}

std::u16string Without(std::u16string_view text, std::u16string_view deleted) {
  std::u16string kept;
  for (char16_t c : text) {
    if (deleted.find(c) == std::u16string_view::npos) kept.push_back(c);
  }
  return kept;
}

// The Doubles of a list ParseDoubleArray gave: lower bound 0, at least one element, every
// element a Double (infinities and NaN read from "inf", "-inf" and "nan").
std::vector<double> NumbersOf(const Variant& list, std::u16string_view text) {
  Expect(list.Type() == (automation::VT_ARRAY | automation::VT_VARIANT), "not a Variant list",
         text);
  const automation::SafeArray& array = *list.AsArray();
  Expect(array.Dims() == 1 && array.LBound(1) == 0 && array.Count(1) >= 1, "bad list shape", text);
  std::vector<double> numbers;
  for (std::uint32_t i = 0; i < array.Count(1); ++i) {
    const Variant& element = array.VariantData()[i];
    Expect(element.Type() == automation::VT_R8, "an element is not a Double", text);
    numbers.push_back(element.AsDouble());
  }
  return numbers;
}

// Value text keeps 15 significant digits: one trip may move a number by half a unit of the
// 15th digit (and a subnormal by its coarser step); a second trip changes nothing.
bool CloseTo15Digits(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  if (std::isinf(a) || std::isinf(b)) return a == b;
  return std::fabs(a - b) <= 1e-14 * std::fabs(a) + 1e-320;
}

// The same numbers, NaN equal to NaN.
bool SameNumbers(const std::vector<double>& a, const std::vector<double>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](double x, double y) { return (std::isnan(x) && std::isnan(y)) || x == y; });
}

// The largest Doubles round up past the range when cut to 15 digits, so their text cannot be
// read back; that is the notation's limit, not the decoder's.
bool HoldsANumberThatRoundsOutOfRange(const std::vector<double>& numbers) {
  return std::any_of(numbers.begin(), numbers.end(),
                     [](double x) { return std::fabs(x) >= 1.797693134862315e308; });
}

void CheckDoubleListRoundTrip(const Variant& list, std::u16string_view text) {
  const std::vector<double> numbers = NumbersOf(list, text);
  const std::u16string written = qnxml::FormatValue(list);
  Variant reread;
  try {
    reread = qnxml::ParseDoubleArray(written);
  } catch (const automation::Error& error) {
    if (error.Number() == automation::errnum::kOverflow &&
        HoldsANumberThatRoundsOutOfRange(numbers)) {
      return;
    }
    Fail("the written list does not read back", written);
  }
  const std::vector<double> again = NumbersOf(reread, written);
  Expect(again.size() == numbers.size(), "the written list has another length", written);
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    Expect(CloseTo15Digits(numbers[i], again[i]), "a number changed beyond 15 digits", written);
  }
  const std::u16string rewritten = qnxml::FormatValue(reread);
  Expect(rewritten == written, "a second trip writes another text", written);
  Expect(SameNumbers(NumbersOf(qnxml::ParseDoubleArray(rewritten), rewritten), again),
         "a second trip reads other numbers", written);
}

void CheckDoubleArray(std::u16string_view text) {
  Variant list;
  try {
    list = qnxml::ParseDoubleArray(text);
  } catch (const automation::Error& error) {
    Expect(
        IsOneOf(error.Number(), {automation::errnum::kTypeMismatch, automation::errnum::kOverflow,
                                 automation::errnum::kSubscriptOutOfRange}),
        "ParseDoubleArray raised an undocumented error", text);
    Expect(
        error.Number() != automation::errnum::kSubscriptOutOfRange || Without(text, u"[]").empty(),
        "error 9 for a text with something left", text);
    return;
  }
  Expect(!Without(text, u"[]").empty(), "no error 9 for a text of brackets only", text);
  const auto pieces = static_cast<std::size_t>(std::count(text.begin(), text.end(), u',')) + 1;
  Expect(NumbersOf(list, text).size() == pieces, "not one number per piece", text);
  CheckDoubleListRoundTrip(list, text);
}

// Accepts every text: its pieces, joined again by ",", are the text without brackets.
void CheckStringArray(std::u16string_view text) {
  Variant list;
  try {
    list = qnxml::ParseStringArray(text);
  } catch (const automation::Error& error) {
    Fail(error.what(), text);
  }
  Expect(list.Type() == (automation::VT_ARRAY | automation::VT_BSTR), "not a String list", text);
  const automation::SafeArray& array = *list.AsArray();
  Expect(array.Dims() == 1 && array.LBound(1) == 0, "bad list shape", text);
  std::u16string joined;
  for (std::int32_t i = 0; i <= array.UBound(1); ++i) {
    if (i > 0) joined += u',';
    joined += array.Get({i}).AsString();
  }
  Expect(joined == Without(text, u"[]"), "the pieces are not the text", text);
  Expect(array.Count(1) > 0 || joined.empty(), "no pieces for a text with something left", text);
}

// One row per "]"; every row a list of numbers, or an error of a row.
void CheckDoubleMatrix(std::u16string_view text) {
  Variant table;
  try {
    table = qnxml::ParseDoubleMatrix(text);
  } catch (const automation::Error& error) {
    Expect(
        IsOneOf(error.Number(), {automation::errnum::kTypeMismatch, automation::errnum::kOverflow,
                                 automation::errnum::kSubscriptOutOfRange}),
        "ParseDoubleMatrix raised an undocumented error", text);
    return;
  }
  const auto rows = static_cast<std::uint32_t>(std::count(text.begin(), text.end(), u']'));
  if (rows == 0) {
    Expect(table.Type() == automation::VT_EMPTY, "a table without rows is not Empty", text);
    return;
  }
  Expect(table.Type() == (automation::VT_ARRAY | automation::VT_VARIANT), "not a table", text);
  const automation::SafeArray& array = *table.AsArray();
  Expect(array.Dims() == 1 && array.LBound(1) == 0 && array.Count(1) == rows, "not one row per ]",
         text);
  for (std::uint32_t r = 0; r < rows; ++r) {
    NumbersOf(array.VariantData()[r], text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string text = TextOf(data, size);
  CheckDoubleArray(text);
  CheckStringArray(text);
  CheckDoubleMatrix(text);
  return 0;
}
