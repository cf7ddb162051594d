/*
 * Exports a drawing in three steps: read, survey, write. ExportDXF first reads the document, its
 * tables, blocks and layouts into ObjectRecords; SurveyModelSpace then gathers the names and
 * dimensions the head of the file needs; last, the model space's entities are read again one at a
 * time into a single reused record and handed to the writer. Records point to the InterfaceInfo of
 * their object and to one MemberPlaces on ExportDXF's stack, so they must not outlive that call.
 * The bytes go through DxfFileSink to a file that is committed only after the writer has ended.
 */
#include "qnxml/dxf/dxf_exporter.h"

#include <optional>
#include <unordered_map>

#include "automation/conversions.h"
#include "automation/error.h"
#include "automation/file_output.h"
#include "automation/safearray.h"
#include "automation/unicode.h"
#include "qnxml/dxf/dxf_writer.h"
#include "qnxml/host/late_binding.h"
#include "qnxml/host/member_text.h"
#include "qnxml/host/type_info_service.h"
#include "qnxml/save/save_driver.h"

namespace qnxml {
namespace {

using automation::Variant;
using dxf::ObjectRecord;

// Either bit is enough: a member with only a reference setter counts as assignable too.
constexpr std::uint16_t kAssignable =
    automation::DISPATCH_PROPERTYPUT | automation::DISPATCH_PROPERTYPUTREF;

// An insert's attributes through its own operations, in their order.
void ReadInsertAttributes(IDispatch* insert, ObjectRecord& record) {
  // The record may be one used for an earlier insert.
  record.attributes.clear();
  const double count = automation::DoubleFromVariant(GetMember(insert, u"GetNumOfAttributes"));
  // Written as a negation so that NaN returns here too, before the count is narrowed.
  if (!(count > 0)) return;
  // A count of 3 gives last = 2, so the loop asks for items 0, 1 and 2.
  const std::int32_t last = automation::LongFromVariant(Variant::Double(count - 1));
  for (std::int32_t i = 0; i <= last; ++i) {
    Variant tag = GetIndexed(insert, u"GetAttribTagItem", i);
    // The value is asked for by tag, not by position, so the tag read just above is the call's
    // argument.
    const Variant value = CallMember(insert, u"GetAttribValue", std::span<Variant>(&tag, 1));
    std::u16string text;
    // A Null value leaves the text empty, but the attribute is still recorded, which keeps the
    // order of the tags.
    if (value.Deref().Type() != automation::VT_NULL) automation::AppendVariantText(value, text);
    record.attributes.emplace_back(automation::StringFromVariant(tag), std::move(text));
  }
}

// Declared ahead because ReadItems and ReadRecord call each other.
void ReadRecord(const Variant& object_value, ObjectRecord& record, int depth,
                const InterfaceInfo* known = nullptr);

// Replaces the record's children with the container's items. Each child is appended first and
// filled in place; the reference stays good because the recursion appends to the child's own list,
// not to this one.
void ReadItems(IDispatch* container, ObjectRecord& record, int depth) {
  record.children.clear();
  const std::int32_t last = LastItemIndex(container);
  RepeatedMember item(container, u"Item");
  for (std::int32_t i = 0; i <= last; ++i) {
    ObjectRecord& child = record.children.emplace_back();
    child.places = record.places;
    ReadRecord(GetIndexed(container, item.Id(), i), child, depth + 1);
  }
}

// The members a save writes: assignable ones (references by their Name) and colors (by
// their text); and what an object holds besides.
// `known`: the object's interface, when the caller has asked for it already.
void ReadRecord(const Variant& object_value, ObjectRecord& record, int depth,
                const InterfaceInfo* known) {
  // Top objects come in at depth 0 and each level of nesting adds one, so depth 256 is still read
  // and 257 raises. A container that leads back to itself ends here instead of running through the
  // stack.
  if (depth > 256) throw automation::Error::OutOfStackSpace();
  IDispatch* object = ObjectOf(object_value);
  const InterfaceInfo& info =
      known != nullptr ? *known : ThreadTypeInfoService().InterfaceInfoFromObject(object);
  const std::vector<MemberEntry>& members = info.Members();
  record.info = &info;
  // In a reused record the old values stay in place while the flags below start over at false, so
  // `present` marks just the members read from this object.
  record.values.resize(members.size());
  record.present.assign(members.size(), false);
  for (std::size_t i = 0; i < members.size(); ++i) {
    const MemberEntry& member = members[i];
    // Tested before the setters, so a color is read even when it is not assignable, and is kept as
    // text rather than as the raw value.
    if (IsColorType(member.declared_type)) {
      record.values[i] = Variant::String(ColorText(GetMember(object, member.id)));
      record.present[i] = true;
    } else if (member.invoke_kinds & kAssignable) {
      Variant value = GetMember(object, member.id);
      // This bit alone decides: a member with both kinds of setter is stored by name as well.
      if (member.invoke_kinds & automation::DISPATCH_PROPERTYPUTREF) {
        value = Variant::String(NameOfReferenced(value));
      }
      record.values[i] = std::move(value);
      record.present[i] = true;
    }
  }
  const std::u16string& name = info.Name();
  if (name == u"qnBlock" || name == u"qnPolyhatch") {
    ReadItems(object, record, depth);
  } else if (name == u"qnLayout") {
    // A layout keeps its entities in a collection of its own, unlike a block or polyhatch, which
    // is itself the container. The variant holds that collection while ReadItems works through a
    // bare pointer.
    const Variant entities = GetMember(object, u"entities");
    ReadItems(ObjectOf(entities), record, depth);
  } else if (name == u"qnInsert") {
    ReadInsertAttributes(object, record);
  } else {
    // An object that holds neither must not keep what the entity before it left in a reused
    // record.
    record.children.clear();
    record.attributes.clear();
  }
}

// Reads a named collection of the document, one record for each item. The records keep the address
// of `places`, so it has to outlive them.
std::vector<ObjectRecord> ReadCollection(const Variant& document, const char16_t* collection,
                                         dxf::MemberPlaces& places) {
  std::vector<ObjectRecord> records;
  const Variant items = GetMember(ObjectOf(document), collection);
  IDispatch* container = ObjectOf(items);
  const std::int32_t last = LastItemIndex(container);
  RepeatedMember item(container, u"Item");
  for (std::int32_t i = 0; i <= last; ++i) {
    ObjectRecord& record = records.emplace_back();
    record.places = &places;
    ReadRecord(GetIndexed(container, item.Id(), i), record, 0);
  }
  return records;
}

// The names the file's tables must hold besides the drawing's own.
class NameSet {
 public:
  // Keeps the first spelling: "Dashed" followed by "DASHED" leaves one name, "Dashed".
  void Add(std::u16string_view name) {
    for (const std::u16string& known : names_) {
      if (automation::EqualsIgnoreCase(known, name)) return;
    }
    names_.emplace_back(name);
  }
  // Moves the names out, so it is meant to be called once, after the last Add.
  std::vector<std::u16string> Take() { return std::move(names_); }

