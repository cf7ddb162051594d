/*
 * Writes the BLOCKS section: for each block record a BLOCK head, its fields, the entities it holds
 * and an ENDBLK. A block with a source that is no layout has its fields and extended data written
 * from that source through the BLOCK map; the others get a fixed set of tags. The calls run in the
 * order the tags must have in the file.
 */
#include "qnxml/dxf/dxf_block_writer.h"

namespace qnxml::dxf {
namespace {

struct BlocksWriter {
  WriteContext& file;
  TagWriter& tags;
  FieldWriter& fields;
  EntityWriter& entities;

  void Section();
  void Block(const BlockRecord& block);
};

void BlocksWriter::Block(const BlockRecord& block) {
  // Model space is a layout as well, so its two spellings are ruled out before a layout counts as
  // paper.
  const bool paper =
      block.is_layout && block.name != u"*Model_Space" && block.name != u"$Model_Space";
  entities.EntityHead("BLOCK", block.begin, block.record, paper);
  tags.Text(8, "0");
  if (!file.r12()) tags.Text(100, "AcDbBlockBegin");
  std::string_view subclass = "AcDbBlockBegin";
  const RecordMap& map = *RecordMapOfType("BLOCK");
  if (block.source != nullptr && !block.is_layout) {
    const Plan& plan = fields.PlanOf(*block.source, {}, {}, map.fields);
    fields.WriteFields(*block.source, plan, &subclass, false);
    file.Text(3, block.name);
    tags.Text(1, "");
    fields.WriteXdata(*block.source, plan, "BLOCK");
  } else {
    file.Text(2, block.name);
    tags.Integer(70, block.dimension != nullptr ? 1 : 0);
    tags.Point(10, 0, 0, 0);
    file.Text(3, block.name);
    tags.Text(1, "");
  }
  // A dimension's block is drawn from the dimension itself. The block at file.paper_record gets
  // its head and end here but none of its entities.
  if (block.dimension != nullptr) {
    entities.DimensionPicture(*block.dimension, block.record);
  } else if (block.source != nullptr && block.record != file.paper_record) {
    for (const ObjectRecord& entity : block.source->children)
      entities.Entity(entity, block.record, paper);
  }
  entities.EntityHead("ENDBLK", block.end, block.record, paper);
  tags.Text(8, "0");
  if (!file.r12()) tags.Text(100, "AcDbBlockEnd");
}

void BlocksWriter::Section() {
  tags.Text(0, "SECTION");
  tags.Text(2, "BLOCKS");
  for (const BlockRecord& block : file.block_records)
    Block(block);
  tags.Text(0, "ENDSEC");
}

}  // namespace

void WriteBlocksSection(WriteContext& file, FieldWriter& fields, EntityWriter& entities) {
  BlocksWriter{file, file.tags, fields, entities}.Section();
}

}  // namespace qnxml::dxf
