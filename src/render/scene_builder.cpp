/*
 * Turns the entities of a drawing into shapes grouped by layer, with colors, pen weights, dash
 * patterns and block inserts resolved on the way. DrawRange passes entities to DrawEntity, which
 * sets the current group, entity and dashes as shared state and picks a drawing method; the shapes
 * those methods make end in Add, which refuses non-finite ones and splits dashed ones. An insert
 * draws its block's entities under a new Placement. Several builders can be joined with Append.
 * MeasureShapes has to run before Finish, which adds up the stored extents, clips the infinite
 * lines and hands the scene over.
 */
#include "render/scene_builder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <utility>

#include "automation/unicode.h"
#include "drawing/block.h"
#include "geometry/spline_curve.h"
#include "render/dash_pattern.h"
#include "render/mtext_layout.h"
#include "render/parallel_for.h"

namespace render {
namespace {

using drawing::ColorValue;
using drawing::EntityType;
using drawing::LineWeight;
using drawing::Point3;

// In millimeters. Used for the default weight, for ByBlock outside any insert, and for ByLayer
// where the layer gives no weight of its own.
constexpr double kDefaultWeightMm = 0.25;

Vec2 Flat(const Point3& p) {
  return {p.x, p.y};
}

// The x and y of each vertex of a list of x, y and z.
std::vector<Vec2> FlatVertices(const std::vector<double>& vertices) {
  std::vector<Vec2> points;
  points.reserve(vertices.size() / 3);
  // The bound i + 2 < size drops an incomplete triple at the end: seven numbers give two points,
  // and an empty list gives none.
  for (std::size_t i = 0; i + 2 < vertices.size(); i += 3)
    points.push_back({vertices[i], vertices[i + 1]});
  return points;
}

// ByLayer is the layer's linetype, ByBlock the placing insert's (continuous outside any).
std::u16string_view LinetypeOf(const drawing::Entity& entity, const drawing::Layer& layer,
                               const Placement& placement) {
  const auto by = [](const std::u16string& linetype, std::u16string_view what) {
    return automation::EqualsIgnoreCase(linetype, what);
  };
  // The view returned points into the layer, the entity, the insert or a literal, so it must not
  // outlive them or a change to their linetype strings.
  if (by(entity.linetype, u"ByLayer")) return layer.linetype;
  if (!by(entity.linetype, u"ByBlock")) return entity.linetype;
  if (!placement.insert) return u"Continuous";
  if (by(placement.insert->linetype, u"ByLayer") && placement.layer)
    return placement.layer->linetype;
  return placement.insert->linetype;
}

// Points along an arc, close enough for its dashes.
std::vector<Vec2> ArcPoints(const ArcShape& arc) {
  const double sweep = arc.end - arc.start;
  // A full circle gets 128 steps and a quarter 32; sweeps below an eighth of a turn still get 16,
  // so that short arcs of a large radius stay smooth. One more point than steps is produced, since
  // both ends are included.
  const int steps = std::max(16, static_cast<int>(std::ceil(sweep / (2 * std::numbers::pi) * 128)));
  std::vector<Vec2> points;
  for (int i = 0; i <= steps; ++i) {
    const double t = arc.start + sweep * i / steps;
    points.push_back(arc.center + std::cos(t) * arc.u + std::sin(t) * arc.v);
  }
  return points;
}

std::vector<Vec2> Mapped(const Affine& map, std::vector<Vec2> points) {
  for (Vec2& p : points)
    p = map.Apply(p);
  return points;
}

// The four corners of an upright rectangle turned by `degrees` about its first corner.
std::vector<Vec2> Corners(const Affine& map, Vec2 corner, double width, double height,
                          double degrees) {
  // The rotation is applied first and the translation after it, which is what makes the corner the
  // pivot. A 4 by 2 rectangle at (5, 5) turned by 90 degrees gets the corners (5, 5), (5, 9), (3,
  // 9) and (3, 5).
  const Affine place =
      map.After(Affine::Translation(corner)).After(Affine::Rotation(Radians(degrees)));
  return {place.Apply({0, 0}), place.Apply({width, 0}), place.Apply({width, height}),
          place.Apply({0, height})};
}

// The map of a dimension's object coordinates (the top left 2 by 4 part of its matrix).
Affine DimensionMatrix(const drawing::Table& matrix) {
  // A table too small to hold the x and y rows and the offset column gives a default Affine
  // instead of being read past its end. Column 2, the share of z, is left out because the drawing
  // is flat.
  if (matrix.rows < 2 || matrix.columns < 4) return {};
  return {matrix.At(0, 0), matrix.At(0, 1), matrix.At(1, 0),
          matrix.At(1, 1), matrix.At(0, 3), matrix.At(1, 3)};
}

// The precision is held to 0 to 8 decimals, and snprintf cuts off what does not fit in the buffer.
// A value of 2.5 with precision 2 becomes "2.50".
std::string Measurement(double value, int precision) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", std::clamp(precision, 0, 8), value);
  return text;
}

// A style's width factor and slant, where they can be drawn: a factor above 0, an angle short
// of a right one.
double StyleWidthFactor(const drawing::Textstyle& style) {
  return std::isfinite(style.width_factor) && style.width_factor > 0 ? style.width_factor : 1;
}
// A NaN angle fails the comparison and so gives 0 like one that is too steep.
double StyleOblique(const drawing::Textstyle& style) {
  return std::fabs(style.oblique_angle) < kSteepestOblique ? style.oblique_angle : 0;
}

// A text whose baseline starts at `at` and runs along `along` (a unit vector), placed by the
// map; none when the map flattens it.
std::optional<TextShape> TextAlong(const Affine& map, Vec2 at, Vec2 along, double height) {
  // The baseline and the direction across it are mapped separately, since a map may scale them
  // differently. The first gives the direction of the text and the second its height: with x
  // scaled by 3 and y by 2, a horizontal text of height 5 becomes 10 high. The stretch along the
  // baseline is not kept in the shape.
  const Vec2 forward = map.ApplyLinear(along);
  const Vec2 up = map.ApplyLinear(Normal(along));
  const double length = Length(forward);
  if (length == 0 || Length(up) == 0) return std::nullopt;
  TextShape shape;
  shape.direction = (1 / length) * forward;
  shape.height = height * Length(up);
  shape.at = map.Apply(at);
  return shape;
}

// The override, with "<>" standing for the measurement; the measurement when there is none.
std::u16string DimensionText(const std::u16string& text_override, const std::string& measured) {
  const std::u16string value = automation::FromUtf8(measured);
  if (text_override.empty()) return value;
  std::u16string text = text_override;
  // The first "<>" is the one replaced: "L=<>" with a measurement of 25.00 reads "L=25.00". An
  // override without it is shown as it stands, and the measurement is then not seen.
  const std::size_t at = text.find(u"<>");
  if (at != std::u16string::npos) text.replace(at, 2, value);
  return text;
}

}  // namespace