 private:
  std::vector<std::u16string> names_;
};

// An empty name counts as built in, so an entity without a linetype asks for no row in the table.
bool IsBuiltInLinetype(std::u16string_view name) {
  return name.empty() || automation::EqualsIgnoreCase(name, u"ByLayer") ||
         automation::EqualsIgnoreCase(name, u"ByBlock") ||
         automation::EqualsIgnoreCase(name, u"Continuous");
}

// Gathers linetype and image names from layers, blocks, layouts and the model space. The image
// list starts with the drawing's own images, so only names missing there become extra ones;
// linetypes are compared with the document's table later, in FileLinetypes.
class Census {
 public:
  explicit Census(const dxf::DrawingContent& content) {
    for (const ObjectRecord& image : content.images)
      image_names_.push_back(Text(image, u"Name"));
  }
  // Goes down through the children, so a linetype or image named deep inside a container is found
  // too.
  void Note(const ObjectRecord& entity) {
    const std::u16string linetype = Text(entity, u"Linetype");
    if (!IsBuiltInLinetype(linetype)) linetypes_.Add(linetype);
    if (entity.InterfaceName() == u"qnImage") NoteImage(Text(entity, u"ImageName"));
    for (const ObjectRecord& child : entity.children)
      Note(child);
  }
  void NoteLinetype(std::u16string_view name) {
    if (!IsBuiltInLinetype(name)) linetypes_.Add(name);
  }
  void NoteImage(std::u16string_view name) {
    for (const std::u16string& known : image_names_) {
      if (automation::EqualsIgnoreCase(known, name)) return;
    }
    // The name goes into both lists: this one stops the next entity that names it, the other is
    // what the caller takes.
    image_names_.emplace_back(name);
    extra_images_.Add(name);
  }
  std::vector<std::u16string> TakeLinetypes() { return linetypes_.Take(); }
  std::vector<std::u16string> TakeExtraImages() { return extra_images_.Take(); }

