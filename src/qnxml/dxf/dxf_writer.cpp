#include "qnxml/dxf/dxf_writer.h"

#include <deque>

#include "automation/conversions.h"
#include "qnxml/dxf/dxf_block_writer.h"
#include "qnxml/dxf/dxf_entity_writer.h"
#include "qnxml/dxf/dxf_field_writer.h"
#include "qnxml/dxf/dxf_header_writer.h"
#include "qnxml/dxf/dxf_objects_writer.h"
#include "qnxml/dxf/dxf_table_writer.h"
#include "qnxml/dxf/dxf_write_context.h"

namespace qnxml::dxf {

struct DxfWriter::Impl {
  Impl(TagWriter& tags, DxfVersion version, std::map<std::u16string, std::uint64_t>& omitted)
      : file(tags, version), fields(file), entities(file, fields, omitted) {}

  WriteContext file;
  FieldWriter fields;
  EntityWriter entities;
  // The model space's dimensions, kept for their pictures, which the blocks hold.
  std::deque<ObjectRecord> model_dimensions;
};

namespace {

bool IsDimension(const ObjectRecord& entity) {
  return entity.InterfaceName() == u"qnDimension";
}

// The handles of the tables and of the objects every file has.
void FixedHandles(WriteContext& w) {
  for (std::uint64_t* table :
       {&w.tables.vport, &w.tables.ltype, &w.tables.layer, &w.tables.style, &w.tables.view,
        &w.tables.ucs, &w.tables.appid, &w.tables.dimstyle, &w.tables.block_record}) {
    *table = w.NewHandle();
  }
  for (std::uint64_t* object : {&w.objects.root, &w.objects.groups, &w.objects.layouts,
                                &w.objects.images, &w.objects.model_layout}) {
    *object = w.NewHandle();
  }
}

// The block records of the spaces, the layouts and the blocks, and the pictures of the
// dimensions they hold, numbered in the order the blocks and the entities are written.
void BlockRecords(WriteContext& w, const DrawingContent& content,
                  std::map<std::u16string, std::uint64_t>& omitted) {
  const bool r12 = w.r12();
  w.model_record = w.AddBlock(r12 ? u"$Model_Space" : u"*Model_Space", nullptr, true, nullptr);
  w.block_records.back().layout = w.objects.model_layout;
  const ObjectRecord* first_layout = content.layouts.empty() ? nullptr : &content.layouts.front();
  w.paper_record = w.AddBlock(r12 ? u"$Paper_Space" : u"*Paper_Space", first_layout, true, nullptr);
  for (std::size_t i = 1; i < content.layouts.size(); ++i) {
    if (r12) {
      ++omitted[u"qnLayout"];  // one paper space only
      continue;
    }
    w.AddBlock(u"*Paper_Space" + automation::StringFromLong(static_cast<std::int32_t>(i - 1)),
               &content.layouts[i], true, nullptr);
  }
  for (const ObjectRecord& block : content.blocks) {
    w.AddBlock(TextOf(block.Find(u"Name")), &block, false, nullptr);
  }
  const auto pictures = [&](const std::vector<ObjectRecord>& entities) {
    for (const ObjectRecord& entity : entities) {
      if (IsDimension(entity)) w.PictureOf(entity);
    }
  };
  if (!r12) {
    for (std::size_t i = 1; i < content.layouts.size(); ++i)
      pictures(content.layouts[i].children);
  }
  for (const ObjectRecord& block : content.blocks)
    pictures(block.children);
  if (first_layout != nullptr) pictures(first_layout->children);
}

}  // namespace

DxfWriter::DxfWriter(DxfSink& sink, DxfVersion version)
    : sink_(sink), tags_(sink), impl_(std::make_unique<Impl>(tags_, version, omitted_)) {}

DxfWriter::~DxfWriter() = default;

void DxfWriter::Begin(const DrawingContent& content) {
  WriteContext& w = impl_->file;
  w.content = &content;
  w.linetypes = content.linetypes;
  FixedHandles(w);
  BlockRecords(w, content, omitted_);
  for (const ObjectRecord& definition : content.images)
    w.ImageHandle(TextOf(definition.Find(u"Name")));
  for (const std::u16string& name : content.image_names)
    w.ImageHandle(name);

  // The entities go aside until the tables know every linetype and the blocks every picture.
  tags_.Redirect(sink_.Aside());
  tags_.Text(0, "SECTION");
  tags_.Text(2, "ENTITIES");
  if (!content.layouts.empty()) {
    for (const ObjectRecord& entity : content.layouts.front().children) {
      impl_->entities.Entity(entity, w.paper_record, true);
    }
  }
}

void DxfWriter::ModelEntity(const ObjectRecord& entity) {
  WriteContext& w = impl_->file;
  if (const automation::Variant* linetype = entity.Find(u"Linetype")) {
    w.NoteLinetype(TextOf(linetype));
  }
  if (IsDimension(entity)) {
    impl_->entities.Entity(impl_->model_dimensions.emplace_back(entity), w.model_record, false);
  } else {
    impl_->entities.Entity(entity, w.model_record, false);
  }
}

void DxfWriter::End() {
  WriteContext& w = impl_->file;
  for (const ObjectRecord& light : w.content->lights)
    impl_->entities.Entity(light, w.model_record, false);
  tags_.Text(0, "ENDSEC");
  tags_.Redirect(sink_);
  WriteHeaderSection(w);
  WriteClassesSection(w);
  WriteTablesSection(w, impl_->fields);
  WriteBlocksSection(w, impl_->fields, impl_->entities);
  tags_.Finish();
  sink_.PutBack();
  WriteObjectsSection(w, impl_->fields);
  tags_.Text(0, "EOF");
  tags_.Finish();
  // Every handle is given out by now.
  sink_.Overwrite(w.seed_place, TagWriter::HandleField(w.next_handle));
}

}  // namespace qnxml::dxf