// Makes one group for each layer, in the order of the layer table, even where it stays empty;
// Finish drops the empty ones. groups_ and group_layers_ run in parallel, and group_of_ finds the
// index by the layer's address, so the layers must stay where they are in memory while the builder
// is used.
SceneBuilder::SceneBuilder(drawing::Document& document, Rgb background, const InsertBudget& budget)
    : background_(background),
      budget_(budget),
      linetypes_(document.linetypes),
      linetype_scale_(document.linetype_scale) {
  auto& layers = document.Layers();
  groups_.resize(layers.Count());
  for (std::size_t i = 0; i < layers.Count(); ++i) {
    groups_[i].name = automation::ToUtf8(layers.At(i).Name());
    group_of_.emplace(&layers.At(i), i);
    group_layers_.push_back(&layers.At(i));
  }
}

// Draws the entities from `first` up to but not including `end`. Attribute definitions are counted
// from 0 at `first`, and that number picks the value an insert supplies, so a block's range has to
// start early enough to take in its first definition.
void SceneBuilder::DrawRange(const drawing::EntityList& entities, std::size_t first,
                             std::size_t end, const Placement& placement) {
  std::size_t definitions = 0;
  for (std::size_t i = first; i < end; ++i) {
    drawing::Entity& entity = entities.At(i);
    // Counted here, before visibility is looked at, so a hidden definition still uses up its
    // number. Of three definitions with the second hidden, the third still gets value 2, counting
    // from 0.
    const bool is_definition = entity.Type() == EntityType::kAttrib;
    DrawEntity(entity, placement, is_definition ? definitions++ : 0);
  }
}

// Fills in the extents that Add leaves empty. An infinite line has a single point at this stage,
// so it counts with its base point alone until ClipInfiniteLines measures it again.
void SceneBuilder::MeasureShapes() {
  for (auto& group : groups_) {
    for (Shape& shape : group.shapes)
      shape.extents = ExtentsOf(shape.geometry);
  }
}

// Joins the shapes of the later builders to this one's, in the order given, so that within a layer
// they are painted after those already here. It works in two passes: the first settles where each
// run of shapes goes, the second moves them. The later builders are left with moved-from shapes
// and should not be finished themselves.
void SceneBuilder::Append(std::vector<SceneBuilder*> later) {
  struct Move {
    std::vector<Shape>* from;
    std::size_t group;
    std::size_t at;
  };
  std::vector<Move> moves;
  std::vector<std::size_t> sizes;
  for (const LayerGroup& group : groups_)
    sizes.push_back(group.shapes.size());
  for (SceneBuilder* builder : later) {
    for (std::size_t i = 0; i < builder->groups_.size(); ++i) {
      std::vector<Shape>& shapes = builder->groups_[i].shapes;
      if (shapes.empty()) continue;
      // Groups are matched by layer, not by index, because builders may have added groups for
      // layers outside the table in a different order.
      const std::size_t group = GroupIndexOf(*builder->group_layers_[i]);
      // GroupIndexOf may just have added a group, which then needs a size of its own, starting at
      // 0.
      sizes.resize(groups_.size(), 0);
      for (InfiniteShape infinite : builder->infinite_) {
        if (infinite.group != i) continue;
        infinite.group = group;
        // The index counted within the other builder's group, so it shifts by what comes before it
        // here. sizes[group] must therefore be read before this run's own shapes are added to it.
        infinite.index += sizes[group];
        infinite_.push_back(infinite);
      }
      moves.push_back({&shapes, group, sizes[group]});
      sizes[group] += shapes.size();
    }
    for (const auto& [what, count] : builder->skipped_)
      skipped_[what] += count;
  }
  // With 5 shapes here and runs of 3 and 4 to come, the runs start at 5 and 8 and the group grows
  // to 12. All the growing happens before the parallel part, so no vector is reallocated while
  // shapes are moved into it.
  for (std::size_t group = 0; group < groups_.size(); ++group)
    groups_[group].shapes.resize(sizes[group]);
  // The moves can run at the same time because they read from different vectors and write to
  // ranges that do not overlap.
  ParallelFor(moves.size(), WorkerThreads(), [&](std::size_t i) {
    const Move& move = moves[i];
    std::move(move.from->begin(), move.from->end(),
              groups_[move.group].shapes.begin() + static_cast<std::ptrdiff_t>(move.at));
  });
}

// Uses the builder up, since the groups are moved into the result. The extents come from what
// MeasureShapes stored in the shapes; without that call they would still be empty.
Drawn SceneBuilder::Finish() && {
  Drawn drawn;
  for (const auto& group : groups_) {
    for (const Shape& shape : group.shapes)
      drawn.scene.extents.Add(shape.extents);
  }
  // Has to come after the extents are summed, because they decide how far the lines reach, and
  // before the groups are moved out, because the lines are found by group and shape index. The
  // scene's extents are not widened by the clipped lines.
  ClipInfiniteLines(drawn.scene.extents);
  for (auto& group : groups_) {
    if (!group.shapes.empty()) drawn.scene.layers.push_back(std::move(group));
  }
  for (const auto& [what, count] : skipped_)
    drawn.skipped.push_back({what, count});
  return drawn;
}

// An entity of a block that lies on the reserved layer takes on the layer of the insert.
// DrawInsert passes down a layer already resolved this way, so the rule carries through nested
// inserts: with both on the reserved layer, the outermost insert's layer wins.
drawing::Layer& SceneBuilder::EffectiveLayer(const drawing::Entity& entity,
                                             const Placement& placement) const {
  drawing::Layer& own = entity.GetLayer();
  if (placement.layer && own.Name() == drawing::kReservedLayer) return *placement.layer;
  return own;
}

