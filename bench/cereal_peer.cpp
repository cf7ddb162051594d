/*
 * Copies the drawing's object model into the plain structs of peer::Drawing, and saves and loads
 * those with cereal's XML archive. PeerFromDocument takes the layers and styles through PeerTables
 * and each entity list through PeerEntities; PeerEntity joins the common fields of an entity to
 * the shape that PeerShape picks by its type. On the way text turns from UTF-16 to UTF-8, and
 * links to layers, styles and blocks turn into names. SaveCereal and LoadCereal work on the
 * structs alone and share the node name "drawing".
 */
#include "bench/cereal_peer.h"

#include <chrono>
#include <fstream>
#include <stdexcept>

#include <cereal/archives/xml.hpp>

#include "bench/direct_text.h"
#include "bench/files.h"
#include "drawing/entities.h"
#include "drawing/hatch.h"
#include "drawing/insert.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

// AppendUtf8 replaces an unpaired surrogate by U+FFFD. That does not upset the round-trip check,
// which compares loaded structs with structs that already went through here.
std::string Utf8(std::u16string_view text) {
  std::string out;
  AppendUtf8(text, out);
  return out;
}

peer::Point PeerPoint(const drawing::Point3& point) {
  return {point.x, point.y, point.z};
}

peer::Color PeerColor(const drawing::Color& color) {
  const drawing::ColorValue& value = color.Value();
  return {static_cast<std::uint8_t>(value.kind), value.index, value.red, value.green, value.blue};
}

peer::Table PeerTable(const drawing::Table& table) {
  return {table.rows, table.columns, table.cells};
}

// The values fill the struct in the order of its members, so they must follow it: neighbouring
// numbers such as height and rotation put the wrong way round need not fail to compile. PeerShape
// also uses this for the text part of an Attrib.
peer::Text PeerText(const drawing::TextEntity& text) {
  return {PeerPoint(text.insertion_point),
          Utf8(text.text_string),
          text.height,
          text.rotation,
          text.width_factor,
          static_cast<std::int32_t>(text.alignment),
          Utf8(text.GetTextStyle().Name())};
}

peer::Hatch PeerHatch(const drawing::Polyhatch& hatch) {
  peer::Hatch result{
      Utf8(hatch.pattern_name), hatch.pattern_scale, hatch.pattern_angle, hatch.CombineList(), {}};
  // `paths` starts empty and gets one list for each path, in index order; a hatch without paths
  // keeps it empty.
  for (std::size_t i = 0; i < hatch.PathCount(); ++i) {
    result.paths.push_back(hatch.Path(i).vertices);
  }
  return result;
}

// Names the block instead of copying its entities, which PeerFromDocument stores once with the
// block: ten inserts of a block repeat its name ten times and its content not at all. Of each
// attribute only tag and value are kept.
peer::Insert PeerInsert(const drawing::Insert& insert) {
  peer::Insert result{PeerPoint(insert.insertion_point),
                      Utf8(insert.GetBlock().Name()),
                      insert.x_scale,
                      insert.y_scale,
                      insert.z_scale,
                      insert.rotation,
                      {}};
  for (const drawing::InsertAttribute& attribute : insert.Attributes()) {
    result.attributes.push_back({Utf8(attribute.tag), Utf8(attribute.value)});
  }
  return result;
}