  // A member the interface lacks gives the same empty text as an empty value, so callers need no
  // test for the record's kind.
  static std::u16string Text(const ObjectRecord& record, std::u16string_view member) {
    const Variant* value = record.Find(member);
    return value ? automation::StringFromVariant(*value) : std::u16string();
  }

 private:
  NameSet linetypes_;
  NameSet extra_images_;
  std::vector<std::u16string> image_names_;
};

// Null when the interface has no such member; otherwise a pointer into the interface's own list.
const MemberEntry* MemberNamed(const InterfaceInfo& info, std::u16string_view name) {
  for (const MemberEntry& member : info.Members()) {
    if (automation::EqualsIgnoreCase(member.name, name)) return &member;
  }
  return nullptr;
}

// The model space's entities and their interfaces, asked for once.
struct ModelEntities {
  // The two vectors run in parallel: interfaces[i] describes objects[i]. Holding the objects lets
  // the writing loop go through them without indexing the collection again.
  std::vector<Variant> objects;
  std::vector<const InterfaceInfo*> interfaces;
};

// Reads what the tables and blocks of the file need from the model space before any of it is
// written: the linetypes and images its entities name, and its dimensions whole.
ModelEntities SurveyModelSpace(const Variant& document, dxf::DrawingContent& content,
                               Census& census) {
  // Expects content.document.places to be set, since the dimensions' records take it over.
  const Variant entities = GetMember(ObjectOf(document), u"entities");
  IDispatch* collection = ObjectOf(entities);
  const std::int32_t last = LastItemIndex(collection);
  RepeatedMember item(collection, u"Item");
  ModelEntities model;
  model.objects.reserve(static_cast<std::size_t>(last + 1));
  model.interfaces.reserve(static_cast<std::size_t>(last + 1));
  struct Members {
    const MemberEntry* linetype;
    const MemberEntry* image;
  };
  // The search by name runs once for each interface instead of once for each entity: a thousand
  // lines of one interface cost one lookup of its members.
  std::unordered_map<const InterfaceInfo*, Members> members_of;
  for (std::int32_t i = 0; i <= last; ++i) {
    const Variant& entity = model.objects.emplace_back(GetIndexed(collection, item.Id(), i));
    IDispatch* object = ObjectOf(entity);
    const InterfaceInfo& info = ThreadTypeInfoService().InterfaceInfoFromObject(object);
    model.interfaces.push_back(&info);
    auto [known, added] = members_of.try_emplace(&info, Members{nullptr, nullptr});
    if (added) {
      known->second = {MemberNamed(info, u"Linetype"),
                       info.Name() == u"qnImage" ? MemberNamed(info, u"ImageName") : nullptr};
    }
    // Dimensions are the only entities kept whole in memory here, because the writer needs them in
    // `content` before it begins. Note takes their linetype from the record, so the single reads
    // below are skipped.
    if (info.Name() == u"qnDimension") {
      ObjectRecord& dimension = content.model_dimensions.emplace_back();
      dimension.places = content.document.places;
      ReadRecord(entity, dimension, 0, &info);
      census.Note(content.model_dimensions.back());
      continue;
    }
    // For other entities only these members are asked for; the full read waits until the entity is
    // written, so the whole model space is never held as records.
    if (const MemberEntry* linetype = known->second.linetype) {
      census.NoteLinetype(automation::StringFromVariant(GetMember(object, linetype->id)));
    }
    if (const MemberEntry* image = known->second.image) {
      // Turns the reference into a name as ReadRecord does, so the census gets names on both
      // paths.
      census.NoteImage(NameOfReferenced(GetMember(object, image->id)));
    }
  }
  return model;
}

// The file a save writes, with the fields filled in at the end written over.
class DxfFileSink final : public dxf::DxfSink {
 public:
  // Holds only a reference, so the file must outlive the sink.
  explicit DxfFileSink(automation::FileOutput& file) : file_(file) {}
  void Write(std::string_view bytes) override { file_.Write(bytes); }
  void Overwrite(std::uint64_t offset, std::string_view bytes) override {
    file_.Overwrite(offset, bytes);
  }