Rgb SceneBuilder::ScreenColor(const ColorValue& color, drawing::Layer& layer,
                              const Placement& placement) const {
  switch (color.kind) {
    case ColorValue::Kind::kByLayer: {
      const ColorValue& own = layer.LayerColor().Value();
      // A layer whose own color is logical has nothing further to refer to, so it falls back to
      // index 7. This also keeps the call below from going round on the same layer.
      return own.IsLogical() ? IndexColor(7, background_) : ScreenColor(own, layer, {});
    }
    case ColorValue::Kind::kByBlock:
      // The insert's color was resolved when the insert itself was drawn, so a ByBlock chain
      // through nested inserts needs no walk back up.
      return placement.insert ? placement.by_block.color : IndexColor(7, background_);
    case ColorValue::Kind::kIndex:
      return IndexColor(color.index, background_);
    case ColorValue::Kind::kRgb:
      break;
  }
  return {color.red, color.green, color.blue};
}

// Gives the weight in millimeters. The kinds that refer elsewhere are resolved first; other values
// are hundredths of a millimeter, so 35 gives 0.35.
double SceneBuilder::WeightMm(LineWeight weight, const drawing::Layer* layer,
                              const Placement& placement) {
  switch (weight) {
    case LineWeight::kByLayer:
      // The layer's weight is resolved with no layer and no insert, so a layer that itself says
      // ByLayer or ByBlock ends at the default instead of recursing without end.
      return layer ? WeightMm(layer->line_weight, nullptr, {}) : kDefaultWeightMm;
    case LineWeight::kByBlock:
      return placement.insert ? placement.by_block.weight_mm : kDefaultWeightMm;
    case LineWeight::kDefault:
      return kDefaultWeightMm;
    default:
      return static_cast<double>(weight) / 100;
  }
}

// May add a group and so reallocate groups_, which makes earlier pointers and references into it
// invalid. Code that keeps hold of a group across such a call has to keep its index.
std::size_t SceneBuilder::GroupIndexOf(const drawing::Layer& layer) {
  auto [found, added] = group_of_.try_emplace(&layer, groups_.size());
  // A layer that has left the table still gets a group of its own, after the table's.
  if (added) {
    groups_.push_back({automation::ToUtf8(layer.Name()), {}, {}});
    group_layers_.push_back(&layer);
  }
  return found->second;
}

// Sets up the state that Add and the drawing methods rely on, then draws by type. The state
// belongs to one entity: drawing an insert overwrites it with that of the block's entities, so
// nothing may count on it after DrawInsert returns.
void SceneBuilder::DrawEntity(drawing::Entity& entity, const Placement& placement,
                              std::size_t definition) {
  drawing::Layer& layer = EffectiveLayer(entity, placement);
  // For an insert this leaves out its whole content. Otherwise the block's entities are tested
  // again one by one, on their own effective layers.
  if (!entity.visible || !layer.visible || layer.frozen) return;
  Pen pen{ScreenColor(entity.PenColor().Value(), layer, placement),
          WeightMm(entity.line_weight, &layer, placement), 0};
  current_ = &GroupOf(layer);
  entity_ = &entity;
  inside_insert_ = placement.depth > 0;
  dashes_ = DashesOf(linetypes_, LinetypeOf(entity, layer, placement));
  // The square root of the determinant is the mean scale of the map, as a dash has one length
  // whatever its direction: scales of 2 and 8 give 4. The absolute value keeps mirrored blocks
  // working.
  dash_scale_ =
      linetype_scale_ * entity.linetype_scale * std::sqrt(std::fabs(placement.map.Determinant()));
  // A fresh number for each entity drawn, which Add compares with refused_ to report an entity
  // once however many of its shapes are refused.
  ++drawing_;
  const Affine& map = placement.map;
  switch (entity.Type()) {
    case EntityType::kPolyline:
      return DrawPolyline(static_cast<drawing::Polyline&>(entity), map, pen);
    case EntityType::kLine: {
      const auto& line = static_cast<drawing::Line&>(entity);
      return Add(PathShape{{map.Apply(Flat(line.start_point)), map.Apply(Flat(line.end_point))}},
                 pen);
    }
    case EntityType::kArc: {
      const auto& arc = static_cast<drawing::Arc&>(entity);
      return DrawArc(map, Flat(arc.center), {arc.radius, 0}, {0, arc.radius}, arc.start_angle,
                     arc.end_angle, pen);
    }
    case EntityType::kCircle: {
      const auto& circle = static_cast<drawing::Circle&>(entity);
      return DrawArc(map, Flat(circle.center), {circle.radius, 0}, {0, circle.radius}, 0, 360, pen);
    }
    case EntityType::kEllipse: {
      const auto& ellipse = static_cast<drawing::Ellipse&>(entity);
      const Vec2 major = Flat(ellipse.major_axis);
      // The minor axis is the major one turned by a right angle and shortened: a major axis of (4,
      // 0) with a ratio of 0.5 gives (0, 2). The angles thus act as parameters of the ellipse, as
      // ArcShape takes them.
      return DrawArc(map, Flat(ellipse.center), major, ellipse.radius_ratio * Normal(major),
                     ellipse.start_angle, ellipse.end_angle, pen);
    }
    case EntityType::kText: {
      const auto& text = static_cast<drawing::Text&>(entity);
      return DrawText(PlacementOf(text), text.text_string, map, pen);
    }
    case EntityType::kAttrib:
      return DrawAttributeDefinition(static_cast<drawing::Attrib&>(entity), placement, definition,
                                     pen);
    case EntityType::kImage:
      return DrawImage(static_cast<drawing::Image&>(entity), map, pen);
    case EntityType::kRect: {
      const auto& rect = static_cast<drawing::Rect&>(entity);
      return Add(PathShape{Corners(map, Flat(rect.corner), rect.width, rect.height, rect.rotation),
                           true, rect.filled},
                 pen);
    }
    case EntityType::kDimension:
      return DrawDimension(static_cast<drawing::Dimension&>(entity), map, pen);
    case EntityType::kPoint:
      return Add(DotShape{map.Apply(Flat(static_cast<drawing::Point&>(entity).position))}, pen);
    case EntityType::k3DFace:
      return DrawFace(static_cast<drawing::Face3D&>(entity), map, pen);
    case EntityType::kPolyface:
      return DrawPolyface(static_cast<drawing::Polyface&>(entity), map, pen);
    case EntityType::kPolyhatch:
      return DrawHatch(static_cast<drawing::Polyhatch&>(entity), map, pen);
    case EntityType::kViewport: {
      const auto& viewport = static_cast<drawing::Viewport&>(entity);
      // Corners wants the first corner, while a viewport stores its center.
      const Vec2 corner = Flat(viewport.center) - 0.5 * Vec2{viewport.width, viewport.height};
      return Add(PathShape{Corners(map, corner, viewport.width, viewport.height, 0), true}, pen);
    }
    case EntityType::kInsert:
      return DrawInsert(static_cast<drawing::Insert&>(entity), placement, layer, pen);
    case EntityType::kMText:
      return DrawMText(static_cast<drawing::MText&>(entity), layer, placement, pen);
    case EntityType::kSpline:
      return DrawSpline(static_cast<drawing::Spline&>(entity), map, pen);
    case EntityType::kSolid:
    case EntityType::kTrace: {
      // The corners go round 1, 2, 4, 3.
      const auto& quad = static_cast<drawing::FilledQuad&>(entity);
      return Add(PathShape{{map.Apply(Flat(quad.corner1)), map.Apply(Flat(quad.corner2)),
                            map.Apply(Flat(quad.corner4)), map.Apply(Flat(quad.corner3))},
                           true,
                           true},
                 pen);
    }
    case EntityType::kLeader:
      return DrawLeader(static_cast<drawing::Leader&>(entity), map, pen);
    case EntityType::kXline:
    case EntityType::kRay:
      return DrawInfiniteLine(static_cast<drawing::InfiniteLine&>(entity), map, pen,
                              GroupIndexOf(layer));
  }
  Skip("entities of type code " + std::to_string(static_cast<int>(entity.Type())));
}

