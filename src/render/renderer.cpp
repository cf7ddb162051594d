#include "render/renderer.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "automation/error.h"
#include "drawing/layout.h"
#include "render/insert_budget.h"
#include "render/parallel_for.h"
#include "render/scene_builder.h"
#include "render/viewport_view.h"

namespace render {

Drawn::~Drawn() {
  constexpr std::size_t kShapesPerPart = 4096;
  struct Part {
    std::vector<Shape>* shapes;
    std::size_t first;
  };
  try {
    std::vector<Part> parts;
    for (LayerGroup& layer : scene.layers) {
      for (std::size_t first = 0; first < layer.shapes.size(); first += kShapesPerPart)
        parts.push_back({&layer.shapes, first});
    }
    if (parts.size() < 2) return;
    ParallelFor(parts.size(), WorkerThreads(), [&](std::size_t part) {
      std::vector<Shape>& shapes = *parts[part].shapes;
      const std::size_t end = std::min(shapes.size(), parts[part].first + kShapesPerPart);
      // What a shape holds goes; the shape itself, with the vector.
      for (std::size_t i = parts[part].first; i < end; ++i)
        shapes[i].geometry = DotShape{};
    });
  } catch (...) {
    // Without memory or threads to share the work out, the members free it all here.
  }
}

namespace {

// The entities of the list, placed by `placement`. The drawing is only read: consecutive
// stretches of its entities are resolved at once, and their shapes joined in the drawing's order.
Drawn DrawEntities(drawing::Document& document, const drawing::EntityList& entities,
                   const DrawOptions& options, const Placement& placement) {
  constexpr std::size_t kEntitiesPerPart = 4096;
  const std::size_t count = entities.Count();
  const std::size_t parts = std::clamp<std::size_t>(count / kEntitiesPerPart, 1, WorkerThreads());
  const InsertBudget budget(entities);
  std::vector<std::optional<SceneBuilder>> builders(parts);
  ParallelFor(parts, WorkerThreads(), [&](std::size_t part) {
    SceneBuilder& builder = builders[part].emplace(document, options.background.Base(), budget);
    builder.DrawRange(entities, count * part / parts, count * (part + 1) / parts, placement);
    builder.MeasureShapes();
  });
  std::vector<SceneBuilder*> later;
  for (std::size_t part = 1; part < parts; ++part)
    later.push_back(&*builders[part]);
  builders.front()->Append(std::move(later));
  return std::move(*builders.front()).Finish();
}

Bounds Overlap(const Bounds& a, const Bounds& b) {
  if (a.Empty() || b.Empty()) return {};
  Bounds overlap;
  overlap.Add(Vec2{std::max(a.min_x, b.min_x), std::max(a.min_y, b.min_y)});
  overlap.Add(Vec2{std::min(a.max_x, b.max_x), std::min(a.max_y, b.max_y)});
  return overlap.min_x <= overlap.max_x && overlap.min_y <= overlap.max_y ? overlap : Bounds{};
}

void AddSkipped(std::vector<Skipped>& from, std::vector<Skipped>& into) {
  for (Skipped& skipped : from) {
    const auto same = std::find_if(into.begin(), into.end(),
                                   [&](const Skipped& s) { return s.what == skipped.what; });
    if (same == into.end()) {
      into.push_back(std::move(skipped));
    } else {
      same->count += skipped.count;
    }
  }
}

// Puts what each view shows of the model space beneath the sheet's own shapes, clipped to its
// viewport. A view shows the model space alone, so viewports there are not looked through.
// Every view draws the whole model again: once the views hold the options' view_shapes shapes,
// the later ones are left out, so that many viewports on a large model cannot exhaust the
// machine.
void AddViews(drawing::Document& document, const std::vector<ViewportView>& views,
              const DrawOptions& options, Drawn& sheet) {
  std::vector<LayerGroup> beneath;
  std::size_t shapes = 0;
  std::size_t number = 0;
  for (; number < views.size() && shapes < options.view_shapes; ++number) {
    const ViewportView& view = views[number];
    Placement placement;
    placement.map = view.map;
    Drawn shown = DrawEntities(document, document.Entities().Entities(), options, placement);
    sheet.scene.extents.Add(Overlap(shown.scene.extents, view.clip));
    for (LayerGroup& group : shown.scene.layers) {
      group.name += " (viewport " + std::to_string(number + 1) + ")";
      group.clip = view.clip;
      shapes += group.shapes.size();
      beneath.push_back(std::move(group));
    }
    AddSkipped(shown.skipped, sheet.skipped);
  }
  if (number < views.size()) {
    std::vector<Skipped> left_out{{"qnViewport views past the shapes one picture holds",
                                   static_cast<long>(views.size() - number)}};
    AddSkipped(left_out, sheet.skipped);
  }
  std::move(sheet.scene.layers.begin(), sheet.scene.layers.end(), std::back_inserter(beneath));
  sheet.scene.layers = std::move(beneath);
}

}  // namespace

Drawn DrawDocument(drawing::Document& document, const DrawOptions& options) {
  if (!options.layout) return DrawEntities(document, document.Entities().Entities(), options, {});
  drawing::Layout* layout = document.Layouts().Find(*options.layout);
  if (!layout) {
    automation::Raise(
        automation::Error(automation::errnum::kInvalidProcedureCall, u"qnRender",
                          u"Invalid procedure call or argument: the drawing has no layout named '" +
                              *options.layout + u"'"));
  }
  const drawing::EntityList& sheet = layout->Entities().Entities();
  Drawn drawn = DrawEntities(document, sheet, options, {});
  AddViews(document, ViewsOf(sheet), options, drawn);
  return drawn;
}

}  // namespace render