 private:
  automation::FileOutput& file_;
};

// The file's linetypes: ByBlock, ByLayer and Continuous first (their descriptions from the
// document's table), the table's others in its order, then the names it lacks.
std::vector<dxf::LinetypeRow> FileLinetypes(const ObjectRecord& document,
                                            const std::vector<std::u16string>& named) {
  std::vector<dxf::LinetypeRow> linetypes = {
      {u"ByBlock", u"", {}}, {u"ByLayer", u"", {}}, {u"Continuous", u"", {}}};
  // The pointer leads into the vector and is good only until the next push_back; both uses below
  // are done with it by then.
  const auto known = [&](std::u16string_view name) -> dxf::LinetypeRow* {
    for (dxf::LinetypeRow& linetype : linetypes) {
      if (automation::EqualsIgnoreCase(linetype.name, name)) return &linetype;
    }
    return nullptr;
  };
  for (dxf::LinetypeRow& row : dxf::LinetypeRowsOfText(Census::Text(document, u"Linetypes"))) {
    if (row.name.empty()) continue;
    // Rows "Dashed", "CONTINUOUS", "DASHED" add one row: the first is new, the second only gives
    // its description to the reserved Continuous, and the third is dropped as already known.
    if (dxf::LinetypeRow* reserved = known(row.name); reserved != nullptr) {
      if (IsBuiltInLinetype(row.name)) reserved->description = std::move(row.description);
      continue;  // a reserved one draws continuous; a name given twice, as the drawing took it
    }
    linetypes.push_back(std::move(row));
  }
  for (const std::u16string& name : named) {
    // A name used in the drawing but absent from its table gets a bare row, so that the entities
    // naming it find an entry.
    if (known(name) == nullptr) linetypes.push_back({name, u"", {}});
  }
  return linetypes;
}

// Tells the observer of the entities written, every so many entities or bytes.
class ExportProgress {
 public:
  // `total` is the number of model space entities; the writer is kept to ask it for the bytes
  // written so far.
  ExportProgress(ProgressObserver* observer, const dxf::DxfWriter& writer, std::uint64_t total)
      : observer_(observer), writer_(writer) {
    progress_.total = total;
  }
  void AfterEntity(std::uint64_t done) {
    progress_.done = done;
    const std::uint64_t bytes = writer_.BytesWritten();
    // Both distances run from the last report, whose byte count is still in progress_.bytes;
    // updating that field here would keep the second test from adding up. A report comes after
    // 1000 entities or 4,194,304 bytes, whichever is first.
    if (done - reported_ >= 1000 || bytes - progress_.bytes >= (std::uint64_t{4} << 20)) {
      Report();
    }
  }
  // The marks move on even without an observer, so the test in AfterEntity works the same either
  // way.
  void Report() {
    progress_.bytes = writer_.BytesWritten();
    reported_ = progress_.done;
    if (observer_ != nullptr) observer_->OnProgress(progress_);
  }