// The one way in for shapes from the drawing methods, working on the entity and group DrawEntity
// chose. Nothing is stored when a number is not finite, so a caller that needs to know has to
// compare the group's size before and after, as DrawInfiniteLine does.
void SceneBuilder::Add(Geometry geometry, const Pen& pen) {
  if (!IsFinite(geometry) || !std::isfinite(pen.width)) {
    if (refused_ != drawing_) {
      Skip(automation::ToUtf8(entity_->Class().InterfaceName()) +
           " entities that cannot be placed (a position, size or angle is not a finite "
           "number, or reaches past the largest)");
    }
    refused_ = drawing_;
    return;
  }
  // AddDashed leaves the geometry untouched when it returns false, so it can still be moved into a
  // solid shape below.
  if (!dashes_.empty() && AddDashed(geometry, pen)) return;
  // What inserts draw counts against the budget; entities outside any insert are free.
  if (inside_insert_) budget_.Drew(1);
  current_->shapes.push_back({std::move(geometry), pen, {}});
}

// Replaces a line or arc by separate dashes and dots, and returns false where the shape should be
// drawn whole: filled paths, paths of fewer than two points, texts, areas, dots, and patterns for
// which Dashed gives no pieces.
bool SceneBuilder::AddDashed(const Geometry& geometry, const Pen& pen) {
  std::vector<Vec2> chain;
  if (const auto* path = std::get_if<PathShape>(&geometry)) {
    if (path->filled || path->points.size() < 2) return false;
    chain = path->points;
    // The first point is repeated so that the dashes also run along the closing segment.
    if (path->closed) chain.push_back(path->points.front());
  } else if (const auto* arc = std::get_if<ArcShape>(&geometry)) {
    chain = ArcPoints(*arc);
  } else {
    return false;
  }
  constexpr std::size_t kMostPieces = 4096;
  std::optional<DashedPieces> pieces = Dashed(chain, dashes_, dash_scale_, kMostPieces);
  if (!pieces) return false;
  // Each piece becomes a shape of its own, so it is the number of pieces that the budget is
  // charged, not one.
  if (inside_insert_) budget_.Drew(pieces->dashes.size() + pieces->dots.size());
  for (std::vector<Vec2>& dash : pieces->dashes)
    current_->shapes.push_back({PathShape{std::move(dash)}, pen, {}});
  for (const Vec2 dot : pieces->dots)
    current_->shapes.push_back({DotShape{dot}, pen, {}});
  return true;
}

// Without bulges the polyline stays one path, which keeps its closed flag. With them it is broken
// into open runs and arcs, and a closed one gets its last segment from the wrapped index below.
// The width is scaled by the mean scale of the map.
void SceneBuilder::DrawPolyline(const drawing::Polyline& polyline, const Affine& map, Pen pen) {
  pen.width = polyline.constant_width * std::sqrt(std::fabs(map.Determinant()));
  const std::vector<Vec2> vertices = FlatVertices(polyline.vertices);
  const std::vector<double>& bulges = polyline.bulges;
  // Also true for an empty list, so a polyline that stores no bulges takes this way.
  if (std::all_of(bulges.begin(), bulges.end(), [](double b) { return b == 0; })) {
    return Add(PathShape{Mapped(map, vertices), polyline.closed}, pen);
  }
  // Straight runs as paths, each bulged segment as an arc between them.
  const std::size_t segments =
      vertices.size() < 2 ? 0 : vertices.size() - (polyline.closed ? 0 : 1);
  // Gathers neighboring straight segments. With four vertices, open, and a bulge on the middle
  // segment, the result is a run from the first to the second, an arc, and a run from the third to
  // the fourth.
  PathShape run;
  const auto end_run = [&] {
    if (run.points.size() >= 2) Add(std::move(run), pen);
    run = {};
  };
  for (std::size_t i = 0; i < segments; ++i) {
    const Vec2 from = vertices[i];
    const Vec2 to = vertices[(i + 1) % vertices.size()];
    const double bulge = i < bulges.size() ? bulges[i] : 0;
    // Segments of no length count as straight whatever their bulge, since DrawBulge divides by the
    // chord. A segment past the end of the bulge list is straight too.
    if (bulge == 0 || from == to) {
      if (run.points.empty()) run.points.push_back(map.Apply(from));
      run.points.push_back(map.Apply(to));
      continue;
    }
    end_run();
    DrawBulge(map, from, to, bulge, pen);
  }
  end_run();
}

