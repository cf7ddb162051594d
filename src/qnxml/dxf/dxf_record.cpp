/*
 * Looks up an object's members by name and turns the Variants found into plain numbers, points,
 * tables, truths and texts. A lookup yields an index into the record's values, either from the
 * cache the records share or from a scan of the interface's members, and Find turns it into a
 * pointer that is null when nothing matched. The readers for single values and points accept that
 * null and answer with a default, so callers can chain a lookup and a reader without a test
 * between them.
 */
#include "qnxml/dxf/dxf_record.h"

#include <algorithm>

#include "automation/conversions.h"
#include "automation/safearray.h"
#include "automation/unicode.h"

namespace qnxml::dxf {

using automation::Variant;

// The pointer leads into `values`, so it holds only as long as that vector is not changed.
const Variant* ObjectRecord::Find(std::u16string_view member) const {
  const int index = places != nullptr ? places->IndexOf(*this, member) : MemberIndex(*this, member);
  return index >= 0 ? &values[static_cast<std::size_t>(index)] : nullptr;
}

int MemberPlaces::IndexOf(const ObjectRecord& record, std::u16string_view name) {
  // The key is the address and length of the name, not its letters, so a hit costs no text
  // comparison. The -1 put in first is also what stays for a name that is not found, so a miss is
  // scanned for only once.
  const auto [place, added] = places_.try_emplace(Key{record.info, name.data(), name.size()}, -1);
  if (added) place->second = MemberIndex(record, name);
  return place->second;
}

// A scan in member order, ignoring case; the first match wins. `info` must be set, and `present`
// must have an entry for each of the interface's members.
int MemberIndex(const ObjectRecord& record, std::u16string_view name) {
  if (name.empty()) return -1;
  const std::vector<MemberEntry>& members = record.info->Members();
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (record.present[i] && automation::EqualsIgnoreCase(members[i].name, name)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

void DoublesOf(const Variant& value, std::vector<double>& out) {
  out.clear();
  const Variant& v = value.Deref();
  if (!v.IsArray() || v.AsArray() == nullptr) return;
  const automation::SafeArray& array = *v.AsArray();
  const std::size_t count = array.TotalCount();
  // Doubles are copied in one go, Variants are converted one by one below, and a list of another
  // element type leaves `out` empty.
  if (array.ElementType() == automation::VT_R8) {
    out.assign(array.DoubleData(), array.DoubleData() + count);
    return;
  }
  if (array.ElementType() != automation::VT_VARIANT) return;
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(automation::DoubleFromVariant(array.VariantData()[i]));
  }
}

Point PointOf(const Variant* value) {
  Point p;
  if (value == nullptr) return p;
  const Variant& v = value->Deref();
  if (!v.IsArray() || v.AsArray() == nullptr) return p;
  const automation::SafeArray& array = *v.AsArray();
  // A list of two numbers fills x and y and leaves z at 0; numbers after the third are ignored.
  const std::size_t count = std::min<std::size_t>(array.TotalCount(), 3);
  double xyz[3] = {0, 0, 0};
  if (array.ElementType() == automation::VT_R8) {
    std::copy_n(array.DoubleData(), count, xyz);
  } else if (array.ElementType() == automation::VT_VARIANT) {
    for (std::size_t i = 0; i < count; ++i)
      xyz[i] = automation::DoubleFromVariant(array.VariantData()[i]);
  }
  return {xyz[0], xyz[1], xyz[2]};
}

Rows RowsOf(const Variant* value) {
  Rows table;
  if (value == nullptr) return table;
  const Variant& v = value->Deref();
  if (!v.IsArray() || v.AsArray() == nullptr || v.AsArray()->Dims() != 2) return table;
  const automation::SafeArray& array = *v.AsArray();
  table.rows = array.Count(1);
  table.columns = array.Count(2);
  table.cells.resize(table.rows * table.columns);
  for (std::size_t r = 0; r < table.rows; ++r) {
    for (std::size_t c = 0; c < table.columns; ++c) {
      // In a table of 2 rows and 3 columns, row 0, column 1 is read from place 1 * 2 + 0 = 2 and
      // stored in cell 0 * 3 + 1 = 1.
      const std::size_t at = c * table.rows + r;  // the first index varies fastest
      table.cells[r * table.columns + c] =
          array.ElementType() == automation::VT_R8
              ? array.DoubleData()[at]
              : automation::DoubleFromVariant(array.VariantData()[at]);
    }
  }
  return table;
}

// `otherwise` stands in only for a missing member; a value that is there goes to the conversion,
// whatever it holds.
double NumberOf(const Variant* value, double otherwise) {
  return value == nullptr ? otherwise : automation::DoubleFromVariant(*value);
}

bool BooleanOf(const Variant* value, bool otherwise) {
  return value == nullptr ? otherwise : automation::BooleanFromVariant(*value);
}

std::u16string TextOf(const Variant* value) {
  return value == nullptr ? std::u16string() : automation::StringFromVariant(*value);
}

// The comma decides: "255,0,0" is a true color, "ByLayer" is not. `scratch` is declared outside
// the expression so that it outlives the search in the text.
bool IsRgb(const Variant* value) {
  std::u16string scratch;
  return value != nullptr &&
         automation::TextOfVariant(*value, scratch).find(u',') != std::u16string_view::npos;
}

}  // namespace qnxml::dxf
