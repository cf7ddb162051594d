/*
 * Keeps a list of linetypes and converts it to and from one line of text. Writing escapes the
 * separators in names and descriptions, and reading undoes this through RowReader, whose rows
 * become Linetype values. The reserved linetypes are put in first by Reset and no method removes
 * them, so they keep the first three places. Set and SetText share the same dash checks, and
 * SetText works on a separate table until the whole text has been accepted.
 */
#include "drawing/linetypes.h"

#include <cmath>
#include <utility>

#include "automation/number_text.h"
#include "automation/unicode.h"
#include "drawing/errors.h"

namespace drawing {
namespace {

constexpr char16_t kRowEnd = u';';
constexpr char16_t kFieldEnd = u',';
constexpr char16_t kEscape = u'\\';

bool IsReservedName(std::u16string_view name) {
  return automation::EqualsIgnoreCase(name, kByBlockLinetype) ||
         automation::EqualsIgnoreCase(name, kByLayerLinetype) ||
         automation::EqualsIgnoreCase(name, kContinuousLinetype);
}

// The inverse of RowReader's unescaping: "a,b" is written as "a\,b" and read back as one field.
void AppendEscaped(std::u16string_view text, std::u16string& out) {
  for (const char16_t c : text) {
    if (c == kEscape || c == kFieldEnd || c == kRowEnd) out += kEscape;
    out += c;
  }
}

// Cuts the text into rows of fields at the separators that no "\" escapes; names and
// descriptions come out unescaped.
class RowReader {
 public:
  explicit RowReader(std::u16string_view text) : text_(text) {}

  bool AtEnd() const { return at_ >= text_.size(); }

  // The fields of the next row, up to its ";" or the end.
  std::vector<std::u16string> NextRow() {
    // Starting with one empty field means that a row always has a fields[0], which LinetypeOfRow
    // relies on.
    std::vector<std::u16string> fields(1);
    while (at_ < text_.size()) {
      const char16_t c = text_[at_++];
      if (c == kRowEnd) break;
      if (c == kFieldEnd) {
        fields.emplace_back();
      } else if (c == kEscape && at_ < text_.size() && IsEscapable(text_[at_])) {
        // Takes the escaped character as plain text. A "\" before another character, or at the
        // very end, falls to the branch below and stays in the field: "a\b" is read unchanged.
        fields.back() += text_[at_++];
      } else {
        fields.back() += c;
      }
    }
    return fields;
  }

 private:
  static bool IsEscapable(char16_t c) { return c == kEscape || c == kFieldEnd || c == kRowEnd; }

  std::u16string_view text_;
  std::size_t at_ = 0;
};

// Finiteness comes first, so an infinite dash on a reserved linetype raises 6 rather than 5.
void CheckDashes(const Linetype& linetype) {
  for (const double element : linetype.dashes) {
    if (!std::isfinite(element))
      RaiseOverflow(u"The dashes of linetype " + Quoted(linetype.name) + u" must be finite");
  }
  if (!linetype.dashes.empty() && IsReservedName(linetype.name))
    RaiseInvalidArgument(u"Linetype " + Quoted(linetype.name) +
                         u" is reserved and draws a continuous line; it takes no dashes");
}

Linetype LinetypeOfRow(std::vector<std::u16string> fields) {
  Linetype linetype;
  linetype.name = std::move(fields[0]);
  if (linetype.name.empty()) RaiseInvalidArgument(u"Every linetype needs a name");
  // A row with a name alone is accepted; its description and dashes stay empty.
  if (fields.size() > 1) linetype.description = std::move(fields[1]);
  for (std::size_t i = 2; i < fields.size(); ++i)
    linetype.dashes.push_back(automation::DoubleFromString(fields[i]));
  CheckDashes(linetype);
  return linetype;
}

}  // namespace

LinetypeTable::LinetypeTable() {
  Reset();
}

void LinetypeTable::Reset() {
  linetypes_ = {{std::u16string(kByBlockLinetype), u"", {}},
                {std::u16string(kByLayerLinetype), u"", {}},
                {std::u16string(kContinuousLinetype), u"Solid line", {}}};
}

// The pointer leads into the vector, so a Set that appends, a Reset or a SetText can leave it
// dangling.
const Linetype* LinetypeTable::Find(std::u16string_view name) const {
  for (const Linetype& linetype : linetypes_) {
    if (automation::EqualsIgnoreCase(linetype.name, name)) return &linetype;
  }
  return nullptr;
}

void LinetypeTable::Set(Linetype linetype) {
  if (linetype.name.empty()) RaiseInvalidArgument(u"Every linetype needs a name");
  CheckDashes(linetype);
  for (Linetype& existing : linetypes_) {
    if (automation::EqualsIgnoreCase(existing.name, linetype.name)) {
      // The stored name keeps its spelling and place: setting "center" over "CENTER" changes only
      // description and dashes.
      existing.description = std::move(linetype.description);
      existing.dashes = std::move(linetype.dashes);
      return;
    }
  }
  linetypes_.push_back(std::move(linetype));
}

std::u16string LinetypeTable::Text() const {
  std::u16string text;
  for (const Linetype& linetype : linetypes_) {
    // The separator goes between rows, so the text has no ";" at its end.
    if (!text.empty()) text += kRowEnd;
    AppendEscaped(linetype.name, text);
    text += kFieldEnd;
    AppendEscaped(linetype.description, text);
    for (const double element : linetype.dashes) {
      text += kFieldEnd;
      automation::AppendDouble(element, text);
    }
  }
  return text;
}

void LinetypeTable::SetText(std::u16string_view text) {
  LinetypeTable table;
  // One flag for each reserved linetype, as these are in the new table before a row is read and
  // may each be named once.
  std::vector<bool> named(table.linetypes_.size(), false);
  RowReader reader(text);
  while (!reader.AtEnd()) {
    std::vector<std::u16string> fields = reader.NextRow();
    // A row of just "," has two fields, so it is not skipped and raises 5 for its missing name.
    if (fields.size() == 1 && fields[0].empty()) continue;  // an empty row, as after a last ";"
    Linetype linetype = LinetypeOfRow(std::move(fields));
    const Linetype* existing = table.Find(linetype.name);
    if (existing) {
      const auto index = static_cast<std::size_t>(existing - table.linetypes_.data());
      // An index past the flags belongs to a linetype that an earlier row added, hence a repeat:
      // in "CENTER,;center," the second row finds index 3 with three flags.
      if (index >= named.size() || named[index])
        RaiseInvalidArgument(u"Linetype " + Quoted(linetype.name) + u" is given twice");
      named[index] = true;
    }
    // Comes after the last use of existing, since appending may move the vector's elements.
    table.Set(std::move(linetype));
  }
  // Reached only when no row raised, which is what leaves the old table intact on failure.
  linetypes_ = std::move(table.linetypes_);
}

}  // namespace drawing