// Draws the arc over a chord; needs two distinct points and a bulge other than 0, which
// DrawPolyline sees to. The bulge is the arc's height over half the chord, so 1 is a half circle.
void SceneBuilder::DrawBulge(const Affine& map, Vec2 from, Vec2 to, double bulge, const Pen& pen) {
  const double half_chord = Length(to - from) / 2;
  const Vec2 left = (1 / (2 * half_chord)) * Normal(to - from);
  // Signed, as the bulge is: the sagitta, and the radius.
  const double sagitta = bulge * half_chord;
  // From (0, 0) to (2, 0) with a bulge of 0.5, the half chord is 1, the sagitta 0.5 and the radius
  // 1.25 / 1 = 1.25, which puts the center 0.75 to the left of the chord's middle. A negative
  // bulge turns both signs and moves the center to the right.
  const double radius = (half_chord * half_chord + sagitta * sagitta) / (2 * sagitta);
  const Vec2 center = 0.5 * (from + to) + (radius - sagitta) * left;
  const auto degrees = [&](Vec2 p) {
    return std::atan2(p.y - center.y, p.x - center.x) * 180 / std::numbers::pi;
  };
  const double r = std::fabs(radius);
  // Counterclockwise from `from` to `to` for a positive bulge, the other way round otherwise.
  if (bulge > 0) return DrawArc(map, center, {r, 0}, {0, r}, degrees(from), degrees(to), pen);
  DrawArc(map, center, {r, 0}, {0, r}, degrees(to), degrees(from), pen);
}

void SceneBuilder::DrawArc(const Affine& map, Vec2 center, Vec2 u, Vec2 v, double start_degrees,
                           double end_degrees, const Pen& pen) {
  // ArcShape needs an end greater than its start, so the end is moved on by whole turns: 350 to 10
  // degrees becomes 350 to 370, and 400 to 0 becomes 400 to 720.
  double start = Radians(start_degrees);
  double end = Radians(end_degrees);
  // Counterclockwise from start to end; equal angles make the whole curve.
  if (end <= start) end += 2 * std::numbers::pi * std::ceil((start - end) / (2 * std::numbers::pi));
  // Still not past the start when the angles differed by nothing or by whole turns, as 10 to 10 or
  // 360 to 0 do; a full turn is then drawn.
  if (end <= start) end = start + 2 * std::numbers::pi;
  Add(ArcShape{map.Apply(center), map.ApplyLinear(u), map.ApplyLinear(v), start, end}, pen);
}

SceneBuilder::TextPlacement SceneBuilder::PlacementOf(const drawing::TextEntity& text) {
  const drawing::Textstyle& style = text.GetTextStyle();
  // A height fixed in the style wins over the text's own.
  return {Flat(text.insertion_point),
          text.rotation,
          style.height > 0 ? style.height : text.height,
          text.alignment,
          style.font_name,
          StyleWidthFactor(style),
          StyleOblique(style)};
}

void SceneBuilder::DrawText(const TextPlacement& placement, const std::u16string& content,
                            const Affine& map, const Pen& pen) {
  if (content.empty()) return;
  // The map is applied here, so the height, direction and position in `shape` are already in
  // drawing coordinates, and the alignment below must work with those and not with the
  // placement's.
  std::optional<TextShape> placed =
      TextAlong(map, placement.at, Direction(Radians(placement.rotation)), placement.height);
  if (!placed) return;
  TextShape& shape = *placed;
  switch (placement.alignment) {
    case drawing::TextAlignment::kCenter:
      shape.anchor = Anchor::kMiddle;
      break;
    case drawing::TextAlignment::kRight:
      shape.anchor = Anchor::kEnd;
      break;
    case drawing::TextAlignment::kMiddle:
      // Centered both ways on the point: the baseline half a height below it.
      shape.anchor = Anchor::kMiddle;
      // A horizontal text of height 2 to be centered on (0, 0) gets its baseline at (0, -1).
      // Taking the normal of the placed direction makes this hold for turned texts as well.
      shape.at = shape.at - (0.5 * shape.height) * Normal(shape.direction);
      break;
    default:
      break;
  }
  shape.text = automation::ToUtf8(content);
  shape.font = fonts_.For(placement.font);
  shape.width_factor = placement.width_factor;
  shape.oblique = placement.oblique;
  Add(std::move(shape), pen);
}

// Inside an insert the definition supplies the place and style while the insert supplies the
// value, matched by position in the two lists. Outside any insert there is no value, so the tag is
// shown.
void SceneBuilder::DrawAttributeDefinition(const drawing::Attrib& definition,
                                           const Placement& placement, std::size_t index,
                                           const Pen& pen) {
  if (definition.invisible) return;
  if (!placement.insert) {
    return DrawText(PlacementOf(definition), definition.tag, placement.map, pen);
  }
  const auto& values = placement.insert->Attributes();
  // An insert with fewer values than the block has definitions leaves the remaining ones blank.
  if (index < values.size()) {
    DrawText(PlacementOf(definition), values[index].value, placement.map, pen);
  }
}

void SceneBuilder::DrawImage(const drawing::Image& image, const Affine& map, const Pen& pen) {
  const Vec2 corner = Flat(image.insertion_point);
  Add(PathShape{Corners(map, corner, image.width, image.height, image.rotation), true}, pen);
  if (image.image_name.empty()) return;
  // The name, centered in the frame and small enough to fit in it.
  const Affine frame = Affine::Translation(corner).After(Affine::Rotation(Radians(image.rotation)));
  const double chars = static_cast<double>(image.image_name.size());
  TextPlacement label;
  label.at = frame.Apply({image.width / 2, image.height / 2});
  label.rotation = image.rotation;
  // A quarter of the image's height at most, less for a long name: an image 100 by 40 with a name
  // of 20 characters gives the smaller of 10 and 100 / 15, about 6.7. The added 1 leaves a margin.
  label.height = std::min(image.height / 4, image.width / (0.7 * chars + 1));
  label.alignment = drawing::TextAlignment::kMiddle;
  DrawText(label, image.image_name, map, pen);
}

