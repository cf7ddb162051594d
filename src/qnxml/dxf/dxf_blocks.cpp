/*
 * Reads the file's blocks and layouts into the lists qnBlocks and qnLayouts of a sink, one child
 * at a time. Blocks takes the run of objects between a BLOCK and its end; Layouts gathers entities
 * by owner and gives each layout those its block record owns. Both hand entities to PlacedEntity,
 * which has the entity builder make the elements and tells the sink the line they came from.
 * Layouts notes what it has placed in placed_, so that paper-space entities left over at the end
 * can go to a new layout.
 */
#include "qnxml/dxf/dxf_blocks.h"

#include <string_view>
#include <unordered_map>
#include <vector>

#include "automation/conversions.h"
#include "automation/error.h"
#include "automation/unicode.h"

namespace qnxml::dxf {
namespace {

bool IsSpaceBlock(std::u16string_view name) {
  // A prefix in any case is enough, so a numbered space such as *Paper_Space0 counts as well.
  const auto starts = [&](std::u16string_view prefix) {
    return name.size() >= prefix.size() &&
           automation::EqualsIgnoreCase(name.substr(0, prefix.size()), prefix);
  };
  return starts(u"*Model_Space") || starts(u"*Paper_Space") || starts(u"$Model_Space") ||
         starts(u"$Paper_Space");
}

// A dimension's picture block: the drawing draws its dimensions itself.
bool IsDimensionPicture(std::u16string_view name) {
  // Something has to follow the two characters: *D12 is a picture, a block named just *D is not.
  return name.size() > 2 && (name[1] == u'D' || name[1] == u'd') && name[0] == u'*';
}

}  // namespace

// The bytes of the file from `first` to the end of `last`.
std::size_t BytesOf(const DxfObject& first, const DxfObject& last) {
  // `last` must not stand before `first` in the file, or the unsigned difference wraps around.
  return last.begin + last.Bytes() - first.begin;
}

void BlockBuilder::Blocks(DocumentSink& sink) {
  sink.OpenList("qnBlocks");
  const RecordMap& block_map = *RecordMapOfType("BLOCK");
  std::unordered_set<std::u16string> names;
  for (std::size_t i = 0; i < objects_.Blocks().size(); ++i) {
    const DxfObject& block = *objects_.Blocks()[i];
    if (block.Type() != "BLOCK") continue;
    // `end` stops at the ENDBLK, at the next BLOCK when the ENDBLK is missing, or at the end of
    // the list. The entities are those from i + 1 up to but not including `end`.
    std::size_t end = i + 1;
    while (end < objects_.Blocks().size() && objects_.Blocks()[end]->Type() != "ENDBLK" &&
           objects_.Blocks()[end]->Type() != "BLOCK")
      ++end;
    const std::u16string name = members_.Decode(block.Text(2));
    if (IsSpaceBlock(name) || IsDimensionPicture(name)) continue;
    // Names are compared folded and the first block of a name wins. The test for an empty name
    // comes first, so an empty one never enters the set.
    if (name.empty() || !names.insert(Folded(name)).second) {
      const std::size_t entities = end - i - 1;
      const std::u16string contents =
          entities == 1
              ? u"its entity"
              : u"its " + automation::StringFromLong(static_cast<std::int32_t>(entities)) +
                    u" entities";
      findings_.NotRestored(block, name.empty()
                                       ? u"a block without a name, with " + contents
                                       : u"a second block named " + name + u", with " + contents);
      continue;
    }
    const Xdata xdata = members_.XdataOf(block);
    try {
      // Without an ENDBLK at the end of the list, the last object there is closes the block; that
      // is the BLOCK itself when nothing follows it.
      const DxfObject& last = *objects_.Blocks()[end < objects_.Blocks().size() ? end : end - 1];
      xml::Element element =
          sink.ListForChild("qnBlocks", 0, BytesOf(block, last)).AppendNewChild("qnBlock");
      std::vector<std::u16string_view> written;
      members_.Fields(element, block, block_map.fields, xdata, written);
      // The value in the extended data wins and is written with the other members below. Only
      // without it is code 280 of the owning block record asked, and without that the member is
      // left out.
      if (xdata.Find(u"Explodable") == nullptr) {
        const DxfObject* record = objects_.ByHandle(block.Owner());
        if (record != nullptr && record->Has(280)) {
          members_.Member(element, u"Explodable", record->Number(280) != 0 ? u"True" : u"False");
        }
      }
      members_.XdataMembers(element, xdata);
      xml::Element entities = element.AppendNewChild("Entities");
      // Starts null, so that the first entity's elements are looked for from the head of the new
      // list.
      xml::Node placed;
      for (std::size_t k = i + 1; k < end; ++k)
        PlacedEntity(sink, entities, *objects_.Blocks()[k], placed);
    } catch (const automation::Error& error) {
      findings_.NotRestored(block, error.Description());
    }
  }
}

void BlockBuilder::Layouts(DocumentSink& sink) {
  sink.OpenList("qnLayouts");
  std::unordered_map<std::string_view, std::vector<const DxfObject*>> by_owner;
  std::vector<const DxfObject*> paper;  // paper-space entities in the file's order
  // A layout's entities may stand in either section, so both are grouped by owner. Only those of
  // the entities section that are marked as paper can end up without a layout.
  for (const std::vector<const DxfObject*>* section : {&objects_.Blocks(), &objects_.Entities()}) {
    for (const DxfObject* object : *section) {
      if (object->Type() == "BLOCK" || object->Type() == "ENDBLK") continue;
      if (!object->Owner().empty()) by_owner[object->Owner()].push_back(object);
      if (section == &objects_.Entities() && object->Paper()) paper.push_back(object);
    }
  }
  const auto add_layout = [&](std::u16string name, const DxfObject* layout,
                              const std::vector<const DxfObject*>& entities) {
    std::size_t bytes = 0;
    for (const DxfObject* entity : entities)
      bytes += entity->Bytes();
    xml::Element element = sink.ListForChild("qnLayouts", 0, bytes).AppendNewChild("qnLayout");
    members_.Member(element, u"Name", name);
    Xdata xdata;
    if (layout != nullptr) {
      // The search for code 71 starts at the layout's own subclass, since the plot settings before
      // it use some of the same codes.
      const std::size_t at = layout->After("AcDbLayout");
      xdata = members_.XdataOf(*layout);
      if (xdata.Find(u"TabOrder") == nullptr)
        members_.Member(element, u"TabOrder", IntegerText(layout->Number(71, 0, at)));
      // A layout never set up for a printer has no paper size: the drawing's default stands.
      for (const auto& [member, code] :
           {std::pair{u"PaperWidth", 44}, std::pair{u"PaperHeight", 45}}) {
        if (xdata.Find(member) == nullptr && layout->Number(code) > 0)
          members_.Member(element, member, NumberText(layout->Number(code)));
      }
      if (xdata.Find(u"PlotScale") == nullptr)
        members_.Member(element, u"PlotScale", NumberText(layout->Number(142, 1)));
      members_.XdataMembers(element, xdata);
    }
    return element.AppendNewChild("Entities");
  };
  std::unordered_set<std::u16string> names;
  for (const DxfObject* object : objects_.ObjectsSection()) {
    if (object->Type() != "LAYOUT") continue;
    // Codes 1 and 330 also occur ahead of this marker with other meanings, so the name and the
    // block record are read from here on.
    const std::size_t at = object->After("AcDbLayout");
    const std::u16string name = members_.Decode(object->Text(1, at));
    const std::string_view record = object->Text(330, at);
    const auto owned = by_owner.find(record);
    const DxfObject* block_record = objects_.ByHandle(record);
    // Model space is known by the layout's name or, when that differs, by the name of its block
    // record.
    const bool model =
        automation::EqualsIgnoreCase(name, u"Model") ||
        (block_record != nullptr &&
         automation::EqualsIgnoreCase(members_.Decode(block_record->Text(2)), u"*Model_Space"));
    const Xdata xdata = members_.XdataOf(*object);
    // The name is inserted last, so only layouts that are kept take one up; the search for a free
    // name below relies on this. Model space, and a layout whose extended data names no kind, are
    // passed over without a finding.
    if (model || (xdata.present && xdata.kind.empty()) || name.empty() ||
        !names.insert(Folded(name)).second) {
      if (!model && !(xdata.present && xdata.kind.empty()))
        findings_.NotRestored(
            *object, name.empty() ? u"a layout without a name" : u"a second layout " + name);
      continue;
    }
    try {
      static const std::vector<const DxfObject*> kNone;
      xml::Element entities =
          add_layout(name, object, owned == by_owner.end() ? kNone : owned->second);
      // A layout that owns nothing still has its element, with an empty list of entities.
      if (owned == by_owner.end()) continue;
      xml::Node placed;
      for (const DxfObject* entity : owned->second) {
        if (!entity->Paper() && entity->Owner() != record) continue;
        // Marked only once the layout's element exists: if add_layout throws, its paper-space
        // entities stay unmarked and go to the new layout below.
        placed_.insert(entity);
        PlacedEntity(sink, entities, *entity, placed);
      }
    } catch (const automation::Error& error) {
      findings_.NotRestored(*object, error.Description());
    }
  }
  // Paper-space entities no layout holds: the one paper space of an R12 file, or a layout the
  // file lost.
  std::vector<const DxfObject*> homeless;
  for (const DxfObject* object : paper) {
    if (!placed_.contains(object)) homeless.push_back(object);
  }
  if (homeless.empty()) return;
  std::u16string name = u"Layout1";
  // Takes the first free number: with Layout1 and Layout2 in use, the name becomes Layout3.
  for (int n = 2; names.contains(Folded(name)); ++n)
    name = u"Layout" + automation::StringFromLong(n);
  // Version strings are of equal length, so comparing them as text orders them. Older files have a
  // single paper space and no layouts, so there the new layout is nothing to report.
  if (objects_.Version() >= "AC1015") {
    findings_.Approximated(*homeless.front(),
                           u"paper-space entities without a layout, placed in a new "
                           u"layout " +
                               name);
  }
  xml::Element entities = add_layout(name, nullptr, homeless);
  xml::Node placed;
  for (const DxfObject* entity : homeless) {
    placed_.insert(entity);
    PlacedEntity(sink, entities, *entity, placed);
  }
}

void BlockBuilder::PlacedEntity(DocumentSink& sink, xml::Element list, const DxfObject& entity,
                                xml::Node& placed) {
  entities_.Entity(list, entity);
  // One entity can make no element, one or several. The walk goes on from the last element placed
  // to the end of the list, so each is placed once, and `placed` stays as it was when nothing was
  // added.
  xml::Node node = placed.IsNull() ? list.ChildNodes().First() : xml::NodeList::Next(placed);
  for (; !node.IsNull(); node = xml::NodeList::Next(node)) {
    sink.Place(node.AsElement(), entity.line);
    placed = node;
  }
}

}  // namespace qnxml::dxf
