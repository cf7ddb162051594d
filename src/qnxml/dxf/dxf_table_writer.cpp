/*
 * Writes the tables one after another as group codes and values, in a fixed order from VPORT to
 * BLOCK_RECORD. Each table is a head with its handle and entry count, then its entries, then
 * ENDTAB. Layers, text styles and dimension styles get their fields from the record map of their
 * type, while the other entries are spelled out here. R12 files get neither owner handles nor
 * subclass markers, and no block records. New handles are drawn from the context as entries are
 * written, but the tables' own handles must be set there beforehand, since entries name them as
 * owner.
 */
#include "qnxml/dxf/dxf_table_writer.h"

#include "automation/conversions.h"

namespace qnxml::dxf {
namespace {

// Holds only references, so it lives for a single call and the context, tag writer and field
// writer must outlive it.
struct TablesWriter {
  WriteContext& file;
  TagWriter& tags;
  FieldWriter& fields;

  void Section();
  void TableHead(std::string_view name, std::uint64_t handle, std::size_t count);
  void TableEntryHead(std::string_view type, std::uint64_t handle, std::uint64_t owner,
                      std::string_view subclass, int handle_code = 5);
  void LinetypeEntry(const LinetypeRow& linetype);
  void RecordEntry(const RecordMap& map, const ObjectRecord& record, std::uint64_t owner);
  void AppIds();
  void BlockRecords();
};

// Opens a table; the caller writes exactly `count` entries and then ENDTAB. The owner is handle 0
// because a table belongs to no other object of the file.
void TablesWriter::TableHead(std::string_view name, std::uint64_t handle, std::size_t count) {
  tags.Text(0, "TABLE");
  tags.Text(2, name);
  tags.Handle(5, handle);
  if (!file.r12()) {
    tags.Handle(330, 0);
    tags.Text(100, "AcDbSymbolTable");
  }
  tags.Integer(70, static_cast<std::int64_t>(count));
  // The dimension style table alone carries a second subclass marker, after its count.
  if (!file.r12() && name == "DIMSTYLE") tags.Text(100, "AcDbDimStyleTable");
}

// Starts an entry up to its subclass marker, leaving the name and the rest to the caller. In R12
// it ends after the handle.
void TablesWriter::TableEntryHead(std::string_view type, std::uint64_t handle, std::uint64_t owner,
                                  std::string_view subclass, int handle_code) {
  tags.Text(0, type);
  tags.Handle(handle_code, handle);
  if (file.r12()) return;
  tags.Handle(330, owner);
  tags.Text(100, "AcDbSymbolTableRecord");
  tags.Text(100, subclass);
}

void TablesWriter::LinetypeEntry(const LinetypeRow& linetype) {
  TableEntryHead("LTYPE", file.NewHandle(), file.tables.ltype, "AcDbLinetypeTableRecord");
  file.Text(2, linetype.name);
  tags.Integer(70, 0);
  file.Text(3, linetype.description);
  tags.Integer(72, 65);
  // The count must equal the number of 49 groups written below, one for each element.
  tags.Integer(73, static_cast<std::int64_t>(linetype.elements.size()));
  tags.Double(40, linetype.PatternLength());
  for (const double element : linetype.elements) {
    tags.Double(49, element);
    if (!file.r12()) tags.Integer(74, 0);  // a plain dash, no shape or text in it
  }
}

void TablesWriter::RecordEntry(const RecordMap& map, const ObjectRecord& record,
                               std::uint64_t owner) {
  // The map needs at least one field: the subclass of its first field serves as the marker of the
  // whole entry.
  const Plan& plan = fields.PlanOf(record, {}, {}, map.fields);
  const std::string_view subclass_name = map.fields.front().subclass;
  // A dimension style's handle goes under 105, as group 5 in that record was already taken by a
  // dimension variable.
  TableEntryHead(map.dxf_type, file.NewHandle(), owner, subclass_name,
                 map.dxf_type == "DIMSTYLE" ? 105 : 5);
  // The field writer starts from the marker that the entry's head has just written, and works on
  // this copy through the pointer.
  std::string_view subclass = subclass_name;
  // A layer without a Visible value counts as on. DXF has no field of its own for this: a layer
  // that is off has a negative color number, which is how TableBuilder::Record reads it back.
  const bool layer_off = map.dxf_type == "LAYER" && !BooleanOf(record.Find(u"Visible"), true);
  fields.WriteFields(record, plan, &subclass, layer_off);
  fields.WriteXdata(record, plan, map.dxf_type);
}

void TablesWriter::AppIds() {
  // The count of 2 stands for ACAD and our own application, both written below.
  TableHead("APPID", file.tables.appid, 2);
  TableEntryHead("APPID", file.NewHandle(), file.tables.appid, "AcDbRegAppTableRecord");
  tags.Text(2, "ACAD");
  tags.Integer(70, 0);
  // Our application's record carries the document's own values.
  TableEntryHead("APPID", file.NewHandle(), file.tables.appid, "AcDbRegAppTableRecord");
  tags.Text(2, kAppName);
  tags.Integer(70, 0);
  // The document is no table entry, so its values travel as extended data on our application's
  // record, where TableBuilder::DocumentElement looks for them. They come after the 70 group
  // because extended data ends a record.
  const RecordMap& document = *RecordMapOfType("HEADER");
  fields.WriteXdata(file.content->document,
                    fields.PlanOf(file.content->document, {}, {}, document.fields), "HEADER");
  tags.Text(0, "ENDTAB");
}

void TablesWriter::BlockRecords() {
  if (file.r12()) return;
  TableHead("BLOCK_RECORD", file.tables.block_record, file.block_records.size());
  for (const BlockRecord& block : file.block_records) {
    // The handle comes from the block's entry in the context, not from NewHandle, so this record
    // bears the number already set for it there.
    TableEntryHead("BLOCK_RECORD", block.record, file.tables.block_record, "AcDbBlockTableRecord");
    file.Text(2, block.name);
    // A layout handle of 0 means that the block belongs to no layout, and the group is left out.
    if (block.layout != 0) tags.Handle(340, block.layout);
    tags.Integer(70, 0);
    // Layout blocks and blocks without a source record are always explodable; others follow their
    // Explodable value, which counts as true when absent.
    const bool explodable = block.is_layout || block.source == nullptr ||
                            BooleanOf(block.source->Find(u"Explodable"), true);
    tags.Integer(280, explodable ? 1 : 0);
    tags.Integer(281, 0);
  }
  tags.Text(0, "ENDTAB");
}

void TablesWriter::Section() {
  tags.Text(0, "SECTION");
  tags.Text(2, "TABLES");

  // One viewport with fixed values, the same in every drawing.
  TableHead("VPORT", file.tables.vport, 1);
  TableEntryHead("VPORT", file.NewHandle(), file.tables.vport, "AcDbViewportTableRecord");
  tags.Text(2, "*Active");
  tags.Integer(70, 0);
  tags.Point2(10, 0, 0);
  tags.Point2(11, 1, 1);
  tags.Point2(12, 0, 0);
  tags.Point2(13, 0, 0);
  tags.Point2(14, 0.5, 0.5);
  tags.Point2(15, 0.5, 0.5);
  tags.Point(16, 0, 0, 1);
  tags.Point(17, 0, 0, 0);
  tags.Double(40, 1000);
  tags.Double(41, 1.34);
  tags.Double(42, 50);
  tags.Double(43, 0);
  tags.Double(44, 0);
  tags.Double(50, 0);
  tags.Double(51, 0);
  tags.Integer(71, 0);
  tags.Integer(72, 1000);
  tags.Integer(73, 1);
  tags.Integer(74, 3);
  tags.Integer(75, 0);
  tags.Integer(76, 0);
  tags.Integer(77, 0);
  tags.Integer(78, 0);
  tags.Text(0, "ENDTAB");

  TableHead("LTYPE", file.tables.ltype, file.content->linetypes.size());
  for (const LinetypeRow& linetype : file.content->linetypes)
    LinetypeEntry(linetype);
  tags.Text(0, "ENDTAB");

  // `name` serves twice, as the table's name in the file and as the key of its record map, so it
  // must be a type the maps know. The head's count and the loop use the same list and so agree.
  const auto table = [&](std::string_view name, std::uint64_t handle,
                         const std::vector<ObjectRecord>& records) {
    TableHead(name, handle, records.size());
    const RecordMap& map = *RecordMapOfType(name);
    for (const ObjectRecord& record : records)
      RecordEntry(map, record, handle);
    tags.Text(0, "ENDTAB");
  };
  table("LAYER", file.tables.layer, file.content->layers);
  table("STYLE", file.tables.style, file.content->text_styles);
  // Views and coordinate systems are written as empty tables, with a count of 0.
  TableHead("VIEW", file.tables.view, 0);
  tags.Text(0, "ENDTAB");
  TableHead("UCS", file.tables.ucs, 0);
  tags.Text(0, "ENDTAB");
  AppIds();
  table("DIMSTYLE", file.tables.dimstyle, file.content->dim_styles);
  BlockRecords();
  tags.Text(0, "ENDSEC");
}

}  // namespace

void WriteTablesSection(WriteContext& file, FieldWriter& fields) {
  TablesWriter{file, file.tags, fields}.Section();
}

}  // namespace qnxml::dxf