// A radius or diameter dimension measures from its first point to its second; every other
// kind is drawn as a linear one, measured along the x axis of its object coordinates (rotated)
// or from the first point to the second (aligned), with its dimension line through the text
// position.
void SceneBuilder::DrawDimension(const drawing::Dimension& dimension, const Affine& map,
                                 const Pen& pen) {
  drawing::Dimstyle& style = dimension.GetDimStyle();
  const double scale = style.scale > 0 ? style.scale : 1;
  // The dimension's points are in its object coordinates. All the geometry below is worked out
  // there and goes through `place` at the end, so `place` must be used here and not `map`.
  const Affine place = map.After(DimensionMatrix(dimension.matrix));
  const Vec2 first = Flat(dimension.def_point1);
  const Vec2 second = Flat(dimension.def_point2);
  const Vec2 text_at = Flat(dimension.text_position);
  Pen line_pen = pen;
  line_pen.color = ScreenColor(style.DimLineColor().Value(), dimension.GetLayer(), {});
  Pen text_pen = pen;
  text_pen.color = ScreenColor(style.TextColor().Value(), dimension.GetLayer(), {});

  const double span = Length(second - first);
  // Coincident points have no direction, so the x axis stands in; this avoids dividing by 0.
  Vec2 along = span > 0 ? (1 / span) * (second - first) : Vec2{1, 0};
  std::string prefix;
  double measured = span;
  const auto type = dimension.dimension_type;
  const bool radial =
      type == drawing::DimensionType::kRadius || type == drawing::DimensionType::kDiameter;
  if (radial) {
    Add(PathShape{{place.Apply(first), place.Apply(second)}}, line_pen);
    DrawArrow(place, second, along, style.arrow_size * scale, line_pen);
    if (type == drawing::DimensionType::kDiameter) {
      DrawArrow(place, first, -1 * along, style.arrow_size * scale, line_pen);
      prefix = "\u00d8";
    } else {
      prefix = "R";
    }
  } else {
    if (type == drawing::DimensionType::kRotated) along = {1, 0};
    const Vec2 across = Normal(along);
    // Moves each measured point straight across to the dimension line. Points (0, 0) and (3, 4)
    // with the text at (1, 6), rotated, give the feet (0, 6) and (3, 6) and a measurement of 3; an
    // aligned dimension of the same points measures 5.
    const Vec2 foot1 = first + Dot(text_at - first, across) * across;
    const Vec2 foot2 = second + Dot(text_at - second, across) * across;
    DrawExtensionLine(place, first, foot1, style.extension_offset * scale,
                      style.extension_extend * scale, line_pen);
    DrawExtensionLine(place, second, foot2, style.extension_offset * scale,
                      style.extension_extend * scale, line_pen);
    Add(PathShape{{place.Apply(foot1), place.Apply(foot2)}}, line_pen);
    // Taken from the feet and not from `along`, because the second point may lie on the negative
    // side of the first; the arrows would then point inwards. Feet that coincide fall back to
    // `along`.
    const Vec2 outwards =
        Length(foot2 - foot1) > 0 ? (1 / Length(foot2 - foot1)) * (foot2 - foot1) : along;
    DrawArrow(place, foot1, -1 * outwards, style.arrow_size * scale, line_pen);
    DrawArrow(place, foot2, outwards, style.arrow_size * scale, line_pen);
    measured = std::fabs(Dot(second - first, along));
  }
  TextPlacement label;
  label.at = text_at;
  label.rotation = std::atan2(along.y, along.x) * 180 / std::numbers::pi;
  label.height = style.text_height * scale;
  label.alignment = drawing::TextAlignment::kMiddle;
  DrawText(label,
           DimensionText(dimension.text_override, prefix + Measurement(measured, style.precision)),
           place, text_pen);
}

// A filled triangle with its tip at `tip`, pointing along `direction`, which must be a unit
// vector. Its base is a third of its length: size 6 at (0, 0) pointing along x has its back
// corners at (-6, 1) and (-6, -1). A size of 0 or less draws none.
void SceneBuilder::DrawArrow(const Affine& place, Vec2 tip, Vec2 direction, double size,
                             const Pen& pen) {
  if (size <= 0) return;
  const Vec2 back = tip - size * direction;
  const Vec2 side = (size / 6) * Normal(direction);
  Add(PathShape{{place.Apply(tip), place.Apply(back + side), place.Apply(back - side)}, true, true},
      pen);
}

void SceneBuilder::DrawExtensionLine(const Affine& place, Vec2 point, Vec2 foot, double offset,
                                     double extend, const Pen& pen) {
  const double length = Length(foot - point);
  // Nothing is left to draw when the gap takes up the whole distance; this also keeps a point
  // lying on the dimension line from a division by 0, as long as the offset is not negative. With
  // a distance of 6, an offset of 1 and an extension of 2, the line runs from 1 to 8.
  if (length <= offset) return;
  const Vec2 unit = (1 / length) * (foot - point);
  Add(PathShape{{place.Apply(point + offset * unit), place.Apply(foot + extend * unit)}}, pen);
}

void SceneBuilder::DrawFace(const drawing::Face3D& face, const Affine& map, const Pen& pen) {
  const std::array<Vec2, 4> corners = {map.Apply(Flat(face.corner1)), map.Apply(Flat(face.corner2)),
                                       map.Apply(Flat(face.corner3)),
                                       map.Apply(Flat(face.corner4))};
  if ((face.invisible_edges & 15) == 0) {
    return Add(PathShape{{corners.begin(), corners.end()}, true}, pen);
  }
  for (int edge = 0; edge < 4; ++edge) {
    // Bit 0 hides the edge from corner 1 to 2, and bit 3 the one from corner 4 back to 1. A value
    // of 5 hides the first and third edges and leaves two separate segments.
    if (face.invisible_edges & (1 << edge)) continue;
    Add(PathShape{{corners[edge], corners[(edge + 1) % 4]}}, pen);
  }
}

void SceneBuilder::DrawPolyface(const drawing::Polyface& polyface, const Affine& map,
                                const Pen& pen) {
  const drawing::Table& vertices = polyface.vertices;
  const drawing::Table& faces = polyface.faces;
  if (vertices.columns < 2) {
    if (faces.rows > 0) Skip("qnPolyface faces whose vertices have no x and y");
    return;
  }
  for (std::uint32_t row = 0; row < faces.rows; ++row) {
    PathShape face;
    face.closed = true;
    bool complete = true;
    for (std::uint32_t column = 0; column < faces.columns; ++column) {
      // Vertex numbers count from 1; 0 is none, and a negative one hides its edge.
      const double number = std::fabs(faces.At(row, column));
      if (number == 0) continue;
      // Checked before the cast below, which is undefined for numbers that do not fit. A NaN
      // differs from its own floor and so is caught here too. One bad number drops the whole face,
      // not just that corner.
      if (number != std::floor(number) || number > vertices.rows) {
        complete = false;
        break;
      }
      const auto vertex = static_cast<std::uint32_t>(number) - 1;
      face.points.push_back(map.Apply({vertices.At(vertex, 0), vertices.At(vertex, 1)}));
    }
    if (!complete) {
      Skip("qnPolyface faces naming a vertex that does not exist");
      continue;
    }
    if (!face.points.empty()) Add(std::move(face), pen);
  }
}

