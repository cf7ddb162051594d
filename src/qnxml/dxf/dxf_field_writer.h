// Writes an object's members as the mapping table says: each field at its group code in its
// subclass, and what no field carries whole as extended data under our application's name.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qnxml/dxf/dxf_mapping.h"
#include "qnxml/dxf/dxf_record.h"
#include "qnxml/dxf/dxf_write_context.h"

namespace qnxml::dxf {

// Where each field of a kind finds its member in a record of one interface.
struct Plan {
  struct Slot {
    const FieldMap* field;
    int member;  // index into the record's values, -1 when the object has no such member
  };
  std::vector<Slot> slots;
  std::vector<bool> mapped_exactly;  // per member: some field carries it whole
  // Per member: a color field that carries it whole only when it is no true color.
  std::vector<bool> exact_unless_rgb;
  // The members that may go to extended data: those no field carries whole, or only unless
  // they hold a true color.
  std::vector<std::size_t> xdata_members;
};

class FieldWriter {
 public:
  explicit FieldWriter(WriteContext& file) : file_(file), tags_(file.tags) {}

  // The plan of the record's interface, made on first use from the groups of fields.
  const Plan& PlanOf(const ObjectRecord& record, std::span<const FieldMap> common,
                     std::span<const FieldMap> base, std::span<const FieldMap> fields);
  // Every field the version writes, each subclass marker before its first field; `subclass`
  // is the one written last, null where markers are not written. `layer_off` turns a
  // layer's color negative.
  void WriteFields(const ObjectRecord& record, const Plan& plan, std::string_view* subclass,
                   bool layer_off);
  void Subclass(std::string_view name, std::string_view* current);
  // The members no field carries whole, under our application's name; the record's interface
  // goes first unless `default_kind` (the first interface of its DXF type) says it.
  void WriteXdata(const ObjectRecord& record, const Plan& plan, std::string_view default_kind);
  // A text in pieces a string group holds, encoded; one piece at least.
  std::vector<std::string> Pieces(std::u16string_view text) const;

 private:
  void WriteField(const FieldMap& field, const automation::Variant* value,
                  std::string_view* subclass, const ObjectRecord& record, const Plan& plan,
                  bool layer_off);
  void XdataMember(std::u16string_view name, std::u16string_view value);
  // The nearest palette index of a true color, remembered: drawings use few colors many times.
  int NearestIndex(std::uint32_t rgb);

  WriteContext& file_;
  TagWriter& tags_;
  std::unordered_map<const InterfaceInfo*, Plan> plans_;
  std::unordered_map<std::uint32_t, int> nearest_indices_;
};

}  // namespace qnxml::dxf
