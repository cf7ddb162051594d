/*
 * Writes the OBJECTS section as dictionaries, then the objects they name. Handles are not made
 * here: they come from the write context, and each dictionary entry and the object it points to
 * take the same one. The layouts are walked twice, once for their dictionary and once for the
 * LAYOUT objects, so both walks need the same filter and names. Image definitions come last, one
 * for each image handle, whether or not the drawing holds the image.
 */
#include "qnxml/dxf/dxf_objects_writer.h"

#include "automation/unicode.h"

namespace qnxml::dxf {
namespace {

struct ObjectsWriter {
  WriteContext& file;
  TagWriter& tags;
  FieldWriter& fields;

  void Section();
  void Layout(std::u16string_view name, std::uint64_t handle, std::uint64_t record,
              const ObjectRecord* layout, int tab_order);
  void Dictionary(std::uint64_t handle, std::uint64_t owner,
                  const std::vector<std::pair<std::u16string, std::uint64_t>>& entries);
  int LayoutTabOrder(std::size_t index) const;
};

// Each entry is a name under 3 followed by its handle under 350, and the pair must stay in that
// order. An empty list still writes a valid, empty dictionary.
void ObjectsWriter::Dictionary(
    std::uint64_t handle, std::uint64_t owner,
    const std::vector<std::pair<std::u16string, std::uint64_t>>& entries) {
  tags.Text(0, "DICTIONARY");
  tags.Handle(5, handle);
  tags.Handle(330, owner);
  tags.Text(100, "AcDbDictionary");
  tags.Integer(281, 1);
  for (const auto& [name, entry] : entries) {
    file.Text(3, name);
    tags.Handle(350, entry);
  }
}

// `layout` may be null, for the model and for a paper space without a source; the paper is then
// 420 by 297 at scale 1.
void ObjectsWriter::Layout(std::u16string_view name, std::uint64_t handle, std::uint64_t record,
                           const ObjectRecord* layout, int tab_order) {
  const double width = layout ? NumberOf(layout->Find(u"PaperWidth"), 420) : 420;
  const double height = layout ? NumberOf(layout->Find(u"PaperHeight"), 297) : 297;
  tags.Text(0, "LAYOUT");
  tags.Handle(5, handle);
  tags.Handle(330, file.objects.layouts);
  tags.Text(100, "AcDbPlotSettings");
  tags.Text(1, "");
  tags.Text(2, "none_device");
  tags.Text(4, "");
  tags.Text(6, "");
  for (int code = 40; code <= 43; ++code)
    tags.Double(code, 0);
  tags.Double(44, width);
  tags.Double(45, height);
  for (int code = 46; code <= 49; ++code)
    tags.Double(code, 0);
  tags.Double(140, 0);
  tags.Double(141, 0);
  tags.Double(142, layout ? NumberOf(layout->Find(u"PlotScale"), 1) : 1);
  tags.Double(143, 1);
  // Only the model's layout carries 1024.
  tags.Integer(70, record == file.model_record ? 1024 : 0);
  tags.Integer(72, 1);
  tags.Integer(73, 0);
  tags.Integer(74, 5);
  tags.Text(7, "");
  tags.Integer(75, 16);
  tags.Integer(76, 0);
  tags.Integer(77, 2);
  tags.Integer(78, 300);
  tags.Double(147, 1);
  tags.Double(148, 0);
  tags.Double(149, 0);
  // The marker has to stand between the two halves: codes 70 and 76 occur in both, and the
  // subclass they follow tells which is meant.
  tags.Text(100, "AcDbLayout");
  file.Text(1, name);
  tags.Integer(70, 1);
  tags.Integer(71, tab_order);
  tags.Point2(10, 0, 0);
  tags.Point2(11, width, height);
  tags.Point(12, 0, 0, 0);
  // The least corner lies above the greatest, which marks the extents as empty.
  tags.Point(14, 1e20, 1e20, 1e20);
  tags.Point(15, -1e20, -1e20, -1e20);
  tags.Double(146, 0);
  tags.Point(13, 0, 0, 0);
  tags.Point(16, 1, 0, 0);
  tags.Point(17, 0, 1, 0);
  tags.Integer(76, 1);
  // The second 330 ties the layout to its block record; the first, before the subclasses, is the
  // owner.
  tags.Handle(330, record);
  // The model also arrives with a null layout, so the record is tested as well to keep the mark
  // off it.
  if (layout == nullptr && record != file.model_record) {
    // A paper space every file needs, which the drawing does not hold.
    tags.Text(1001, kAppName);
    tags.Text(1000, "");
  }
}

// A layout without TabOrder takes its position plus one, as the model has tab 0: the first gets 1.
// The index counts the layouts as Section meets them, so content->layouts must run in step with
// the block records.
int ObjectsWriter::LayoutTabOrder(std::size_t index) const {
  const ObjectRecord& layout = file.content->layouts[index];
  return static_cast<int>(NumberOf(layout.Find(u"TabOrder"), static_cast<double>(index + 1)));
}

void ObjectsWriter::Section() {
  if (file.r12()) return;
  tags.Text(0, "SECTION");
  tags.Text(2, "OBJECTS");
  std::vector<std::pair<std::u16string, std::uint64_t>> root = {
      {u"ACAD_GROUP", file.objects.groups}, {u"ACAD_LAYOUT", file.objects.layouts}};
  // Entered under the same condition that writes the dictionary below; otherwise the root would
  // point to a handle with no object.
  if (!file.image_handles.empty()) root.emplace_back(u"ACAD_IMAGE_DICT", file.objects.images);
  // The root dictionary goes first, where DXF readers expect it, and has owner 0.
  Dictionary(file.objects.root, 0, root);
  Dictionary(file.objects.groups, file.objects.root, {});
  std::vector<std::pair<std::u16string, std::uint64_t>> layouts = {
      {u"Model", file.objects.model_layout}};
  for (const BlockRecord& block : file.block_records) {
    // The model is skipped because its entry is already in the list.
    if (!block.is_layout || block.record == file.model_record) continue;
    layouts.emplace_back(block.source ? TextOf(block.source->Find(u"Name")) : u"Layout1",
                         block.layout);
  }
  Dictionary(file.objects.layouts, file.objects.root, layouts);
  if (!file.image_handles.empty())
    Dictionary(file.objects.images, file.objects.root, file.image_handles);
  Layout(u"Model", file.objects.model_layout, file.model_record, nullptr, 0);
  std::size_t index = 0;
  for (const BlockRecord& block : file.block_records) {
    if (!block.is_layout || block.record == file.model_record) continue;
    // The name is built as for the dictionary above, so the entry and the layout agree.
    Layout(block.source ? TextOf(block.source->Find(u"Name")) : u"Layout1", block.layout,
           block.record, block.source, block.source ? LayoutTabOrder(index) : 1);
    ++index;
  }
  const RecordMap& map = *RecordMapOfType("IMAGEDEF");
  for (const auto& [name, handle] : file.image_handles) {
    const ObjectRecord* definition = nullptr;
    for (const ObjectRecord& candidate : file.content->images) {
      // The search does not stop at a match, so of several images whose names differ only in case
      // the last is used.
      if (automation::EqualsIgnoreCase(TextOf(candidate.Find(u"Name")), name)) {
        definition = &candidate;
      }
    }
    tags.Text(0, "IMAGEDEF");
    tags.Handle(5, handle);
    tags.Handle(330, file.objects.images);
    tags.Text(100, "AcDbRasterImageDef");
    tags.Integer(90, 0);
    std::string_view subclass = "AcDbRasterImageDef";
    if (definition != nullptr) {
      const Plan& plan = fields.PlanOf(*definition, {}, {}, map.fields);
      fields.WriteFields(*definition, plan, &subclass, false);
      const double resolution = NumberOf(definition->Find(u"Resolution"), 1);
      tags.Point2(10, NumberOf(definition->Find(u"PixelWidth"), 1),
                  NumberOf(definition->Find(u"PixelHeight"), 1));
      // Resolution is turned into the size of one pixel: 4 pixels to the unit give 0.25. Zero or
      // less gives 1, which avoids the division.
      tags.Point2(11, resolution > 0 ? 1 / resolution : 1, resolution > 0 ? 1 / resolution : 1);
      tags.Integer(280, 1);
      tags.Integer(281, 0);
      // Extended data has to end the object, so it follows the last ordinary tag.
      fields.WriteXdata(*definition, plan, "IMAGEDEF");
    } else {
      // The entry and handle exist already, so a definition is still written: no file name, one
      // pixel by one, and 280 at 0 for not loaded.
      tags.Text(1, "");
      tags.Point2(10, 1, 1);
      tags.Point2(11, 1, 1);
      tags.Integer(280, 0);
      tags.Integer(281, 0);
      tags.Text(1001, kAppName);  // named by an image, not held by the drawing
      tags.Text(1000, "");
    }
  }
  tags.Text(0, "ENDSEC");
}

}  // namespace

void WriteObjectsSection(WriteContext& file, FieldWriter& fields) {
  ObjectsWriter{file, file.tags, fields}.Section();
}

}  // namespace qnxml::dxf
