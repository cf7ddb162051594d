// One object of the drawing as the DXF writer takes it: its interface and the values of its
// members as a save reads them, with the readers that turn those values into numbers, points
// and tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "automation/variant.h"
#include "qnxml/dxf/linetype_text.h"
#include "qnxml/host/type_info_service.h"

namespace qnxml::dxf {

class MemberPlaces;

// One object of the drawing: its interface and the values of its members as a save reads
// them (a reference as the Name of what it refers to, a color as its text).
struct ObjectRecord {
  const InterfaceInfo* info = nullptr;
  std::vector<automation::Variant> values;  // one per member of info, in its order; empty
                                            // for members that are neither assignable nor colors
  std::vector<bool> present;
  std::vector<ObjectRecord> children;  // a block's, a layout's or a hatch's entities
  std::vector<std::pair<std::u16string, std::u16string>> attributes;  // an insert's tag, value
  MemberPlaces* places = nullptr;  // shared by the records of one export, when given

  const std::u16string& InterfaceName() const { return info->Name(); }
  // The member's value; null when the object has no such member. `member` is a text that
  // outlives the places and does not change: a literal or a name of the mapping table.
  const automation::Variant* Find(std::u16string_view member) const;
};

// Where members asked for by name were found, by interface and name: the records of one
// export are of a few interfaces and are asked for the same names again and again.
class MemberPlaces {
 public:
  // The index of the member in records like `record`; -1 when they have none.
  int IndexOf(const ObjectRecord& record, std::u16string_view name);

 private:
  struct Key {
    const InterfaceInfo* info;
    const char16_t* name;
    std::size_t size;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const {
      return std::hash<const void*>()(key.info) * 31 + std::hash<const void*>()(key.name) +
             key.size;
    }
  };
  std::unordered_map<Key, int, KeyHash> places_;
};

// Everything but the model space's entities, which stream past the writer one at a time.
struct DrawingContent {
  ObjectRecord document;
  std::vector<ObjectRecord> layers, text_styles, lights, dim_styles, images, blocks, layouts;
  // ByBlock, ByLayer and Continuous, the document's table, then every other linetype an
  // entity or layer names.
  std::vector<LinetypeRow> linetypes;
  std::vector<std::u16string> image_names;     // definitions entities name beyond the table
  std::vector<ObjectRecord> model_dimensions;  // for their picture blocks, in model order
};

// The index of the member in the record's values; -1 when it has no such member.
int MemberIndex(const ObjectRecord& record, std::u16string_view name);

// The numbers of a list (a one-dimensional array of numbers or of Variants holding them);
// empty for anything else.
void DoublesOf(const automation::Variant& value, std::vector<double>& out);

struct Point {
  double x = 0, y = 0, z = 0;
};
// The first three numbers of a list; 0 for those it lacks or when there is no value.
Point PointOf(const automation::Variant* value);

// A table of numbers, row by row.
struct Rows {
  std::size_t rows = 0, columns = 0;
  std::vector<double> cells;
  double At(std::size_t r, std::size_t c) const { return cells[r * columns + c]; }
};
// A two-dimensional array's numbers; no rows for anything else.
Rows RowsOf(const automation::Variant* value);

// A value's number, truth or text; `otherwise` (empty) when there is no value.
double NumberOf(const automation::Variant* value, double otherwise = 0);
bool BooleanOf(const automation::Variant* value, bool otherwise = false);
std::u16string TextOf(const automation::Variant* value);
// Whether a color's text is a true color ("R,G,B").
bool IsRgb(const automation::Variant* value);

}  // namespace qnxml::dxf
