#include "render/renderer.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

#include "automation/error.h"
#include "drawing/layout.h"
#include "render/insert_budget.h"
#include "render/parallel_for.h"
#include "render/scene_builder.h"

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

Drawn DrawDocument(drawing::Document& document, const DrawOptions& options) {
  const drawing::EntityList* entities = &document.Entities().Entities();
  if (options.layout) {
    drawing::Layout* layout = document.Layouts().Find(*options.layout);
    if (!layout) {
      automation::Raise(automation::Error(
          automation::errnum::kInvalidProcedureCall, u"qnRender",
          u"Invalid procedure call or argument: the drawing has no layout named '" +
              *options.layout + u"'"));
    }
    entities = &layout->Entities().Entities();
  }
  // The drawing is only read: consecutive stretches of its entities are resolved at once, and
  // their shapes joined in the drawing's order.
  constexpr std::size_t kEntitiesPerPart = 4096;
  const std::size_t count = entities->Count();
  const std::size_t parts = std::clamp<std::size_t>(count / kEntitiesPerPart, 1, WorkerThreads());
  const InsertBudget budget(*entities);
  std::vector<std::optional<SceneBuilder>> builders(parts);
  ParallelFor(parts, WorkerThreads(), [&](std::size_t part) {
    SceneBuilder& builder = builders[part].emplace(document, options.background.Base(), budget);
    builder.DrawRange(*entities, count * part / parts, count * (part + 1) / parts, {});
    builder.MeasureShapes();
  });
  std::vector<SceneBuilder*> later;
  for (std::size_t part = 1; part < parts; ++part)
    later.push_back(&*builders[part]);
  builders.front()->Append(std::move(later));
  return std::move(*builders.front()).Finish();
}

}  // namespace render
