/*
 * Turns the drawing's object records into DXF entities, written as a stream of group codes through
 * the shared tag writer. Entity looks up the mapping and the field plan and takes a handle; then
 * polylines, rectangles, polyfaces and, in R12, ellipses are written whole by a path of their own.
 * The other shapes share one path: head, mapped fields, tags of the shape, extended data, and last
 * an insert's attributes. Parts such as VERTEX and ATTRIB take their layer from part_layer, so
 * Entity must set it before they are written. Dimensions take their picture blocks from a shared
 * counter, which ties them to the order of file.pictures.
 */
#include "qnxml/dxf/dxf_entity_writer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "automation/conversions.h"
#include "automation/unicode.h"
#include "qnxml/dxf/dxf_dimension_geometry.h"

namespace qnxml::dxf {

using automation::Variant;

namespace {

// A full turn gives steps of 5 degrees; a shorter arc is cut into 72 steps too, so its steps are
// finer.
constexpr int kEllipseSegments = 72;

// Several interfaces may map to one DXF type, and the first in the table stands for it. The
// comparison is by address, so `map` must be the table's own entry and not a copy.
bool IsFirstKindOfType(const EntityMap& map) {
  for (const EntityMap& other : EntityMaps()) {
    if (other.dxf_type == map.dxf_type) return &other == &map;
  }
  return true;
}

}  // namespace

void EntityWriter::EntityHead(std::string_view type, std::uint64_t handle, std::uint64_t owner,
                              bool paper) {
  tags.Text(0, type);
  tags.Handle(5, handle);
  // R12 entities have neither an owner handle nor subclass markers, which is why the same test
  // guards the 100 codes all through the writer.
  if (!file.r12()) {
    tags.Handle(330, owner);
    tags.Text(100, "AcDbEntity");
  }
  // A missing 67 means model space, so the tag is written for paper space alone.
  if (paper) tags.Integer(67, 1);
}

const EntityMap* EntityWriter::EntityMapOf(const ObjectRecord& entity) {
  // The null goes in first, so an interface without a mapping is remembered as well and the table
  // is searched once for each interface.
  const auto [known, added] = entity_maps.try_emplace(entity.info, nullptr);
  if (added) known->second = EntityMapOfInterface(entity.InterfaceName());
  return known->second;
}

// What a part of an entity (a vertex, an attribute, the end of a sequence) repeats of it.
void EntityWriter::CommonOfPart(const ObjectRecord&) {
  // The layer comes from part_layer and not from the record, so Entity must have set it for the
  // entity now being written.
  file.Text(8, part_layer);
}

// The index is built on first use and holds pointers into file.content->blocks, so that list must
// not change while the writer is in use. Of blocks with the very same name the first is kept. An
// exact match costs one lookup; only a name in other letter case, or an unknown one, leads to the
// scan.
const ObjectRecord* EntityWriter::BlockNamed(const std::u16string& name) {
  if (blocks_by_name.empty()) {
    for (const ObjectRecord& block : file.content->blocks) {
      blocks_by_name.emplace(TextOf(block.Find(u"Name")), &block);
    }
  }
  if (const auto found = blocks_by_name.find(name); found != blocks_by_name.end()) {
    return found->second;
  }
  for (const auto& [block_name, block] : blocks_by_name) {
    if (automation::EqualsIgnoreCase(block_name, name)) return block;
  }
  return nullptr;
}

// Serves flat and 3D polylines as well as polyface vertices and faces. The flags come last, so a
// caller can add tags to the same VERTEX, as the polyface faces do with their indices.
void EntityWriter::Vertex(std::uint64_t owner, bool paper, const ObjectRecord& entity, double x,
                          double y, double z, int flags, std::string_view subclass) {
  EntityHead("VERTEX", file.NewHandle(), owner, paper);
  CommonOfPart(entity);
  if (!file.r12()) {
    tags.Text(100, "AcDbVertex");
    tags.Text(100, subclass);
  }
  tags.Point(10, x, y, z);
  tags.Integer(70, flags);
}

// Closes the run of parts that the 66 tag of the POLYLINE announced; a reader collects parts until
// it meets this.
void EntityWriter::Seqend(std::uint64_t owner, bool paper, const ObjectRecord& entity) {
  EntityHead("SEQEND", file.NewHandle(), owner, paper);
  CommonOfPart(entity);
}

// `vertices` holds x, y, z triples. Versions after R12 get one LWPOLYLINE with the points inside
// it; R12 gets a POLYLINE followed by a VERTEX for each point and a SEQEND.
void EntityWriter::PolylineBody(const ObjectRecord& entity, std::uint64_t handle,
                                std::uint64_t owner, bool paper,
                                const std::vector<double>& vertices, bool closed, double width,
                                const Plan& plan, std::string_view default_kind) {
  const std::size_t count = vertices.size() / 3;
  // The first vertex sets the elevation and the others must equal it exactly to count as flat. An
  // empty list is flat at 0.
  const double elevation = count > 0 ? vertices[2] : 0;
  bool flat = true;
  for (std::size_t i = 0; i < count; ++i)
    flat = flat && vertices[i * 3 + 2] == elevation;
  std::string_view subclass = "AcDbEntity";
  if (!file.r12()) {
    EntityHead("LWPOLYLINE", handle, owner, paper);
    fields.WriteFields(entity, plan, &subclass, false);
    tags.Text(100, "AcDbPolyline");
    tags.Integer(90, static_cast<std::int64_t>(count));
    tags.Integer(70, closed ? 1 : 0);
    tags.Double(43, width);
    // An LWPOLYLINE has 2D points and a single elevation; a reader takes a missing 38 as 0.
    if (elevation != 0) tags.Double(38, elevation);
    std::vector<double> bulges;
    if (const Variant* list = entity.Find(u"Bulges")) DoublesOf(*list, bulges);
    // A bulge belongs to the vertex written just before it and bends the segment that starts
    // there. The list may be shorter than the vertices: the remaining segments are straight.
    for (std::size_t i = 0; i < count; ++i) {
      tags.Point2(10, vertices[i * 3], vertices[i * 3 + 1]);
      if (i < bulges.size() && bulges[i] != 0) tags.Double(42, bulges[i]);
    }
    if (!flat) {
      // One elevation only: the whole list comes back from the extended data.
      Plan uneven = plan;
      // The change is made on a copy, so the caller's plan stays as it was. Marking the member as
      // not exactly mapped and listing it sends the full vertex list, with each z, to the extended
      // data.
      if (const int member = MemberIndex(entity, u"vertexlist"); member >= 0) {
        uneven.mapped_exactly[member] = false;
        std::vector<std::size_t>& listed = uneven.xdata_members;
        const auto index = static_cast<std::size_t>(member);
        // The listed members are in ascending order and must stay so without duplicates: adding 4
        // to {2, 7} gives {2, 4, 7}, and adding 7 changes nothing.
        const auto at = std::lower_bound(listed.begin(), listed.end(), index);
        if (at == listed.end() || *at != index) listed.insert(at, index);
      }
      fields.WriteXdata(entity, uneven, default_kind);
    } else {
      fields.WriteXdata(entity, plan, default_kind);
    }
    return;
  }
  EntityHead("POLYLINE", handle, owner, paper);
  fields.WriteFields(entity, plan, &subclass, false);
  tags.Integer(66, 1);
  // The point of a POLYLINE is a dummy whose z alone counts, as the elevation of a flat one. With
  // uneven vertices each VERTEX brings its own z.
  tags.Point(10, 0, 0, flat ? elevation : 0);
  // Bit 1 is closed and bit 8 is a 3D polyline, so a closed uneven one gets 9.
  tags.Integer(70, (closed ? 1 : 0) | (flat ? 0 : 8));
  if (flat && width != 0) {
    tags.Double(40, width);
    tags.Double(41, width);
  }
  // Extended data must come before the first VERTEX, because the next 0 code starts a new entity
  // and the data would then belong to that.
  fields.WriteXdata(entity, plan, default_kind);
  for (std::size_t i = 0; i < count; ++i) {
    // Flag 32 marks a vertex of a 3D polyline and must agree with bit 8 of the POLYLINE above.
    Vertex(owner, paper, entity, vertices[i * 3], vertices[i * 3 + 1], vertices[i * 3 + 2],
           flat ? 0 : 32, flat ? "AcDb2dVertex" : "AcDb3dPolylineVertex");
  }
  Seqend(owner, paper, entity);
}

namespace {

// Goes round from the corner along the width, then the height. (ux, uy) is the direction of the
// width and (-uy, ux) that of the height. A 4 by 2 rectangle at (0, 0) turned by 90 degrees gives
// (0, 0), (0, 4), (-2, 4), (-2, 0). All corners share one z, so PolylineBody finds it flat.
std::vector<double> RectangleCorners(const ObjectRecord& rect) {
  const Point corner = PointOf(rect.Find(u"Corner"));
  const double width = NumberOf(rect.Find(u"Width"), 1);
  const double height = NumberOf(rect.Find(u"Height"), 1);
  const double angle = NumberOf(rect.Find(u"Rotation")) * kDegree;
  const double ux = std::cos(angle), uy = std::sin(angle);
  return {corner.x,
          corner.y,
          corner.z,
          corner.x + width * ux,
          corner.y + width * uy,
          corner.z,
          corner.x + width * ux - height * uy,
          corner.y + width * uy + height * ux,
          corner.z,
          corner.x - height * uy,
          corner.y + height * ux,
          corner.z};
}

// Points along an ellipse, for a version without ELLIPSE.
std::vector<double> EllipsePoints(const ObjectRecord& ellipse, bool& closed) {
  const Point center = PointOf(ellipse.Find(u"Center"));
  const Point major = PointOf(ellipse.Find(u"MajorAxis"));
  const double ratio = NumberOf(ellipse.Find(u"RadiusRatio"), 1);
  double start = NumberOf(ellipse.Find(u"StartAngle"));
  double end = NumberOf(ellipse.Find(u"EndAngle"), 360);
  // An arc may run through 0 degrees: 350 to 10 becomes 350 to 370, a sweep of 20. Equal angles
  // become a full turn.
  if (end <= start) end += 360;
  closed = end - start >= 360;
  // A closed ellipse leaves out the last point, which would repeat the first; an open arc needs 73
  // points for 72 segments to reach its end.
  const int points = closed ? kEllipseSegments : kEllipseSegments + 1;
  std::vector<double> out;
  for (int i = 0; i < points; ++i) {
    // The minor axis is the major axis turned by 90 degrees and scaled by the ratio. With major
    // axis (10, 0) and ratio 0.5, t at 90 degrees gives the centre plus (0, 5).
    const double t = (start + (end - start) * i / kEllipseSegments) * kDegree;
    out.insert(out.end(),
               {center.x + major.x * std::cos(t) - ratio * major.y * std::sin(t),
                center.y + major.y * std::cos(t) + ratio * major.x * std::sin(t), center.z});
  }
  return out;
}

}  // namespace

// Writes an ATTRIB for each tag and value of the insert, placed by the block's qnAttrib with the
// same tag, then the SEQEND. Entity calls it only when the insert has attributes, matching the 66
// tag written there.
void EntityWriter::Attributes(const ObjectRecord& insert, std::uint64_t insert_handle, bool paper) {
  const Point at = PointOf(insert.Find(u"InsertionPoint"));
  const double xs = NumberOf(insert.Find(u"XScale"), 1), ys = NumberOf(insert.Find(u"YScale"), 1);
  const double rotation = NumberOf(insert.Find(u"Rotation"));
  const double c = std::cos(rotation * kDegree), s = std::sin(rotation * kDegree);
  const ObjectRecord* block = BlockNamed(TextOf(insert.Find(u"Block")));
  for (const auto& [tag, value] : insert.attributes) {
    // A tag without a definition still comes out, with height 2.5, the insert's own rotation and
    // no text style, so its value is kept.
    const ObjectRecord* definition = nullptr;
    if (block != nullptr) {
      for (const ObjectRecord& entity : block->children) {
        if (entity.InterfaceName() == u"qnAttrib" &&
            automation::EqualsIgnoreCase(TextOf(entity.Find(u"Tag")), tag)) {
          definition = &entity;
          break;
        }
      }
    }
    Point local = definition ? PointOf(definition->Find(u"InsertionPoint")) : Point{};
    if (block != nullptr) {
      const Point origin = PointOf(block->Find(u"Origin"));
      // The block's origin is the point that lands on the insertion point, so positions are taken
      // relative to it.
      local = {local.x - origin.x, local.y - origin.y, local.z - origin.z};
    }
    const double lx = local.x * xs, ly = local.y * ys;
    EntityHead("ATTRIB", file.NewHandle(), insert_handle, paper);
    CommonOfPart(insert);
    if (!file.r12()) tags.Text(100, "AcDbText");
    // Scaled first, then rotated, then moved. Local (3, 1) in an insert at (100, 50) with scale 2
    // and rotation 90 becomes (6, 2), then (-2, 6), and ends at (98, 56).
    tags.Point(10, at.x + lx * c - ly * s, at.y + lx * s + ly * c, at.z + local.z);
    // A mirrored insert has a negative scale, but a text height must be positive: 2.5 with a
    // YScale of -2 gives 5.
    tags.Double(40, definition ? NumberOf(definition->Find(u"Height"), 2.5) * std::fabs(ys) : 2.5);
    file.Text(1, value);
    tags.Double(50, rotation + (definition ? NumberOf(definition->Find(u"Rotation")) : 0));
    if (definition) file.Text(7, TextOf(definition->Find(u"TextStyle")));
    if (!file.r12()) tags.Text(100, "AcDbAttribute");
    file.Text(2, tag);
    tags.Integer(70, definition && BooleanOf(definition->Find(u"Invisible")) ? 1 : 0);
  }
  EntityHead("SEQEND", file.NewHandle(), insert_handle, paper);
  CommonOfPart(insert);
}

// Each child record is one boundary path. The order of the tags matters here, since codes such as
// 72 and 73 have their meaning from their place after 92.
void EntityWriter::HatchBody(const ObjectRecord& hatch) {
  const std::u16string pattern = TextOf(hatch.Find(u"PatternName"));
  const bool solid = automation::EqualsIgnoreCase(pattern, u"SOLID");
  double elevation = 0;
  // The paths below are written as 2D points, so the height of the hatch is kept only in this z,
  // read from the first path.
  if (!hatch.children.empty()) elevation = PointOf(hatch.children.front().Find(u"vertexlist")).z;
  tags.Text(100, "AcDbHatch");
  tags.Point(10, 0, 0, elevation);
  tags.Point(210, 0, 0, 1);
  file.Text(2, pattern);
  tags.Integer(70, solid ? 1 : 0);
  tags.Integer(71, 0);
  tags.Integer(91, static_cast<std::int64_t>(hatch.children.size()));
  bool first = true;
  for (const ObjectRecord& path : hatch.children) {
    // An empty Variant stands in for a missing list, so that no null pointer is dereferenced.
    DoublesOf(path.Find(u"vertexlist") ? *path.Find(u"vertexlist") : Variant(), scratch);
    const std::size_t count = scratch.size() / 3;
    tags.Integer(92, first ? 3 : 2);  // polyline; the first is the outer boundary
    first = false;
    // No bulges follow, and the path is closed, so its first point need not be repeated.
    tags.Integer(72, 0);
    tags.Integer(73, 1);
    tags.Integer(93, static_cast<std::int64_t>(count));
    for (std::size_t i = 0; i < count; ++i)
      tags.Point2(10, scratch[i * 3], scratch[i * 3 + 1]);
    // No source objects are linked to the path; this count ends each path's data.
    tags.Integer(97, 0);
  }
  tags.Integer(75, 0);
  tags.Integer(76, 1);
  // Pattern data belongs to patterned hatches alone; a solid fill goes straight on to the seed
  // points.
  if (!solid) {
    const double angle = NumberOf(hatch.Find(u"PatternAngle"));
    const double scale = NumberOf(hatch.Find(u"PatternScale"), 1);
    tags.Double(52, angle);
    tags.Double(41, scale);
    tags.Integer(77, 0);
    // One family of lines at 45 degrees to the pattern's angle, 3.175 units apart at scale 1:
    // what viewers draw when they do not know the pattern by its name.
    const double line = (angle + 45) * kDegree;
    const double spacing = 3.175 * scale;
    tags.Integer(78, 1);
    tags.Double(53, angle + 45);
    tags.Double(43, 0);
    tags.Double(44, 0);
    // The offset to the next line is at right angles to the line itself. With angle 0 and scale 2
    // the lines run at 45 degrees, 6.35 apart, and the offset is about (-4.49, 4.49).
    tags.Double(45, -std::sin(line) * spacing);
    tags.Double(46, std::cos(line) * spacing);
    // No dash lengths, so the lines are continuous.
    tags.Integer(79, 0);
  }
  tags.Integer(98, 0);
}

// Writes the tags that follow the common fields: the name of the picture block, the definition
// point, the type, then the points that the type needs. The geometry comes from GeometryOf, as in
// DimensionPicture, so both agree.
void EntityWriter::DimensionBody(const ObjectRecord& dimension) {
  const DimensionGeometry g = GeometryOf(dimension);
  // Each dimension takes the next picture, so file.pictures must list them in the order in which
  // the dimensions are written, and this must run once for each of them. Otherwise dimensions
  // would show each other's pictures.
  const std::u16string& picture = file.block_records[file.pictures[file.next_picture++]].name;
  file.Text(2, picture);
  // Types 3 and 4 are diametric and radial, 2 is angular, 0 rotated and 1 aligned; other values
  // are written as ordinate.
  const bool radial = g.type == 3 || g.type == 4;
  const Point at = radial ? g.p1 : g.type == 2 ? g.p2 : g.text;
  tags.Point(10, at.x, at.y, at.z);
  tags.Integer(70, g.type | 32 | 128);  // its own picture; the text where the drawing puts it
  switch (g.type) {
    case 0:
    case 1:
      if (!file.r12()) tags.Text(100, "AcDbAlignedDimension");
      tags.Point(13, g.p1.x, g.p1.y, g.p1.z);
      tags.Point(14, g.p2.x, g.p2.y, g.p2.z);
      // A rotated dimension has the aligned one's points and adds its angle and a second marker
      // after them.
      if (g.type == 0) {
        tags.Double(50, 0);
        if (!file.r12()) tags.Text(100, "AcDbRotatedDimension");
      }
      return;
    case 2:
      if (!file.r12()) tags.Text(100, "AcDb2LineAngularDimension");
      tags.Point(13, g.p1.x, g.p1.y, g.p1.z);
      tags.Point(14, g.p2.x, g.p2.y, g.p2.z);
      tags.Point(15, g.p1.x, g.p1.y, g.p1.z);
      tags.Point(16, g.text.x, g.text.y, g.text.z);
      return;
    case 3:
    case 4:
      if (!file.r12())
        tags.Text(100, g.type == 3 ? "AcDbDiametricDimension" : "AcDbRadialDimension");
      tags.Point(15, g.p2.x, g.p2.y, g.p2.z);
      tags.Double(40, 0);
      return;
    default:
      if (!file.r12()) tags.Text(100, "AcDbOrdinateDimension");
      tags.Point(13, g.p1.x, g.p1.y, g.p1.z);
      tags.Point(14, g.p2.x, g.p2.y, g.p2.z);
      return;
  }
}

namespace {

// Compares in any letter case and returns the first match; null lets the caller fall back to its
// defaults.
const ObjectRecord* StyleNamed(const std::vector<ObjectRecord>& styles, std::u16string_view name) {
  for (const ObjectRecord& style : styles) {
    if (automation::EqualsIgnoreCase(TextOf(style.Find(u"StyleName")), name)) return &style;
  }
  return nullptr;
}

}  // namespace

// Draws the lines and the text that a viewer shows for the dimension. `owner` is the block record
// of the picture, and each part gets a handle of its own.
void EntityWriter::DimensionPicture(const ObjectRecord& dimension, std::uint64_t owner) {
  const DimensionGeometry g = GeometryOf(dimension);
  const ObjectRecord* style =
      StyleNamed(file.content->dim_styles, TextOf(dimension.Find(u"DimStyle")));
  const double height = style ? NumberOf(style->Find(u"TextHeight"), 2.5) : 2.5;
  const int precision = style ? static_cast<int>(NumberOf(style->Find(u"Precision"), 2)) : 2;
  const auto part_head = [&](std::string_view type) {
    EntityHead(type, file.NewHandle(), owner, false);
    // Parts on layer 0 of a block take the layer of what refers to the block.
    tags.Text(8, "0");
    tags.Integer(62, 0);  // ByBlock: the dimension's own color
  };
  for (const auto& [a, b] : g.lines) {
    part_head("LINE");
    if (!file.r12()) tags.Text(100, "AcDbLine");
    tags.Point(10, a.x, a.y, a.z);
    tags.Point(11, b.x, b.y, b.z);
  }
  // An override replaces the measured text, and its first "<>" is filled with the measurement: "R
  // <>" with a measurement of 12.50 reads "R 12.50". An override without "<>" stands as it is.
  std::u16string text = TextOf(dimension.Find(u"TextOverride"));
  const std::u16string measured = MeasurementText(g.measurement, precision);
  if (text.empty()) {
    text = measured;
  } else if (const std::size_t at = text.find(u"<>"); at != std::u16string::npos) {
    text.replace(at, 2, measured);
  }
  part_head("TEXT");
  if (!file.r12()) tags.Text(100, "AcDbText");
  tags.Point(10, g.text.x, g.text.y, g.text.z);
  tags.Double(40, height);
  file.Text(1, text);
  // Centred text is placed by its second point, 11, so that must be written along with the 72.
  tags.Integer(72, 1);
  tags.Point(11, g.text.x, g.text.y, g.text.z);
  // A TEXT entity carries its subclass marker twice, the second one after the alignment point.
  if (!file.r12()) tags.Text(100, "AcDbText");
}

void EntityWriter::ImageBody(const ObjectRecord& image) {
  const std::u16string name = TextOf(image.Find(u"ImageName"));
  double pixels_x = 1, pixels_y = 1;
  for (const ObjectRecord& definition : file.content->images) {
    if (automation::EqualsIgnoreCase(TextOf(definition.Find(u"Name")), name)) {
      // At least one pixel, since the sizes are divisors below. An image without a definition
      // counts as 1 by 1.
      pixels_x = std::max(1.0, NumberOf(definition.Find(u"PixelWidth"), 1));
      pixels_y = std::max(1.0, NumberOf(definition.Find(u"PixelHeight"), 1));
    }
  }
  const double angle = NumberOf(image.Find(u"Rotation")) * kDegree;
  // DXF wants the size of a single pixel: a width of 200 over 800 pixels gives 0.25. The two
  // vectors are at right angles, both turned by the rotation.
  const double u = NumberOf(image.Find(u"Width"), 1) / pixels_x;
  const double v = NumberOf(image.Find(u"Height"), 1) / pixels_y;
  tags.Point(11, u * std::cos(angle), u * std::sin(angle), 0);
  tags.Point(12, -v * std::sin(angle), v * std::cos(angle), 0);
  tags.Point2(13, pixels_x, pixels_y);
  tags.Handle(340, file.ImageHandle(name));
  // Bit 1 shows the image and bit 2 shows it when not aligned with the screen, so hiding it clears
  // just the first.
  tags.Integer(70, BooleanOf(image.Find(u"ShowImage"), true) ? 3 : 2);
  tags.Integer(280, 0);
  tags.Integer(283, 0);
}

void EntityWriter::SplineBody(const ObjectRecord& spline) {
  std::vector<double> knots, weights, control, fit;
  const auto list = [&](const char16_t* member, std::vector<double>& out) {
    if (const Variant* value = spline.Find(member)) DoublesOf(*value, out);
  };
  list(u"Knots", knots);
  list(u"Weights", weights);
  list(u"ControlPoints", control);
  list(u"FitPoints", fit);
  // The counts go before the lists, and each must match the number of values written below.
  tags.Integer(72, static_cast<std::int64_t>(knots.size()));
  tags.Integer(73, static_cast<std::int64_t>(control.size() / 3));
  tags.Integer(74, static_cast<std::int64_t>(fit.size() / 3));
  for (const auto& [member, code] :
       {std::pair{u"StartTangent", 12}, std::pair{u"EndTangent", 13}}) {
    const Point tangent = PointOf(spline.Find(member));
    // A zero vector has no direction and stands for a tangent that is not given, so it is left
    // out.
    if (tangent.x != 0 || tangent.y != 0 || tangent.z != 0)
      tags.Point(code, tangent.x, tangent.y, tangent.z);
  }
  for (double knot : knots)
    tags.Double(40, knot);
  for (double weight : weights)
    tags.Double(41, weight);
  // An incomplete triple at the end is dropped, in line with the count above: 7 numbers make 2
  // points both here and in size / 3.
  for (std::size_t i = 0; i + 2 < control.size(); i += 3) {
    tags.Point(10, control[i], control[i + 1], control[i + 2]);
  }
  for (std::size_t i = 0; i + 2 < fit.size(); i += 3)
    tags.Point(11, fit[i], fit[i + 1], fit[i + 2]);
}

void EntityWriter::LightBody(const ObjectRecord& light) {
  // The drawing numbers point, spot, distant 1, 2, 3; DXF distant, point, spot.
  const int type = static_cast<int>(NumberOf(light.Find(u"LightType"), 1));
  // 1 becomes 2, 2 becomes 3 and 3 becomes 1; an unknown type is written as a point light. The
  // tags after this one are the same for each light.
  tags.Integer(70, type == 3 ? 1 : type == 2 ? 3 : 2);
  tags.Integer(72, 0);
  tags.Integer(292, 0);
  tags.Double(41, 0);
  tags.Double(42, 1);
  tags.Double(50, 45);
  tags.Double(51, 50);
  tags.Integer(293, 1);
  tags.Integer(73, 0);
  tags.Integer(91, 256);
  tags.Integer(280, 1);
}

void EntityWriter::Entity(const ObjectRecord& entity, std::uint64_t owner, bool paper) {
  const EntityMap* map = EntityMapOf(entity);
  // An ellipse passes even when the version is too old for it, because it can be written as a
  // polyline. Anything else that is too new or has no mapping is counted and skipped before it
  // uses up a handle.
  if (map == nullptr || (file.version < map->since && map->shape != Shape::kEllipse)) {
    ++omitted[entity.InterfaceName()];
    return;
  }
  const bool light = map->shape == Shape::kLight;
  // A light's plan is made without the common entity fields, which is why its layer is written by
  // hand further down.
  const Plan& plan =
      fields.PlanOf(entity, light ? std::span<const FieldMap>() : EntityCommonFields(),
                    map->base_fields, map->fields);
  // Only the first interface of a DXF type passes that type as its default kind, so that
  // WriteXdata can tell the others from it.
  const std::string_view default_kind = IsFirstKindOfType(*map) ? map->dxf_type : "";
  const std::uint64_t handle = file.NewHandle();
  // These are the shapes that may be followed by parts. A new shape with parts must be added here,
  // or its parts would take the layer of an earlier entity.
  if (map->shape == Shape::kPolyline || map->shape == Shape::kRectangle ||
      map->shape == Shape::kEllipse || map->shape == Shape::kPolyface ||
      map->shape == Shape::kInsert) {
    const Variant* layer = entity.Find(u"Layer");
    part_layer = layer ? TextOf(layer) : u"0";
  }
  switch (map->shape) {
    case Shape::kPolyline: {
      DoublesOf(entity.Find(u"vertexlist") ? *entity.Find(u"vertexlist") : Variant(), scratch);
      // Copied out of the shared buffer, so that the list cannot change if the buffer is used
      // again while it is being written.
      const std::vector<double> vertices = scratch;
      PolylineBody(entity, handle, owner, paper, vertices, BooleanOf(entity.Find(u"Closed")),
                   NumberOf(entity.Find(u"ConstantWidth")), plan, default_kind);
      return;
    }
    case Shape::kRectangle:
      PolylineBody(entity, handle, owner, paper, RectangleCorners(entity), true, 0, plan,
                   default_kind);
      return;
    case Shape::kEllipse:
      if (file.r12()) {
        bool closed = false;
        const std::vector<double> points = EllipsePoints(entity, closed);
        // No default kind is passed, since the polyline written here is really an ellipse.
        PolylineBody(entity, handle, owner, paper, points, closed, 0, plan, "");
        return;
      }
      break;
    case Shape::kPolyface: {
      const Rows vertices = RowsOf(entity.Find(u"Vertices"));
      const Rows faces = RowsOf(entity.Find(u"Faces"));
      EntityHead("POLYLINE", handle, owner, paper);
      std::string_view subclass = "AcDbEntity";
      fields.WriteFields(entity, plan, &subclass, false);
      if (!file.r12()) tags.Text(100, "AcDbPolyFaceMesh");
      tags.Integer(66, 1);
      tags.Point(10, 0, 0, 0);
      // 64 makes the POLYLINE a polyface mesh; 71 and 72 then give the numbers of vertices and
      // faces that follow.
      tags.Integer(70, 64);
      tags.Integer(71, static_cast<std::int64_t>(vertices.rows));
      tags.Integer(72, static_cast<std::int64_t>(faces.rows));
      fields.WriteXdata(entity, plan, default_kind);
      for (std::size_t r = 0; r < vertices.rows; ++r) {
        // Columns that the table lacks read as 0, so rows with only x and y lie at z 0.
        const auto at = [&](std::size_t c) { return c < vertices.columns ? vertices.At(r, c) : 0; };
        // 192 is 64 + 128, a position of the mesh; 128 alone, below, marks a face record, whose
        // own point is a dummy.
        Vertex(owner, paper, entity, at(0), at(1), at(2), 192, "AcDbPolyFaceMeshVertex");
      }
      for (std::size_t r = 0; r < faces.rows; ++r) {
        Vertex(owner, paper, entity, 0, 0, 0, 128, "AcDbFaceRecord");
        // A face has up to four corners, in codes 71 to 74, as vertex numbers counted from 1. Zero
        // means no corner: (1, 2, 3, 0) writes 71, 72 and 73 only. A negative number hides the
        // edge that starts there, so the sign is kept.
        for (std::size_t c = 0; c < std::min<std::size_t>(faces.columns, 4); ++c) {
          const auto index = static_cast<std::int64_t>(std::llround(faces.At(r, c)));
          if (index != 0) tags.Integer(71 + static_cast<int>(c), index);
        }
      }
      Seqend(owner, paper, entity);
      return;
    }
    default:
      break;
  }
  EntityHead(map->dxf_type, handle, owner, paper);
  if (light) tags.Text(8, "0");
  std::string_view subclass = "AcDbEntity";
  fields.WriteFields(entity, plan, &subclass, false);
  switch (map->shape) {
    case Shape::kText: {
      const Point at = PointOf(entity.Find(u"InsertionPoint"));
      // With an alignment other than the default, a reader places the text by its second point, so
      // the insertion point is given there too.
      if (NumberOf(entity.Find(u"Alignment")) != 0) tags.Point(11, at.x, at.y, at.z);
      if (map->dxf_type == "TEXT" && !file.r12()) tags.Text(100, "AcDbText");
      break;
    }
    case Shape::kEllipse:
      // ELLIPSE takes its parameters in radians, unlike the degrees of other DXF angles: 360
      // becomes about 6.283.
      tags.Double(41, NumberOf(entity.Find(u"StartAngle")) * kDegree);
      tags.Double(42, NumberOf(entity.Find(u"EndAngle"), 360) * kDegree);
      break;
    case Shape::kInsert:
      // Announces the ATTRIBs and the SEQEND, so the condition must stay the same as the one for
      // Attributes at the end.
      if (!entity.attributes.empty()) tags.Integer(66, 1);
      break;
    case Shape::kHatch:
      HatchBody(entity);
      break;
    case Shape::kDimension:
      DimensionBody(entity);
      break;
    case Shape::kImage:
      ImageBody(entity);
      break;
    case Shape::kViewport:
      tags.Integer(68, BooleanOf(entity.Find(u"On"), true) ? 1 : 0);
      // The id is made from the low 15 bits of the handle and starts at 2, because 1 belongs to
      // the paper space's own viewport. Handle 0x8003 gives 3 + 2 = 5.
      tags.Integer(69, static_cast<std::int64_t>(handle & 0x7FFF) + 2);
      break;
    case Shape::kLight:
      LightBody(entity);
      break;
    case Shape::kMText: {
      std::u16string text;
      const Variant* value = entity.Find(u"TextString");
      const std::vector<std::string> pieces =
          fields.Pieces(value ? automation::TextOfVariant(*value, text) : std::u16string_view());
      // Long text is split: the leading pieces go under 3 and the last under 1. `pieces.back()`
      // relies on at least one piece, even for a text with no characters.
      for (std::size_t i = 0; i + 1 < pieces.size(); ++i)
        tags.Text(3, pieces[i]);
      tags.Text(1, pieces.back());
      break;
    }
    case Shape::kSpline:
      SplineBody(entity);
      break;
    case Shape::kLeader: {
      DoublesOf(entity.Find(u"Vertices") ? *entity.Find(u"Vertices") : Variant(), scratch);
      tags.Integer(76, static_cast<std::int64_t>(scratch.size() / 3));
      for (std::size_t i = 0; i + 2 < scratch.size(); i += 3) {
        tags.Point(10, scratch[i], scratch[i + 1], scratch[i + 2]);
      }
      break;
    }
    default:
      break;
  }
  // Extended data closes the entity's own tags, so it comes after the shape's tags and before the
  // ATTRIBs, which are entities themselves.
  fields.WriteXdata(entity, plan, default_kind);
  if (map->shape == Shape::kInsert && !entity.attributes.empty()) {
    Attributes(entity, handle, paper);
  }
}

}  // namespace qnxml::dxf