void SceneBuilder::DrawHatch(drawing::Polyhatch& hatch, const Affine& map, const Pen& pen) {
  AreaShape area;
  for (std::size_t i = 0; i < hatch.PathCount(); ++i) {
    const std::vector<double>& vertices = hatch.Path(i).vertices;
    std::vector<Vec2> path;
    for (std::size_t k = 0; k + 2 < vertices.size(); k += 3) {
      path.push_back(map.Apply({vertices[k], vertices[k + 1]}));
    }
    // Added even when it has no points, so that paths and combines keep the same length and each
    // operation stays with its own path.
    area.paths.push_back(std::move(path));
    area.combines.push_back(static_cast<int>(hatch.PathCombine(i)));
  }
  if (!area.paths.empty()) Add(std::move(area), pen);
}

void SceneBuilder::DrawInsert(const drawing::Insert& insert, const Placement& outer,
                              drawing::Layer& layer, const Pen& pen) {
  // Stops a block that contains itself, directly or through others, from being drawn without end.
  if (outer.depth >= kMaxInsertDepth) return Skip("qnInsert nested too deep");
  // Asked for the outermost insert alone; what is nested inside it is drawn or left out with it.
  if (outer.depth == 0 && budget_.LeftOut(insert)) {
    return Skip("qnInsert entities whose blocks would take what inserts draw past " +
                std::to_string(kInsertPrimitives) + " primitives");
  }
  const drawing::Block& block = insert.GetBlock();
  Placement inner;
  // Read from the last line up: the block's origin moves to 0, then scaling, rotation, the move to
  // the insertion point, and the outer map. With origin (1, 0), scale 2, rotation 90 degrees and
  // insertion point (10, 10), the block's point (2, 0) goes to (1, 0), (2, 0), (0, 2) and ends at
  // (10, 12). Another order would place turned or scaled blocks wrongly.
  inner.map = outer.map.After(Affine::Translation(Flat(insert.insertion_point)))
                  .After(Affine::Rotation(Radians(insert.rotation)))
                  .After(Affine::Scaling(insert.x_scale, insert.y_scale))
                  .After(Affine::Translation(-1 * Flat(block.origin)));
  inner.layer = &layer;
  // The insert's pen already has its color and weight resolved, so ByBlock entities inside can
  // take it as it is.
  inner.by_block = pen;
  inner.insert = &insert;
  inner.depth = outer.depth + 1;
  DrawList(block.Entities(), inner);
}

// Used both for measuring and for drawing, so that the line breaks fit the face the text is drawn
// with. A style's font names a file, while one set within the text may name a family.
const std::string& SceneBuilder::FamilyOf(const RunStyle& style) {
  return style.font_is_file ? fonts_.For(style.font) : fonts_.ForFamily(style.font);
}

// Scales the font's advance by the run's height, width factor and tracking. The result is in the
// units of the mtext, before any insert scales it.
double SceneBuilder::RunLength(const RunStyle& style, std::u16string_view text) {
  return measure_.Advance(FamilyOf(style), style.bold, style.italic, text) * style.height *
         style.width_factor * style.tracking;
}

void SceneBuilder::DrawMText(const drawing::MText& mtext, drawing::Layer& layer,
                             const Placement& placement, const Pen& pen) {
  const drawing::Textstyle& text_style = mtext.GetTextStyle();
  RunStyle base;
  base.height = mtext.height;
  base.font = text_style.font_name;
  base.font_is_file = true;
  base.width_factor = StyleWidthFactor(text_style);
  base.oblique = StyleOblique(text_style);
  const MTextFrame frame{mtext.width, static_cast<int>(mtext.attachment),
                         mtext.line_spacing_factor};
  // The layout is done in the mtext's own coordinates, around an insertion point at 0; `place`
  // below turns and moves the finished runs.
  const MTextLayout layout = LayOutMText(
      MTextParagraphs(mtext.text_string, base), frame,
      [this](const RunStyle& style, std::u16string_view text) { return RunLength(style, text); });
  const Affine place = placement.map.After(Affine::Translation(Flat(mtext.insertion_point)))
                           .After(Affine::Rotation(Radians(mtext.rotation)));
  const auto pen_of = [&](const RunStyle& style) {
    Pen run_pen = pen;
    if (style.color) run_pen.color = ScreenColor(*style.color, layer, placement);
    return run_pen;
  };
  for (const PlacedText& run : layout.texts) {
    std::optional<TextShape> shape = TextAlong(place, run.at, {1, 0}, run.style.height);
    // The same map holds for all the runs, so if it flattens one it flattens the rest, and the
    // strokes need not be tried either.
    if (!shape) return;
    shape->text = automation::ToUtf8(run.text);
    shape->font = FamilyOf(run.style);
    shape->bold = run.style.bold;
    shape->italic = run.style.italic;
    shape->width_factor = run.style.width_factor;
    shape->oblique = run.style.oblique;
    // The layout measured the run before the map was applied, so its length is stretched by what
    // the map does along the baseline: 10 units in a block inserted at twice the size become 20.
    shape->length = run.length * Length(place.ApplyLinear({1, 0}));
    Add(std::move(*shape), pen_of(run.style));
  }
  // Text lines are drawn whole, whatever the entity's linetype.
  const std::span<const double> dashes = std::exchange(dashes_, {});
  for (const PlacedStroke& stroke : layout.strokes)
    Add(PathShape{{place.Apply(stroke.from), place.Apply(stroke.to)}}, pen_of(stroke.style));
  dashes_ = dashes;
}