peer::Shape PeerShape(const drawing::Entity& entity) {
  using drawing::EntityType;
  // Type() must name the object's real class, because the static_casts below are not checked at
  // run time.
  switch (entity.Type()) {
    case EntityType::kPolyline: {
      const auto& e = static_cast<const drawing::Polyline&>(entity);
      return peer::Polyline{e.vertices, e.closed, e.constant_width};
    }
    case EntityType::kLine: {
      const auto& e = static_cast<const drawing::Line&>(entity);
      return peer::Line{PeerPoint(e.start_point), PeerPoint(e.end_point), e.thickness};
    }
    case EntityType::kArc: {
      const auto& e = static_cast<const drawing::Arc&>(entity);
      return peer::Arc{PeerPoint(e.center), e.radius, e.start_angle, e.end_angle, e.thickness};
    }
    case EntityType::kCircle: {
      const auto& e = static_cast<const drawing::Circle&>(entity);
      return peer::Circle{PeerPoint(e.center), e.radius, e.thickness};
    }
    case EntityType::kText:
      return PeerText(static_cast<const drawing::TextEntity&>(entity));
    case EntityType::kAttrib: {
      const auto& e = static_cast<const drawing::Attrib&>(entity);
      return peer::Attrib{Utf8(e.tag), PeerText(e), Utf8(e.prompt), e.invisible};
    }
    case EntityType::kEllipse: {
      const auto& e = static_cast<const drawing::Ellipse&>(entity);
      return peer::Ellipse{PeerPoint(e.center), PeerPoint(e.major_axis), e.radius_ratio,
                           e.start_angle, e.end_angle};
    }
    case EntityType::kImage: {
      const auto& e = static_cast<const drawing::Image&>(entity);
      return peer::Image{PeerPoint(e.insertion_point),
                         Utf8(e.image_name),
                         e.width,
                         e.height,
                         e.rotation,
                         e.brightness,
                         e.contrast,
                         e.show_image};
    }
    case EntityType::kRect: {
      const auto& e = static_cast<const drawing::Rect&>(entity);
      return peer::Rect{PeerPoint(e.corner), e.width, e.height, e.rotation, e.filled};
    }
    case EntityType::kDimension: {
      const auto& e = static_cast<const drawing::Dimension&>(entity);
      return peer::Dimension{static_cast<std::int32_t>(e.dimension_type),
                             PeerPoint(e.def_point1),
                             PeerPoint(e.def_point2),
                             PeerPoint(e.text_position),
                             Utf8(e.text_override),
                             Utf8(e.GetDimStyle().Name()),
                             PeerTable(e.matrix)};
    }
    case EntityType::kPoint: {
      const auto& e = static_cast<const drawing::Point&>(entity);
      return peer::PointEntity{PeerPoint(e.position), e.thickness};
    }
    case EntityType::k3DFace: {
      const auto& e = static_cast<const drawing::Face3D&>(entity);
      return peer::Face3D{PeerPoint(e.corner1), PeerPoint(e.corner2), PeerPoint(e.corner3),
                          PeerPoint(e.corner4), e.invisible_edges};
    }
    case EntityType::kPolyface: {
      const auto& e = static_cast<const drawing::Polyface&>(entity);
      return peer::Polyface{PeerTable(e.vertices), PeerTable(e.faces)};
    }
    case EntityType::kPolyhatch:
      return PeerHatch(static_cast<const drawing::Polyhatch&>(entity));
    case EntityType::kViewport: {
      const auto& e = static_cast<const drawing::Viewport&>(entity);
      return peer::Viewport{PeerPoint(e.center), e.width,       e.height, PeerPoint(e.view_center),
                            e.view_height,       e.twist_angle, e.on};
    }
    case EntityType::kInsert:
      return PeerInsert(static_cast<const drawing::Insert&>(entity));
    // These have no struct on the peer's side. They are listed instead of caught by a default
    // label, which lets a compiler that warns of unhandled enumerators point here when a type is
    // added.
    case EntityType::kMText:
    case EntityType::kSpline:
    case EntityType::kSolid:
    case EntityType::kTrace:
    case EntityType::kLeader:
    case EntityType::kXline:
    case EntityType::kRay:
      break;
  }
  // Stops the conversion instead of leaving the entity out, which would give cereal less to save
  // than the drawing holds.
  throw std::logic_error("unknown entity type");
}

peer::Entity PeerEntity(drawing::Entity& entity) {
  peer::EntityBase base{Utf8(entity.GetLayer().Name()),
                        PeerColor(entity.PenColor()),
                        static_cast<std::int32_t>(entity.line_weight),
                        Utf8(entity.linetype),
                        entity.linetype_scale,
                        entity.visible,
                        Utf8(entity.label)};
  return {std::move(base), PeerShape(entity)};
}

// Keeps the list's order. The room is reserved first, so that growing does not move the entities
// already converted.
std::vector<peer::Entity> PeerEntities(const drawing::EntityList& list) {
  std::vector<peer::Entity> entities;
  entities.reserve(list.Count());
  for (std::size_t i = 0; i < list.Count(); ++i)
    entities.push_back(PeerEntity(list.At(i)));
  return entities;
}

