/*
 * Drives the writing of one DXF file in a single pass: Begin once, ModelEntity for each entity of
 * the model space, then End. Begin gives out the handles of tables, objects, block records and
 * image definitions before the first section is written, so that a section can name what comes
 * later in the file. The section writers work on one shared WriteContext. The content passed to
 * Begin is kept by pointer, as are the records inside it, so it must stay alive and unmoved until
 * End returns.
 */
#include "qnxml/dxf/dxf_writer.h"

#include "automation/conversions.h"
#include "qnxml/dxf/dxf_block_writer.h"
#include "qnxml/dxf/dxf_entity_writer.h"
#include "qnxml/dxf/dxf_field_writer.h"
#include "qnxml/dxf/dxf_header_writer.h"
#include "qnxml/dxf/dxf_objects_writer.h"
#include "qnxml/dxf/dxf_table_writer.h"
#include "qnxml/dxf/dxf_write_context.h"

namespace qnxml::dxf {

// The order of the members matters: `fields` is built from `file`, and `entities` from both, so
// each must be declared after what it refers to.
struct DxfWriter::Impl {
  Impl(TagWriter& tags, DxfVersion version, std::map<std::u16string, std::uint64_t>& omitted)
      : file(tags, version), fields(file), entities(file, fields, omitted) {}

  WriteContext file;
  FieldWriter fields;
  EntityWriter entities;
};

DxfWriter::DxfWriter(DxfSink& sink, DxfVersion version)
    : sink_(sink), tags_(sink), impl_(std::make_unique<Impl>(tags_, version, omitted_)) {}

// Defaulted here and not in the header, because unique_ptr can delete Impl only where the type is
// complete.
DxfWriter::~DxfWriter() = default;

void DxfWriter::Begin(const DrawingContent& content) {
  WriteContext& w = impl_->file;
  w.content = &content;
  const bool r12 = w.r12();
  // With a fresh context the nine tables get handles 1 to 9 and the five objects below 10 to 14.
  for (std::uint64_t* table :
       {&w.tables.vport, &w.tables.ltype, &w.tables.layer, &w.tables.style, &w.tables.view,
        &w.tables.ucs, &w.tables.appid, &w.tables.dimstyle, &w.tables.block_record}) {
    *table = w.NewHandle();
  }
  for (std::uint64_t* object : {&w.objects.root, &w.objects.groups, &w.objects.layouts,
                                &w.objects.images, &w.objects.model_layout}) {
    *object = w.NewHandle();
  }
  // Draws the handles of a block in a row, so the model space gets 15 for its record, 16 for its
  // begin and 17 for its end; only layouts draw a fourth.
  const auto add_block = [&](std::u16string name, const ObjectRecord* source, bool is_layout,
                             const ObjectRecord* dimension) {
    BlockRecord block;
    block.name = std::move(name);
    block.record = w.NewHandle();
    block.begin = w.NewHandle();
    block.end = w.NewHandle();
    block.layout = is_layout ? w.NewHandle() : 0;
    block.source = source;
    block.is_layout = is_layout;
    block.dimension = dimension;
    w.block_records.push_back(std::move(block));
    return w.block_records.back().record;
  };
  w.model_record = add_block(r12 ? u"$Model_Space" : u"*Model_Space", nullptr, true, nullptr);
  // The model space's layout is one of the fixed objects, so its handle replaces the one add_block
  // drew.
  w.block_records.back().layout = w.objects.model_layout;
  const ObjectRecord* first_layout = content.layouts.empty() ? nullptr : &content.layouts.front();
  w.paper_record = add_block(r12 ? u"$Paper_Space" : u"*Paper_Space", first_layout, true, nullptr);
  for (std::size_t i = 1; i < content.layouts.size(); ++i) {
    if (r12) {
      ++omitted_[u"qnLayout"];  // one paper space only
      continue;
    }
    // Numbering starts at the second layout: i = 1 gives *Paper_Space0.
    add_block(u"*Paper_Space" + automation::StringFromLong(static_cast<std::int32_t>(i - 1)),
              &content.layouts[i], true, nullptr);
  }
  for (const ObjectRecord& block : content.blocks) {
    add_block(TextOf(block.Find(u"Name")), &block, false, nullptr);
  }
  // Picture blocks, in the order their dimensions are written.
  std::vector<const ObjectRecord*> dimensions;
  const auto collect = [&](const std::vector<ObjectRecord>& entities) {
    for (const ObjectRecord& entity : entities) {
      if (entity.InterfaceName() == u"qnDimension") dimensions.push_back(&entity);
    }
  };
  // Pictures are matched to dimensions by position alone, so this order must stay that of writing:
  // further layouts, blocks, the first layout's entities, the model space. R12 leaves the further
  // layouts out here as it did above.
  if (!r12) {
    for (std::size_t i = 1; i < content.layouts.size(); ++i)
      collect(content.layouts[i].children);
  }
  for (const ObjectRecord& block : content.blocks)
    collect(block.children);
  if (first_layout != nullptr) collect(first_layout->children);
  for (const ObjectRecord& dimension : content.model_dimensions)
    dimensions.push_back(&dimension);
  for (std::size_t i = 0; i < dimensions.size(); ++i) {
    // Taken before add_block appends, so the size is the index of the block about to be added.
    w.pictures.push_back(w.block_records.size());
    add_block(u"*D" + automation::StringFromLong(static_cast<std::int32_t>(i + 1)), nullptr, false,
              dimensions[i]);
  }
  for (const ObjectRecord& definition : content.images) {
    w.image_handles.emplace_back(TextOf(definition.Find(u"Name")), w.NewHandle());
  }
  for (const std::u16string& name : content.image_names) {
    w.image_handles.emplace_back(name, w.NewHandle());
  }

  WriteHeaderSection(w);
  WriteClassesSection(w);
  WriteTablesSection(w, impl_->fields);
  WriteBlocksSection(w, impl_->fields, impl_->entities);
  // The section stays open for the calls of ModelEntity; End adds the lights and closes it.
  tags_.Text(0, "SECTION");
  tags_.Text(2, "ENTITIES");
  if (first_layout != nullptr) {
    for (const ObjectRecord& entity : first_layout->children) {
      impl_->entities.Entity(entity, w.paper_record, true);
    }
  }
}

void DxfWriter::ModelEntity(const ObjectRecord& entity) {
  impl_->entities.Entity(entity, impl_->file.model_record, false);
}

void DxfWriter::End() {
  WriteContext& w = impl_->file;
  for (const ObjectRecord& light : w.content->lights)
    impl_->entities.Entity(light, w.model_record, false);
  tags_.Text(0, "ENDSEC");
  WriteObjectsSection(w, impl_->fields);
  tags_.Text(0, "EOF");
  // The buffer must be sent on before Overwrite, which can replace only bytes the sink has already
  // taken. The seed is one past the last handle given out.
  tags_.Finish();
  // Every handle is given out by now.
  sink_.Overwrite(w.seed_place, TagWriter::HandleField(w.next_handle));
}

}  // namespace qnxml::dxf