// Control points take precedence; fit points are used when there are none. Either way the curve is
// traced in its own coordinates and the points are mapped afterwards.
void SceneBuilder::DrawSpline(const drawing::Spline& spline, const Affine& map, const Pen& pen) {
  constexpr int kSegmentsPerSpan = 16;
  const std::vector<Vec2> control = FlatVertices(spline.control_points);
  if (!control.empty()) {
    // Knots are made up only where the spline stores none. Stored ones are used as they are, and
    // Trace gives nothing if they do not suit the control points.
    const std::vector<double> clamped = spline.knots.empty()
                                            ? geometry::ClampedKnots(control.size(), spline.degree)
                                            : std::vector<double>{};
    const geometry::BSpline curve{spline.degree, control,
                                  spline.knots.empty() ? clamped : spline.knots, spline.weights};
    const std::optional<std::vector<Vec2>> points = geometry::Trace(curve, kSegmentsPerSpan);
    if (!points) return Skip("qnSpline whose knots or weights do not fit its control points");
    return Add(PathShape{Mapped(map, *points)}, pen);
  }
  constexpr int kClosed = 1;
  const geometry::EndSlopes slopes{Flat(spline.start_tangent), Flat(spline.end_tangent)};
  std::vector<Vec2> points = geometry::CurveThrough(
      FlatVertices(spline.fit_points), spline.flags & kClosed, kSegmentsPerSpan, slopes);
  if (points.empty()) return Skip("qnSpline without two distinct control or fit points");
  Add(PathShape{Mapped(map, std::move(points))}, pen);
}

void SceneBuilder::DrawLeader(const drawing::Leader& leader, const Affine& map, const Pen& pen) {
  constexpr int kSegmentsPerSpan = 16;
  constexpr std::int16_t kSplinePath = 1;
  const std::vector<Vec2> vertices = FlatVertices(leader.vertices);
  if (vertices.size() < 2) return Skip("qnLeader of fewer than two vertices");
  std::vector<Vec2> points = leader.path_type == kSplinePath
                                 ? geometry::CurveThrough(vertices, false, kSegmentsPerSpan)
                                 : vertices;
  // Vertices that coincide can leave the curve with fewer than two points, and the code below
  // reads the first two.
  if (points.size() < 2) return Skip("qnLeader without two distinct vertices");
  Add(PathShape{Mapped(map, points)}, pen);
  // The arrowhead follows the path where it leaves the first vertex.
  const Vec2 first_leg = points[0] - points[1];
  // The leg runs from the second point to the first, so the arrow points out of the path at its
  // start. On a curved path it is the first traced piece, not the line between vertices. Two equal
  // points give no direction and so no arrow.
  if (!leader.arrow_head || Length(first_leg) == 0) return;
  const drawing::Dimstyle& style = leader.GetDimStyle();
  const double scale = style.scale > 0 ? style.scale : 1;
  DrawArrow(map, points[0], (1 / Length(first_leg)) * first_leg, style.arrow_size * scale, pen);
}

// Stores a placeholder with the base point alone and notes in infinite_ where it is, for
// ClipInfiniteLines to complete once the drawing's extents are known. `group` must be the group of
// the entity's layer, the one Add writes to.
void SceneBuilder::DrawInfiniteLine(const drawing::InfiniteLine& line, const Affine& map,
                                    const Pen& pen, std::size_t group) {
  const Vec2 direction = map.ApplyLinear(Flat(line.direction));
  const double length = Length(direction);
  if (length == 0)
    return Skip(line.Type() == EntityType::kRay ? "qnRay without a direction in the plane"
                                                : "qnXline without a direction in the plane");
  const Vec2 base = map.Apply(Flat(line.base_point));
  // The direction's numbers are checked with the shape's: a line through (inf, 0) is refused.
  const std::size_t index = groups_[group].shapes.size();
  // Drawn whole: its length is not known before it is clipped.
  const std::span<const double> dashes = std::exchange(dashes_, {});
  Add(PathShape{{base, base + direction}}, pen);
  dashes_ = dashes;
  // An unchanged size means Add refused the shape, so there is nothing to complete later.
  if (groups_[group].shapes.size() == index) return;
  // The second point was there for the check of finite numbers. Left in, it would widen the
  // extents by the length of the direction vector, which says nothing about the drawing.
  std::get<PathShape>(groups_[group].shapes[index].geometry).points.pop_back();
  infinite_.push_back(
      {group, index, base, (1 / length) * direction, line.Type() == EntityType::kXline});
}

// Gives the placeholders their two ends, where each line crosses a box around the drawing. The
// extents must already include the base points, so that each base lies within the box.
void SceneBuilder::ClipInfiniteLines(const Bounds& extents) {
  if (infinite_.empty()) return;
  // Twice the drawing's size beyond it on every side is more than any picture of it shows.
  const double size = std::max(extents.max_x - extents.min_x, extents.max_y - extents.min_y);
  // For a drawing of 10 by 10 at the origin, the box runs from -20 to 30 on both axes. A drawing
  // without size, such as a lone infinite line, gets a reach of 2 instead of 0.
  const double reach = 2 * (size > 0 ? size : 1);
  const Vec2 low{extents.min_x - reach, extents.min_y - reach};
  const Vec2 high{extents.max_x + reach, extents.max_y + reach};
  for (const InfiniteShape& line : infinite_) {
    // The parameters along the line where it is inside the box, axis by axis.
    double enter = line.both_ways ? -INFINITY : 0;
    double leave = INFINITY;
    const double base[] = {line.base.x, line.base.y};
    const double direction[] = {line.direction.x, line.direction.y};
    const double lows[] = {low.x, low.y};
    const double highs[] = {high.x, high.y};
    for (int axis = 0; axis < 2; ++axis) {
      // A line parallel to an axis never crosses that axis's two borders, and dividing would fail.
      // It may be skipped because the base point is already between them.
      if (direction[axis] == 0) continue;
      const double a = (lows[axis] - base[axis]) / direction[axis];
      const double b = (highs[axis] - base[axis]) / direction[axis];
      // The line is in the box from the later of the two entries to the earlier of the two exits.
      // In the box from -20 to 30, a horizontal line through (5, 5) enters at -25 and leaves at
      // 25, so it runs from (-20, 5) to (30, 5); a ray starts at 0 and so at (5, 5).
      enter = std::max(enter, std::min(a, b));
      leave = std::min(leave, std::max(a, b));
    }
    Shape& shape = groups_[line.group].shapes[line.index];
    PathShape& path = std::get<PathShape>(shape.geometry);
    if (enter <= leave) {
      path.points = {line.base + enter * line.direction, line.base + leave * line.direction};
    }
    // Replaces the extents of the base point, which no longer match the shape.
    shape.extents = ExtentsOf(shape.geometry);
  }
}

}  // namespace render
