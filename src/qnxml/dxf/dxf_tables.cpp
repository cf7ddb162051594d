/*
 * Builds the drawing's XML lists from the objects of a DXF file. Where our own extended data holds
 * a member, it takes precedence over the plain DXF group, because it carries the drawing's own
 * value and the group may be only an approximation. A record whose extended data is present but
 * has no kind is passed over. What cannot be carried over becomes a finding, and an automation
 * error in one record is reported without stopping the others. The order of the calls that add
 * lists under the root is the order of those lists in the document.
 */
#include "qnxml/dxf/dxf_tables.h"

#include <tuple>
#include <unordered_set>
#include <vector>

#include "automation/conversions.h"
#include "automation/error.h"
#include "automation/unicode.h"

namespace qnxml::dxf {
namespace {

using Kind = LoadFinding::Kind;

// Case is ignored, so "BYLAYER" and "bylayer" both count. LinetypesText leaves these names out of
// the document's own table.
bool IsStandardLinetype(std::string_view name) {
  return automation::EqualsIgnoreCase(automation::FromUtf8(name), u"ByLayer") ||
         automation::EqualsIgnoreCase(automation::FromUtf8(name), u"ByBlock") ||
         automation::EqualsIgnoreCase(automation::FromUtf8(name), u"Continuous");
}

// A name or description in the document's table of linetypes: `\`, `,` and `;` escaped.
std::u16string LinetypeField(std::u16string_view text) {
  std::u16string out;
  for (const char16_t c : text) {
    // `,` parts the fields of a row and `;` parts the rows, so a name `A,B` becomes `A\,B`. The
    // backslash is escaped too, or one that belongs to the name would read as an escape.
    if (c == u'\\' || c == u',' || c == u';') out += u'\\';
    out += c;
  }
  return out;
}

}  // namespace

// A dimension style's values that the drawing's styles cannot hold: colours ByBlock or ByLayer
// (the dimension's own colour) and a scale of 0 (the sheet's). They keep the drawing's
// defaults, said once for the style; each is marked written so that no value is refused.
void TableBuilder::DimstyleDefaults(const DxfObject& object, const Xdata& xdata,
                                    std::vector<std::u16string_view>& written) {
  std::vector<std::u16string> kept;
  for (const auto& [member, code, what] : {std::tuple{u"DimLineColor", 176, u"line colour"},
                                           std::tuple{u"TextColor", 178, u"text colour"}}) {
    // A missing color counts as 7, an ordinary color, so it is not taken for ByBlock or ByLayer.
    const double index = object.Number(code, 7);
    // Index 0 is ByBlock and 256 is ByLayer; any other index, or a value in our extended data, is
    // left to the field writer.
    if (xdata.Find(member) != nullptr || (index != 0 && index != 256)) continue;
    written.push_back(member);
    kept.push_back(std::u16string(what) + (index == 0 ? u" ByBlock" : u" ByLayer"));
  }
  if (xdata.Find(u"Scale") == nullptr && object.Has(40) && object.Number(40, 1) == 0) {
    written.push_back(u"Scale");
    kept.push_back(u"scale 0");
  }
  if (kept.empty()) return;
  std::u16string list = kept.front();
  // Joins the parts as a sentence would: three of them give "line colour ByBlock, text colour
  // ByLayer and scale 0", with " and " only before the last.
  for (std::size_t i = 1; i < kept.size(); ++i)
    list += (i + 1 == kept.size() ? u" and " : u", ") + kept[i];
  findings_.Approximated(object, u"its " + list + u" as the drawing's defaults");
}

void TableBuilder::Record(xml::Element list, const RecordMap& map, const DxfObject& object) {
  const Xdata xdata = members_.XdataOf(object);
  if (xdata.present && xdata.kind.empty()) return;  // not the drawing's
  findings_.ForeignXdata(object, objects_);
  // An error ends this record only: it becomes a finding, and the caller goes on with the next
  // one.
  try {
    xml::Element element =
        list.AppendNewChild(automation::ToUtf8(std::u16string(map.interface_name)));
    std::vector<std::u16string_view> written;
    // DXF marks a layer as off by a negative color number: -7 is color 7, switched off. The sign
    // is read here, and only when our extended data does not give Visible itself.
    if (map.dxf_type == "LAYER" && xdata.Find(u"Visible") == nullptr) {
      members_.Member(element, u"Visible", object.Number(62) < 0 ? u"False" : u"True");
      written.push_back(u"Visible");
    }
    // This has to run before the fields are written, as `written` tells that step which members
    // are already dealt with.
    if (map.dxf_type == "DIMSTYLE") DimstyleDefaults(object, xdata, written);
    members_.Fields(element, object, map.fields, xdata, written);
    members_.XdataMembers(element, xdata);
  } catch (const automation::Error& error) {
    findings_.NotRestored(object, error.Description());
  }
}

// A layer that entities name and the LAYER table lacks exists all the same, with the defaults:
// CAD programs make it as they read.
void TableBuilder::ImplicitLayers(xml::Element layers) {
  std::unordered_set<std::u16string> known = {u"0"};  // every document holds it
  for (const DxfObject* object : objects_.Tables()) {
    // The names of all LAYER records count as known, even of one that could not be restored, so a
    // failed layer is not made a second time with defaults.
    if (object->Type() == "LAYER") known.insert(members_.Decode(object->Text(2)));
  }
  // Blocks come before entities, so the finding for a missing layer names the first object in that
  // order that uses it. Later ones find the name already in `known`.
  for (const std::vector<const DxfObject*>* section : {&objects_.Blocks(), &objects_.Entities()}) {
    for (const DxfObject* object : *section) {
      const std::string_view layer = object->Layer();
      // An object that names no layer needs none made for it.
      if (layer.empty()) continue;
      std::u16string name = members_.Decode(layer);
      // Names as the drawing compares them: exactly.
      if (!known.insert(name).second) continue;
      findings_.Note(Kind::kApproximated, *object,
                     u"its layer " + name + u" is not in the LAYER table: made with the defaults");
      try {
        members_.Member(layers.AppendNewChild("qnLayer"), u"LayerName", name);
      } catch (const automation::Error& error) {
        findings_.NotRestored(*object, error.Description());
      }
    }
  }
}

void TableBuilder::TableRecords(xml::Element root) {
  // Makes the container even when the file has no record of the type, so the list exists and may
  // be empty. Returns it so that the caller can add more.
  const auto table = [&](const char* container, std::string_view type) {
    xml::Element list = root.AppendNewChild(container);
    const RecordMap& map = *RecordMapOfType(type);
    for (const DxfObject* object : objects_.Tables()) {
      if (object->Type() != type) continue;
      if (object->Text(2).empty()) {
        findings_.NotRestored(*object, u"it has no name");
      } else if (type == "STYLE" && (object->Flags(70) & 1) != 0) {
        // Bit 1 of the flags marks a STYLE record that loads a shape file and is no text style.
        findings_.NotRestored(*object, u"a shape file, which the drawing has no kind for");
      } else {
        Record(list, map, *object);
      }
    }
    return list;
  };
  // The list is kept so that the layers made from entities end up in the same container, after
  // those of the table.
  xml::Element layers = table("qnLayers", "LAYER");
  ImplicitLayers(layers);
  table("qnTextstyles", "STYLE");
  xml::Element lights = root.AppendNewChild("qnLights");
  // DXF keeps lights among the entities, not in a table, so they are picked out here and built by
  // the entity builder.
  for (const DxfObject* object : objects_.Entities()) {
    if (object->Type() == "LIGHT") entities_.Entity(lights, *object);
  }
  table("qnDimstyles", "DIMSTYLE");
  // Views and coordinate systems are reported one by one, so that the user learns what was
  // dropped.
  for (const DxfObject* object : objects_.Tables()) {
    if (object->Type() == "VIEW" || object->Type() == "UCS") {
      findings_.NotRestored(*object, u"the drawing holds no named views or coordinate systems");
    }
  }
}

void TableBuilder::Images(xml::Element root) {
  xml::Element images = root.AppendNewChild("qnImages");
  // Image definitions stand in the OBJECTS section, not in a table, hence the separate pass.
  for (const DxfObject* object : objects_.ObjectsSection()) {
    if (object->Type() != "IMAGEDEF") continue;
    const Xdata xdata = members_.XdataOf(*object);
    if (xdata.present && xdata.kind.empty()) continue;
    try {
      xml::Element element = images.AppendNewChild("qnImageDef");
      // The name is looked up by the definition's handle. Without one it is made from the handle,
      // so handle 2F gives IMAGE_2F and two definitions with different handles do not clash.
      std::u16string name = entities_.ImageNameOf(object->Handle());
      if (name.empty()) name = u"IMAGE_" + automation::FromUtf8(object->Handle());
      members_.Member(element, u"Name", name);
      members_.Member(element, u"FileName", members_.Decode(object->Text(1)));
      // In an image definition, groups 10 and 20 hold its size in pixels, not a position.
      members_.Member(element, u"PixelWidth", IntegerText(object->Number(10)));
      members_.Member(element, u"PixelHeight", IntegerText(object->Number(20)));
      members_.XdataMembers(element, xdata);
    } catch (const automation::Error& error) {
      findings_.NotRestored(*object, error.Description());
    }
  }
}

// The document's table of linetypes, a row each: name, description, then the dash pattern as
// DXF lists it (a dash's length, a gap's negated, 0 for a dot).
std::u16string TableBuilder::LinetypesText() {
  std::u16string text;
  for (const DxfObject* object : objects_.Tables()) {
    // The standard linetypes are skipped without a finding; nothing is lost by leaving them out.
    if (object->Type() != "LTYPE" || IsStandardLinetype(object->Text(2))) continue;
    if (object->Text(2).empty()) {
      findings_.NotRestored(*object, u"it has no name");
      continue;
    }
    findings_.ForeignXdata(*object, objects_);
    // The separator goes before each row but the first, so the text neither starts nor ends with
    // one. A dash of 0.5 and a gap of 0.25 give a row such as `DASHED,__ __,0.5,-0.25`.
    if (!text.empty()) text += u';';
    text += LinetypeField(members_.Decode(object->Text(2))) + u',' +
            LinetypeField(members_.Decode(object->Text(3)));
    bool shapes = false;
    for (const Tag& tag : object->Tags()) {
      // Group 1001 starts the extended data, whose groups belong to applications and are no part
      // of the pattern.
      if (tag.code == 1001) break;
      if (tag.code == 49) text += u',' + NumberText(NumberOf(tag));
      // A nonzero 74 marks an element with a shape or text in it. Its length is kept as a plain
      // dash or gap, and the loss is reported once for the linetype, not for each element.
      if (tag.code == 74 && NumberOf(tag) != 0) shapes = true;
    }
    if (shapes) findings_.Approximated(*object, u"its shapes and texts left out of its dashes");
  }
  return text;
}

void TableBuilder::DocumentElement(xml::Element root) {
  xml::Element element = root.AppendNewChild("qnDocument");
  Xdata xdata;
  // The document's own values hang on our application's APPID record. Without that record `xdata`
  // stays empty and the header decides alone.
  for (const DxfObject* object : objects_.Tables()) {
    if (object->Type() == "APPID" && object->Text(2) == kAppName) xdata = members_.XdataOf(*object);
  }
  if (!objects_.Header().empty()) {
    const DxfObject& header = *objects_.Header().front();
    const std::span<const Tag> tags = header.Tags();
    // The header is one flat run of tags: group 9 names a variable and the tags up to the next 9
    // are its value. The bound keeps one tag after `i`, so a name that ends the header is ignored.
    for (std::size_t i = 0; i + 1 < tags.size(); ++i) {
      if (tags[i].code != 9) continue;
      const std::string_view name = tags[i].value;
      std::size_t end = i + 1;
      while (end < tags.size() && tags[end].code != 9)
        ++end;
      // With $LIMMIN at 0, its groups 10 and 20 at 1 and 2, and the next name at 3, `end` is 3 and
      // the subspan takes the two tags from 1.
      const DxfObject variable = objects_.Made(name, tags.subspan(i + 1, end - i - 1));
      if (name == "$INSUNITS" && xdata.Find(u"Units") == nullptr) {
        members_.Member(element, u"Units", IntegerText(variable.Number(70)));
      } else if (name == "$LIMMIN" && xdata.Find(u"LimitsMin") == nullptr) {
        members_.Member(element, u"LimitsMin",
                        PointText({variable.Number(10), variable.Number(20), 0}));
      } else if (name == "$LTSCALE" && xdata.Find(u"LinetypeScale") == nullptr &&
                 variable.Number(40) > 0) {
        members_.Member(element, u"LinetypeScale", NumberText(variable.Number(40)));
      } else if (name == "$LIMMAX" && xdata.Find(u"LimitsMax") == nullptr) {
        members_.Member(element, u"LimitsMax",
                        PointText({variable.Number(10), variable.Number(20), 0}));
      }
    }
  }
  // When our extended data holds the linetypes, the LTYPE records are not converted at all, and so
  // raise no findings either.
  if (xdata.Find(u"Linetypes") == nullptr) {
    const std::u16string linetypes = LinetypesText();
    if (!linetypes.empty()) members_.Member(element, u"Linetypes", linetypes);
  }
  members_.XdataMembers(element, xdata);
}

}  // namespace qnxml::dxf