// Appends to the lists of `drawing` without clearing them, so it must be given one whose tables
// are still empty.
void PeerTables(drawing::Document& document, peer::Drawing& drawing) {
  for (std::size_t i = 0; i < document.Layers().Count(); ++i) {
    drawing::Layer& l = document.Layers().At(i);
    drawing.layers.push_back({Utf8(l.Name()), PeerColor(l.LayerColor()),
                              static_cast<std::int32_t>(l.line_weight), Utf8(l.linetype), l.visible,
                              l.frozen, l.locked, l.plottable, Utf8(l.description)});
  }
  for (std::size_t i = 0; i < document.TextStyles().Count(); ++i) {
    const drawing::Textstyle& s = document.TextStyles().At(i);
    drawing.text_styles.push_back({Utf8(s.Name()), Utf8(s.font_name), s.height, s.width_factor,
                                   s.oblique_angle, s.backwards, s.upside_down});
  }
  for (std::size_t i = 0; i < document.DimStyles().Count(); ++i) {
    drawing::Dimstyle& s = document.DimStyles().At(i);
    drawing.dim_styles.push_back({Utf8(s.Name()), s.arrow_size, s.text_height, s.text_gap,
                                  s.extension_offset, s.extension_extend, s.scale, s.precision,
                                  PeerColor(s.DimLineColor()), PeerColor(s.TextColor())});
  }
}

}  // namespace

peer::Drawing PeerFromDocument(drawing::Document& document) {
  peer::Drawing drawing;
  PeerTables(document, drawing);
  for (std::size_t i = 0; i < document.Blocks().Count(); ++i) {
    const drawing::Block& b = document.Blocks().At(i);
    drawing.blocks.push_back({Utf8(b.Name()), PeerPoint(b.origin), Utf8(b.description),
                              b.explodable, PeerEntities(b.Entities())});
  }
  for (std::size_t i = 0; i < document.Layouts().Count(); ++i) {
    // For a layout, as for the document below, Entities() gives an object whose own Entities() is
    // the list; a block gives the list directly.
    drawing::Layout& l = document.Layouts().At(i);
    drawing.layouts.push_back({Utf8(l.Name()), l.tab_order, l.paper_width, l.paper_height,
                               l.plot_scale, PeerEntities(l.Entities().Entities())});
  }
  drawing.document = {Utf8(document.name), static_cast<std::int32_t>(document.units),
                      PeerPoint(document.limits_min), PeerPoint(document.limits_max),
                      Utf8(document.PrintSettings().document_name)};
  drawing.entities = PeerEntities(document.Entities().Entities());
  return drawing;
}

CerealSaveSplits SaveCereal(const peer::Drawing& drawing, const std::string& path) {
  CerealSaveSplits splits;
  // The write time runs from creating the file to closing it, so it holds both the serializing and
  // the hand-over to the system.
  auto start = Clock::now();
  {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    if (!stream) throw std::runtime_error("cannot create " + path);
    {
      // The inner block ends the archive before the stream is closed; if it lived longer, the
      // document would go to a closed stream and be lost.
      cereal::XMLOutputArchive archive(stream);  // writes the document when it goes
      archive(cereal::make_nvp("drawing", drawing));
    }
    // Closing flushes what is still buffered, so a write that fails only now, on a full disk for
    // example, shows in the test below; the stream's destructor would not report it.
    stream.close();
    if (!stream) throw std::runtime_error("cannot write " + path);
  }
  splits.write_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  start = Clock::now();
  // Comes after the close, since data still in the stream's buffer is unknown to the system and
  // would not be synced.
  SyncFile(path);
  splits.sync_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return splits;
}

peer::Drawing LoadCereal(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) throw std::runtime_error("cannot open " + path);
  // The constructor reads and parses the whole stream, so malformed XML throws here, before any
  // struct is filled.
  cereal::XMLInputArchive archive(stream);
  peer::Drawing drawing;
  // The name must be the one SaveCereal gave, because cereal looks the node up by it.
  archive(cereal::make_nvp("drawing", drawing));
  return drawing;
}

}  // namespace bench