 private:
  ProgressObserver* observer_;
  const dxf::DxfWriter& writer_;
  Progress progress_{Progress::Phase::kSave, 0, 0, 0};
  std::uint64_t reported_ = 0;
};

// An unknown name raises here with the rejected text quoted, so the caller goes on with a valid
// version only.
dxf::DxfVersion RequiredVersion(const std::u16string& version) {
  const std::optional<dxf::DxfVersion> parsed = dxf::VersionFromName(version);
  if (!parsed) {
    throw automation::Error(
        automation::errnum::kInvalidProcedureCall, u"",
        u"The DXF version must be \"R12\", \"R2000\" or \"R2018\", not \"" + version + u"\"");
  }
  return *parsed;
}

}  // namespace

std::int32_t ExportDXF(const Variant& oDraw, const std::u16string& FileName,
                       const std::u16string& Version, ProgressObserver* progress) {
  // The parameters refer to the caller's variables, which could change while the drawing component
  // or the observer runs; the export works from copies.
  const Variant draw = oDraw;
  const std::u16string file_name = FileName;
  const dxf::DxfVersion version = RequiredVersion(Version);
  automation::FileOutput file(file_name);
  file.Open();

  const Variant document = GetMember(ObjectOf(draw), u"ActiveDocument");
  // Declared before the content and the reused record, which hold its address, so it is destroyed
  // after them.
  dxf::MemberPlaces places;
  dxf::DrawingContent content;
  content.document.places = &places;
  ReadRecord(document, content.document, 0);
  content.layers = ReadCollection(document, u"Layers", places);
  content.text_styles = ReadCollection(document, u"TextStyles", places);
  content.lights = ReadCollection(document, u"Lights", places);
  content.dim_styles = ReadCollection(document, u"DimStyles", places);
  content.images = ReadCollection(document, u"Images", places);
  content.blocks = ReadCollection(document, u"Blocks", places);
  content.layouts = ReadCollection(document, u"LayOuts", places);

  // Built only once the images are read, because the constructor copies their names.
  Census census(content);
  for (const ObjectRecord& layer : content.layers) {
    census.NoteLinetype(Census::Text(layer, u"Linetype"));
  }
  // Entities of blocks and layouts are in memory as children already, so the census reads them
  // from the records.
  for (const std::vector<ObjectRecord>* owners : {&content.blocks, &content.layouts}) {
    for (const ObjectRecord& owner : *owners) {
      for (const ObjectRecord& entity : owner.children)
        census.Note(entity);
    }
  }
  // Has to come before the two Take calls below, as it still adds names to the census.
  const ModelEntities model = SurveyModelSpace(document, content, census);
  content.linetypes = FileLinetypes(content.document, census.TakeLinetypes());
  content.image_names = census.TakeExtraImages();

  DxfFileSink sink(file);
  dxf::DxfWriter writer(sink, version);
  ExportProgress report(progress, writer, model.objects.size());
  // `content` must be complete by now: tables and blocks are written before the first entity of
  // the model space.
  writer.Begin(content);
  // One record serves all entities, so its vectors keep their storage from one to the next.
  ObjectRecord record;
  record.places = &places;
  std::size_t dimensions = 0;
  for (std::size_t i = 0; i < model.objects.size(); ++i) {
    const InterfaceInfo& info = *model.interfaces[i];
    // The survey read the dimensions whole already.
    if (dimensions < content.model_dimensions.size() && info.Name() == u"qnDimension") {
      // Both loops go through the objects in the same order, so the next stored dimension is the
      // one that belongs to this object.
      writer.ModelEntity(content.model_dimensions[dimensions++]);
    } else {
      ReadRecord(model.objects[i], record, 0, &info);
      writer.ModelEntity(record);
    }
    report.AfterEntity(i + 1);
  }
  // End comes before Commit, since the writer may still write over earlier fields. An exception up
  // to here leaves the file uncommitted.
  writer.End();
  file.Commit();
  // Tells of the rest: with 2500 small entities the loop reports at 1000 and 2000, and this call
  // at 2500.
  report.Report();
  return 0;
}

}  // namespace qnxml
