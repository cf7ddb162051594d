// The scene builder: resolves a drawing's entities into the scene's shapes, expanding inserts
// and settling each entity's layer, screen color and pen. Several builders may each draw a
// stretch of one list at once; the first then takes over what the others made.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "drawing/color.h"
#include "drawing/document.h"
#include "drawing/drafting_entities.h"
#include "drawing/entities.h"
#include "drawing/entity.h"
#include "drawing/enums.h"
#include "drawing/hatch.h"
#include "drawing/insert.h"
#include "drawing/tables.h"
#include "render/font_family.h"
#include "render/insert_budget.h"
#include "render/mtext_runs.h"
#include "render/palette.h"
#include "render/renderer.h"
#include "render/scene.h"
#include "render/text_measure.h"
#include "render/transform.h"

namespace render {

// What an insert hands down to the entities of its block.
struct Placement {
  Affine map;                               // block coordinates to drawing coordinates
  drawing::Layer* layer = nullptr;          // the insert's layer, for entities on layer "0"
  Pen by_block;                             // the insert's pen, for ByBlock
  const drawing::Insert* insert = nullptr;  // whose attribute values the block's definitions show
  int depth = 0;
};

class SceneBuilder {
 public:
  // The budget is of the list outside any insert that the builder draws.
  SceneBuilder(drawing::Document& document, Rgb background, const InsertBudget& budget);
  SceneBuilder(const SceneBuilder&) = delete;
  SceneBuilder& operator=(const SceneBuilder&) = delete;

  void DrawList(const drawing::EntityList& entities, const Placement& placement) {
    DrawRange(entities, 0, entities.Count(), placement);
  }

  // Entities `first` to `end` of the list. A definition's index counts from `first`, which only
  // a list outside any insert may start beyond 0, where the index is not used.
  void DrawRange(const drawing::EntityList& entities, std::size_t first, std::size_t end,
                 const Placement& placement);

  void MeasureShapes();

  // Takes over the shapes and skipped entities of builders that drew, in their order, what
  // follows this one's. Each shape is moved once, straight to its place, on several threads.
  void Append(std::vector<SceneBuilder*> later);

  // Once the shapes are measured.
  Drawn Finish() &&;

 private:
  // Where and how a line of text stands, in the coordinates `map` places.
  struct TextPlacement {
    Vec2 at;
    double rotation = 0;  // degrees
    double height = 1;
    drawing::TextAlignment alignment = drawing::TextAlignment::kLeft;
    std::u16string font;
    double width_factor = 1;
    double oblique = 0;  // degrees
  };

  // The layer an entity is drawn on: its own, except that entities of a block on layer "0"
  // take the layer of the insert that places them.
  drawing::Layer& EffectiveLayer(const drawing::Entity& entity, const Placement& placement) const;

  // ByLayer and ByBlock outside any insert draw in the foreground color, index 7.
  Rgb ScreenColor(const drawing::ColorValue& color, drawing::Layer& layer,
                  const Placement& placement) const;

  // A layer's own ByLayer or ByBlock weight is the default one.
  static double WeightMm(drawing::LineWeight weight, const drawing::Layer* layer,
                         const Placement& placement);

  std::size_t GroupIndexOf(const drawing::Layer& layer);
  LayerGroup& GroupOf(const drawing::Layer& layer) { return groups_[GroupIndexOf(layer)]; }

  void DrawEntity(drawing::Entity& entity, const Placement& placement, std::size_t definition);

  // A shape that cannot be placed is left out, and the entity that made it counted once.
  void Add(Geometry geometry, const Pen& pen);
  // The line or arc as the dashes of the entity's linetype; false when it is drawn whole.
  bool AddDashed(const Geometry& geometry, const Pen& pen);
  void Skip(const std::string& what) { ++skipped_[what]; }

