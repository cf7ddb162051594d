/*
 * Turns the entities of a file into elements of the drawing. Entity chooses the map for an object,
 * has InWorld restate it in world coordinates when its plane is another, and passes it to EntityAs
 * or, for inserts, to Inserts. Those fill the element from the map's fields, with ShapeField
 * computing members that no single code holds, and add the extended data last. A list of members
 * already written goes along through these steps, so that a computed value is not written again
 * from a plain code. What cannot be kept, or only roughly, goes to the findings.
 */
#include "qnxml/dxf/dxf_entities.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "automation/conversions.h"
#include "automation/error.h"
#include "automation/unicode.h"
#include "qnxml/dxf/dxf_curves.h"
#include "qnxml/dxf/dxf_hatch_paths.h"
#include "qnxml/dxf/dxf_ocs.h"
#include "qnxml/dxf/dxf_polylines.h"
#include "qnxml/dxf/text_codec.h"

namespace qnxml::dxf {
namespace {

using enum ValueKind;

// The values of a code that repeats, `width` a time: a point's x at code, y at code + 10, z at
// code + 20.
std::vector<double> Repeated(const DxfObject& object, int code, int width) {
  std::vector<double> values;
  const std::span<const Tag> t = object.Tags();
  // Extended data starts at code 1001, and codes from there on are not the entity's own.
  for (std::size_t i = 0; i < t.size() && t[i].code != 1001; ++i) {
    if (t[i].code != code) continue;
    values.push_back(NumberOf(t[i]));
    for (int k = 1; k < width; ++k) {
      // A further coordinate counts only at its exact place after the first, otherwise it is 0.
      // With width 3, the codes 10, 20, 10, 20, 30 give six values, the third of them 0.
      const bool next = i + k < t.size() && t[i + k].code == code + 10 * k;
      values.push_back(next ? NumberOf(t[i + k]) : 0);
    }
  }
  return values;
}

}  // namespace

// Finds the dictionary entry that points at the handle and returns its key, the name at code 3
// directly before the handle at 350. The first match in the file's order wins; the name is empty
// when there is none.
std::u16string EntityBuilder::ImageNameOf(std::string_view handle) const {
  for (const DxfObject* object : objects_.ObjectsSection()) {
    if (object->Type() != "DICTIONARY") continue;
    const std::span<const Tag> tags = object->Tags();
    for (std::size_t i = 0; i + 1 < tags.size(); ++i) {
      if (tags[i].code == 3 && tags[i + 1].code == 350 && tags[i + 1].value == handle) {
        return members_.Decode(tags[i].value);
      }
    }
  }
  return {};
}

// Computes one member by the entity's shape. A member that gets no value here is not added to
// `written`, so the caller's pass over the plain fields can still fill it.
void EntityBuilder::ShapeField(xml::Element element, const DxfObject& object, const FieldMap& field,
                               Shape shape, std::vector<std::u16string_view>& written) const {
  const std::u16string_view member = field.member;
  const auto emit = [&](std::u16string_view value) {
    members_.Member(element, member, value);
    written.push_back(member);
  };
  switch (shape) {
    case Shape::kPolyline:
      if (member == u"vertexlist") {
        bool approximated = false;
        std::vector<double> bulges;
        emit(ListText(PolylineVertices(object, approximated, &bulges)));
        // The bulges come out of the same pass over the vertices, so they are written along with
        // the list and marked, and a field for them is then skipped.
        if (!bulges.empty()) {
          members_.Member(element, u"Bulges", ListText(bulges));
          written.push_back(u"Bulges");
        }
      }
      if (member == u"Closed") emit((object.Flags(70) & 1) ? u"True" : u"False");
      if (member == u"ConstantWidth") {
        // The width stands at code 43 in an LWPOLYLINE, but at 40 in the older POLYLINE.
        emit(NumberText(object.Type() == "LWPOLYLINE" ? object.Number(43) : object.Number(40)));
      }
      return;
    case Shape::kPolyface: {
      std::vector<std::vector<double>> rows;
      for (const DxfObject* vertex : object.Parts()) {
        const long flags = vertex->Flags(70);
        // Bit 64 marks a vertex that is a position; one without it is a face, with up to four
        // vertex numbers at 71 to 74.
        if (member == u"Vertices" && (flags & 64) != 0) {
          rows.push_back({vertex->Number(10), vertex->Number(20), vertex->Number(30)});
        } else if (member == u"Faces" && (flags & 64) == 0) {
          rows.push_back(
              {vertex->Number(71), vertex->Number(72), vertex->Number(73), vertex->Number(74)});
        }
      }
      emit(RowsText(rows));
      return;
    }
    // Alignments 3 and 5, aligned and fit, run between two points and so keep the first as their
    // insertion point.
    case Shape::kText:
      // An aligned text stands at its second alignment point.
      if (member == u"InsertionPoint" &&
          (object.Flags(72) != 0 || object.Flags(74) != 0 || object.Flags(73) != 0) &&
          object.Has(11) && object.Flags(72) != 3 && object.Flags(72) != 5) {
        emit(PointText(PointAt(object, 11)));
      }
      return;
    case Shape::kEllipse:
      // The file has radians and the drawing degrees. A missing end is a full turn, 360.
      if (member == u"StartAngle") emit(NumberText(object.Number(41) / kDegree));
      if (member == u"EndAngle") emit(NumberText(object.Number(42, 2 * kPi) / kDegree));
      return;
    case Shape::kHatch:
      if (member == u"PatternName") emit(members_.Decode(object.Text(2)));
      if (member == u"PatternAngle") emit(NumberText(object.Number(52)));
      if (member == u"PatternScale") emit(NumberText(object.Number(41, 1)));
      return;
    case Shape::kDimension: {
      // The low three bits are the kind and the higher ones are flags: 37 gives 5, an angular
      // dimension by three points, which is held as kind 2. Radius and diameter dimensions have
      // their points at 10 and 15, the others at 13 and 14.
      const int type = static_cast<int>(object.Flags(70) & 7);
      const bool radial = type == 3 || type == 4;
      if (member == u"DimensionType") emit(NumberText(type == 5 ? 2 : type));
      if (member == u"DefPoint1") emit(PointText(PointAt(object, radial ? 10 : 13)));
      if (member == u"DefPoint2") emit(PointText(PointAt(object, radial ? 15 : 14)));
      return;
    }
    case Shape::kImage: {
      // The vectors span a single pixel, and codes 13 and 23 count the pixels: a u of length 0.5
      // and 200 pixels make a width of 100.
      const Point3 u = PointAt(object, 11);
      const Point3 v = PointAt(object, 12);
      if (member == u"ImageName") emit(ImageNameOf(object.Text(340)));
      if (member == u"ShowImage") emit((object.Flags(70) & 1) ? u"True" : u"False");
      if (member == u"Width") emit(NumberText(std::hypot(u.x, u.y, u.z) * object.Number(13)));
      if (member == u"Height") emit(NumberText(std::hypot(v.x, v.y, v.z) * object.Number(23)));
      if (member == u"Rotation") emit(NumberText(std::atan2(u.y, u.x) / kDegree));
      return;
    }
    case Shape::kMText:
      if (member == u"TextString") {
        // A long text in pieces at 3 before the last at 1.
        std::string text;
        for (const Tag& tag : object.Tags()) {
          if (tag.code == 1001) break;
          if (tag.code == 3 || tag.code == 1) text += tag.value;
        }
        // Decoded only once joined, so that a character or an escape cut in two between pieces is
        // whole again.
        emit(members_.Decode(text));
      }
      return;
    case Shape::kSpline:
    case Shape::kLeader: {
      // An empty list is what a new entity holds already.
      const auto list = [&](int code, int width) {
        const std::vector<double> values = Repeated(object, code, width);
        if (!values.empty()) emit(ListText(values));
      };
      if (member == u"Knots") list(40, 1);
      if (member == u"Weights") list(41, 1);
      if (member == u"ControlPoints" || member == u"Vertices") list(10, 3);
      if (member == u"FitPoints") list(11, 3);
      if (member == u"StartTangent" && object.Has(12)) emit(PointText(PointAt(object, 12)));
      if (member == u"EndTangent" && object.Has(13)) emit(PointText(PointAt(object, 13)));
      return;
    }
    case Shape::kViewport:
      if (member == u"On") emit(object.Number(68) != 0 ? u"True" : u"False");
      return;
    case Shape::kLight:
      if (member == u"LightType") {
        // The two sides number the kinds differently: 1 becomes 3, 3 becomes 2 and the rest become
        // 1, as does a missing code, which reads as 2.
        const int type = static_cast<int>(object.Number(70, 2));
        emit(NumberText(type == 1 ? 3 : type == 3 ? 2 : 1));
      }
      return;
    default:
      return;
  }
}

// The kind named in the extended data comes first; if no map has it, the object's type decides. A
// POLYLINE is a polyface when bit 64 is set and otherwise shares the map of LWPOLYLINE. The result
// is null when nothing fits.
const EntityMap* EntityBuilder::MapOf(const DxfObject& object, const Xdata& xdata) const {
  if (xdata.present && !xdata.kind.empty()) {
    if (const EntityMap* map = EntityMapOfInterface(xdata.kind)) return map;
  }
  std::string_view type = object.Type();
  if (type == "POLYLINE") {
    if ((object.Flags(70) & 64) != 0) return EntityMapOfInterface(u"qnPolyface");
    type = "LWPOLYLINE";
  }
  for (const EntityMap& map : EntityMaps()) {
    if (map.dxf_type == type) return &map;
  }
  return nullptr;
}

void EntityBuilder::Entity(xml::Element list, const DxfObject& object) {
  const Xdata xdata = members_.XdataOf(object);
  std::string_view type = object.Type();
  // This has to come before the choice of a map, since MapOf would take the mesh for a plain
  // polyline.
  if (type == "POLYLINE" && (object.Flags(70) & 16) != 0) {
    findings_.NotRestored(object, u"a polygon mesh, which the drawing has no kind for");
    return;
  }
  if (type == "VIEWPORT" && object.Number(69) == 1 && !xdata.present) {
    return;  // the layout's own window onto its paper, not an entity of it
  }
  const EntityMap* map = MapOf(object, xdata);
  // Both come in as inserts, whatever MapOf found for them.
  if (type == "MINSERT" || type == "ACAD_TABLE") map = EntityMapOfInterface(u"qnInsert");
  if (map == nullptr) {
    findings_.NotRestored(object, u"the drawing has no kind for it");
    return;
  }
  try {
    // The world object may live inside `copy`, so `copy` has to last until the element is written.
    WorldCopy copy;
    const DxfObject& world = InWorld(object, copy);
    if (world.Type() != object.Type()) {
      // Seen in world coordinates it is another kind: what its extended data held is not it.
      EntityAs(list, world, *MapOf(world, Xdata{}), Xdata{});
    } else if (map->shape == Shape::kInsert) {
      Inserts(list, world, *map, xdata);
    } else {
      EntityAs(list, world, *map, xdata);
    }
  } catch (const automation::Error& error) {
    // An error costs this entity only; the caller goes on with the next.
    findings_.NotRestored(object, error.Description());
  }
}

// Returns the object itself when its kind does not follow an extrusion or its plane is the world's
// already. Otherwise it builds a restated object in `copy` and returns a reference into it, valid
// no longer than `copy` is.
const DxfObject& EntityBuilder::InWorld(const DxfObject& object, WorldCopy& copy) {
  const std::span<const Tag> tags = object.Tags();
  if (!FollowsExtrusion(object.Type(), tags)) return object;
  const ObjectCoordinates plane = PlaneOf(tags);
  if (plane.IsWorld()) return object;
  const WorldTags world = TagsInWorld(object.Type(), tags, plane);
  std::vector<const DxfObject*> vertices;
  const bool polyline = object.Type() == "POLYLINE";
  if (polyline) {
    for (const DxfObject* vertex : object.Parts()) {
      const WorldTags placed = TagsInWorld(vertex->Type(), vertex->Tags(), plane);
      // The address of each new vertex is kept, so copy.vertices must not move its elements as it
      // grows.
      vertices.push_back(&copy.vertices.emplace_back(objects_.Made(*vertex, placed.tags)));
    }
  }
  copy.object = world.type == object.Type()
                    ? objects_.Made(object, world.tags, polyline ? &vertices : nullptr)
                    : objects_.MadeAs(world.type, object, world.tags);
  // A projection is reported in place of mirrored letters, never both; a lost thickness is
  // reported in addition to either.
  if (world.projected) {
    findings_.Approximated(object, u"its plane is not parallel to the XY plane: projected onto it");
  } else if (world.letters_unmirrored) {
    findings_.Approximated(object,
                           u"seen from below, its letters read mirrored: drawn as they read");
  }
  if (world.thickness_lost) {
    findings_.Approximated(object,
                           u"its thickness, along a normal not parallel to the Z axis, which the "
                           u"drawing cannot hold");
  }
  return copy.object;
}

// Fills one element in a fixed order: common fields, then for each group the computed members
// before the plain ones, then the extended data. The computed ones must go first, because
// `written` is what keeps the plain pass from repeating them.
void EntityBuilder::EntityAs(xml::Element list, const DxfObject& object, const EntityMap& map,
                             const Xdata& xdata) {
  xml::Element element =
      list.AppendNewChild(automation::ToUtf8(std::u16string(map.interface_name)));
  std::vector<std::u16string_view> written;
  if (map.shape != Shape::kLight)
    members_.Fields(element, object, EntityCommonFields(), xdata, written);
  for (std::span<const FieldMap> group : {map.base_fields, map.fields}) {
    for (const FieldMap& field : group) {
      // A member the extended data holds is left to it, and one that is already written is not
      // computed again.
      if (field.kind != kShape || field.member.empty() || xdata.Find(field.member) != nullptr ||
          Written(written, field.member)) {
        continue;
      }
      ShapeField(element, object, field, map.shape, written);
    }
    members_.Fields(element, object, group, xdata, written);
  }
  members_.XdataMembers(element, xdata);
  if (map.shape == Shape::kHatch)
    AppendHatchPaths(element, object, xdata.Find(u"CombineList") != nullptr, members_, findings_);
  if (map.shape == Shape::kText && object.Flags(73) != 0 && !xdata.present) {
    findings_.Approximated(
        object, u"its vertical alignment, which the drawing does not hold, as the baseline");
  }
}

// An INSERT with its ATTRIBs; a MINSERT (or an INSERT with columns and rows) as the inserts it
// stands for; a table as an insert of its picture block.
void EntityBuilder::Inserts(xml::Element list, const DxfObject& object, const EntityMap& map,
                            const Xdata& xdata) {
  // The attribute texts are decoded once and repeated on every insert of the grid.
  std::vector<std::u16string> values;
  for (const DxfObject* attribute : object.Parts()) {
    values.push_back(DecodeTextSpecials(members_.Decode(attribute->Text(1))));
  }
  // Counts are held between 1 and 100000, so an INSERT with 0 columns and rows still makes one
  // insert.
  const long columns = std::max(1L, std::min(object.Flags(70), 100000L));
  const long rows = std::max(1L, std::min(object.Flags(71), 100000L));
  const bool table = object.Type() == "ACAD_TABLE";
  // A table's codes 44 and 45 are no spacings, so they are not read as such.
  const double column_spacing = table ? 0 : object.Number(44);
  const double row_spacing = table ? 0 : object.Number(45);
  const double rotation = object.Number(50) * kDegree;
  const Point3 base = PointAt(object, 10);
  const long count = table ? 1 : columns * rows;
  if (table) findings_.Approximated(object, u"as an insert of its picture block");
  if (count > 1) {
    findings_.Approximated(
        object, u"as the " + automation::StringFromLong(static_cast<std::int32_t>(count)) +
                    u" inserts of its columns and rows");
  }
  for (long row = 0; row < (table ? 1 : rows); ++row) {
    for (long column = 0; column < (table ? 1 : columns); ++column) {
      xml::Element element =
          list.AppendNewChild(automation::ToUtf8(std::u16string(map.interface_name)));
      std::vector<std::u16string_view> written;
      members_.Fields(element, object, EntityCommonFields(), xdata, written);
      // Columns run along the insert's rotated X axis and rows along its Y axis. Rotated by 90
      // degrees with a column spacing of 5, column 2 of row 0 lands 10 above the base. A single
      // insert leaves its point to the field map below.
      if (count > 1 || table) {
        const double dx = static_cast<double>(column) * column_spacing;
        const double dy = static_cast<double>(row) * row_spacing;
        const Point3 at{base.x + dx * std::cos(rotation) - dy * std::sin(rotation),
                        base.y + dx * std::sin(rotation) + dy * std::cos(rotation), base.z};
        members_.Member(element, u"InsertionPoint", PointText(at));
        written.push_back(u"InsertionPoint");
      }
      if (table) {
        // A table's subclass has its own codes 41 to 43; its block stands unscaled in its plane.
        members_.Member(element, u"Block", members_.Decode(object.Text(2)));
        if (const ObjectCoordinates plane = PlaneOf(object.Tags()); !plane.IsWorld()) {
          const InsertPose pose = UnitInsertInWorld(plane);
          members_.Member(element, u"XScale", NumberText(pose.x_scale));
          members_.Member(element, u"YScale", NumberText(pose.y_scale));
          members_.Member(element, u"ZScale", NumberText(pose.z_scale));
          members_.Member(element, u"Rotation", NumberText(pose.rotation));
        }
        // Marked even when the plane is the world's and no scale was written, so that the field
        // map does not read the table's own codes as scales or a rotation.
        written.insert(written.end(), {u"Block", u"XScale", u"YScale", u"ZScale", u"Rotation"});
      }
      members_.Fields(element, object, map.fields, xdata, written);
      members_.XdataMembers(element, xdata);
      // The values are written twice over: as one list in the text of the member and as a child
      // element each.
      xml::Element attributes = members_.Member(element, u"InsertAttributes", TextListText(values));
      for (const std::u16string& value : values)
        members_.Member(attributes, u"Attribute", value);
    }
  }
}

}  // namespace qnxml::dxf
