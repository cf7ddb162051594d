/*
 * Parses linetype definitions out of one string in a single forward scan. LinetypeRowsOfText calls
 * NextRow until the text is used up, and RowOfFields turns the unescaped fields into a row.
 * Escapes are resolved while cutting, so an escaped separator never splits a field.
 */
#include "qnxml/dxf/linetype_text.h"

#include <cmath>

#include "automation/error.h"
#include "automation/number_text.h"

namespace qnxml::dxf {
namespace {

constexpr char16_t kRowEnd = u';';
constexpr char16_t kFieldEnd = u',';
constexpr char16_t kEscape = u'\\';

bool IsEscapable(char16_t c) {
  return c == kEscape || c == kFieldEnd || c == kRowEnd;
}

// The fields of the row that starts at `at`, unescaped; `at` moves past its ";".
std::vector<std::u16string> NextRow(std::u16string_view text, std::size_t& at) {
  // Starts with one empty field, so the result is never empty and RowOfFields may read fields[0]
  // unchecked.
  std::vector<std::u16string> fields(1);
  while (at < text.size()) {
    const char16_t c = text[at++];
    if (c == kRowEnd) break;
    if (c == kFieldEnd) {
      fields.emplace_back();
    } else if (c == kEscape && at < text.size() && IsEscapable(text[at])) {
      // Takes the escaped character as it is: "a\,b" gives the one field "a,b". A backslash before
      // any other character, or at the end of the text, is kept as a plain one.
      fields.back() += text[at++];
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// False for a text that is no finite number.
bool ReadElement(std::u16string_view text, double& element) {
  try {
    element = automation::DoubleFromString(text);
  } catch (const automation::Error&) {
    return false;  // the row draws continuous; the member's text travels whole besides
  }
  return std::isfinite(element);
}

LinetypeRow RowOfFields(std::vector<std::u16string>& fields) {
  LinetypeRow row;
  row.name = std::move(fields[0]);
  if (fields.size() > 1) row.description = std::move(fields[1]);
  for (std::size_t i = 2; i < fields.size(); ++i) {
    double element = 0;
    if (!ReadElement(fields[i], element)) {
      // One bad element drops the whole pattern, also those already read: "A,text,1,x" keeps the
      // name and description with no elements.
      row.elements.clear();
      break;
    }
    row.elements.push_back(element);
  }
  return row;
}

}  // namespace

double LinetypeRow::PatternLength() const {
  double length = 0;
  // Gaps are negative, so the absolute values are added: 0.5, -0.25, 0, -0.25 gives 1.
  for (const double element : elements)
    length += std::fabs(element);
  return length;
}

std::vector<LinetypeRow> LinetypeRowsOfText(std::u16string_view text) {
  std::vector<LinetypeRow> rows;
  for (std::size_t at = 0; at < text.size();) {
    std::vector<std::u16string> fields = NextRow(text, at);
    // Skips what ";;" or a lone ";" leaves; a row such as "," has two fields and is kept.
    if (fields.size() == 1 && fields[0].empty()) continue;
    rows.push_back(RowOfFields(fields));
  }
  return rows;
}

}  // namespace qnxml::dxf