  void DrawPolyline(const drawing::Polyline& polyline, const Affine& map, Pen pen);
  // The arc from `from` to `to` whose bulge is the tangent of a quarter of its angle.
  void DrawBulge(const Affine& map, Vec2 from, Vec2 to, double bulge, const Pen& pen);
  void DrawArc(const Affine& map, Vec2 center, Vec2 u, Vec2 v, double start_degrees,
               double end_degrees, const Pen& pen);

  // A text's height is its own unless its style fixes one; its width and slant are its style's.
  static TextPlacement PlacementOf(const drawing::TextEntity& text);
  void DrawText(const TextPlacement& placement, const std::u16string& content, const Affine& map,
                const Pen& pen);
  // In a block a definition shows the placing insert's value; elsewhere its tag.
  void DrawAttributeDefinition(const drawing::Attrib& definition, const Placement& placement,
                               std::size_t index, const Pen& pen);
  void DrawImage(const drawing::Image& image, const Affine& map, const Pen& pen);

  void DrawDimension(const drawing::Dimension& dimension, const Affine& map, const Pen& pen);
  // A filled arrowhead whose tip is at `tip`, pointing along `direction` (a unit vector).
  void DrawArrow(const Affine& place, Vec2 tip, Vec2 direction, double size, const Pen& pen);
  // From `offset` beyond the measured point to `extend` beyond the dimension line.
  void DrawExtensionLine(const Affine& place, Vec2 point, Vec2 foot, double offset, double extend,
                         const Pen& pen);

  void DrawFace(const drawing::Face3D& face, const Affine& map, const Pen& pen);
  // Its runs in their own heights, colors and fonts, measured in those fonts to wrap them.
  void DrawMText(const drawing::MText& mtext, drawing::Layer& layer, const Placement& placement,
                 const Pen& pen);
  const std::string& FamilyOf(const RunStyle& style);
  double RunLength(const RunStyle& style, std::u16string_view text);
  void DrawSpline(const drawing::Spline& spline, const Affine& map, const Pen& pen);
  void DrawLeader(const drawing::Leader& leader, const Affine& map, const Pen& pen);
  // Stands at its base point until Finish, which clips it to the picture's reach.
  void DrawInfiniteLine(const drawing::InfiniteLine& line, const Affine& map, const Pen& pen,
                        std::size_t group);
  // Clips every xline and ray to well beyond the extents of what else is drawn.
  void ClipInfiniteLines(const Bounds& extents);
  void DrawPolyface(const drawing::Polyface& polyface, const Affine& map, const Pen& pen);
  void DrawHatch(drawing::Polyhatch& hatch, const Affine& map, const Pen& pen);
  void DrawInsert(const drawing::Insert& insert, const Placement& outer, drawing::Layer& layer,
                  const Pen& pen);

  Rgb background_;
  const InsertBudget& budget_;
  // The entity being drawn, counted from 1, and the last one with a shape left out.
  const drawing::Entity* entity_ = nullptr;
  bool inside_insert_ = false;  // whether the entity is drawn by an insert
  std::size_t drawing_ = 0;
  std::size_t refused_ = 0;
  std::deque<LayerGroup> groups_;  // stays where it is while inserts add groups
  std::unordered_map<const drawing::Layer*, std::size_t> group_of_;
  std::vector<const drawing::Layer*> group_layers_;  // of each group
  LayerGroup* current_ = nullptr;
  std::map<std::string, long> skipped_;

  // An xline or ray: the shape that stands for it, and where it runs.
  struct InfiniteShape {
    std::size_t group;
    std::size_t index;
    Vec2 base;
    Vec2 direction;
    bool both_ways;
  };
  std::vector<InfiniteShape> infinite_;
  FontFamilies fonts_;
  TextMeasure measure_;
  const drawing::LinetypeTable& linetypes_;
  double linetype_scale_;           // the document's, of every entity's dashes
  std::span<const double> dashes_;  // of the entity being drawn; none for a continuous one
  double dash_scale_ = 1;
};

}  // namespace render
