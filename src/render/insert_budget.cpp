/*
 * Estimates, before drawing, how many primitives each top-level insert would produce, and picks
 * those to leave out. The constructor adds up costs from the two PrimitivesOf overloads, which
 * call each other: an insert asks for its block's count, and a block sums its entities. Sum caps
 * every addition just past the budget, and block counts are cached by depth. Drew is separate: it
 * keeps a running total of shapes reported during drawing and raises an error past the same limit.
 */
#include "render/insert_budget.h"

#include <algorithm>
#include <string>

#include "automation/error.h"
#include "automation/unicode.h"
#include "drawing/drafting_entities.h"
#include "drawing/hatch.h"

namespace render {
namespace {

constexpr std::uint64_t kCharactersPerPrimitive = 16;
// A spline is traced in this many segments between its points.
constexpr std::uint64_t kSegmentsPerPoint = 16;

std::uint64_t VerticesOf(const drawing::Polyline& polyline) {
  return polyline.vertices.size() / 3;
}

std::uint64_t TextOf(std::size_t characters) {
  return characters / kCharactersPerPrimitive;
}

}  // namespace

InsertBudget::InsertBudget(const drawing::EntityList& entities, std::uint64_t primitives)
    : primitives_(primitives) {
  std::uint64_t spent = 0;
  for (std::size_t i = 0; i < entities.Count(); ++i) {
    const drawing::Entity& entity = entities.At(i);
    if (entity.Type() != drawing::EntityType::kInsert) continue;
    const std::uint64_t cost = PrimitivesOf(entity, 0);
    if (Sum(spent, cost) > primitives_) {
      // A left-out insert adds nothing to the total, so a later, smaller one may still fit. With a
      // budget of 10 and costs 6, 5 and 4, the first and third are kept.
      left_out_.insert(static_cast<const drawing::Insert*>(&entity));
    } else {
      spent = Sum(spent, cost);
    }
  }
}

std::uint64_t InsertBudget::PrimitivesOf(const drawing::Entity& entity, int depth) {
  switch (entity.Type()) {
    case drawing::EntityType::kInsert: {
      const auto& insert = static_cast<const drawing::Insert&>(entity);
      std::uint64_t values = 0;
      for (const drawing::InsertAttribute& attribute : insert.Attributes())
        values = Sum(values, TextOf(attribute.value.size()));
      // What lies deeper than inserts are followed is not drawn.
      if (depth >= kMaxInsertDepth) return 1;
      return Sum(Sum(1, values), PrimitivesOf(insert.GetBlock(), depth + 1));
    }
    case drawing::EntityType::kPolyline:
      return Sum(1, VerticesOf(static_cast<const drawing::Polyline&>(entity)));
    case drawing::EntityType::kPolyhatch: {
      const auto& hatch = static_cast<const drawing::Polyhatch&>(entity);
      std::uint64_t vertices = 1;
      for (std::size_t i = 0; i < hatch.PathCount(); ++i)
        vertices = Sum(vertices, VerticesOf(hatch.Path(i)));
      return vertices;
    }
    case drawing::EntityType::kPolyface: {
      const drawing::Table& faces = static_cast<const drawing::Polyface&>(entity).faces;
      return Sum(1, std::uint64_t{faces.rows} * faces.columns);
    }
    case drawing::EntityType::kText:
    case drawing::EntityType::kAttrib: {
      const auto& text = static_cast<const drawing::TextEntity&>(entity);
      return Sum(1, TextOf(text.text_string.size()));
    }
    case drawing::EntityType::kMText:
      return Sum(1, TextOf(static_cast<const drawing::MText&>(entity).text_string.size()));
    case drawing::EntityType::kSpline: {
      const auto& spline = static_cast<const drawing::Spline&>(entity);
      const std::uint64_t points = (spline.control_points.size() + spline.fit_points.size()) / 3;
      // Four control points and no fit points are 12 numbers, so 4 points and a count of 1 + 4 *
      // 16 = 65.
      return Sum(1, points * kSegmentsPerPoint);
    }
    case drawing::EntityType::kLeader:
      return Sum(2, static_cast<const drawing::Leader&>(entity).vertices.size() / 3);
    case drawing::EntityType::kDimension:
      // Two extension lines, the dimension line, two arrows and the text.
      return 6;
    default:
      return 1;
  }
}

void InsertBudget::Drew(std::size_t shapes) const {
  // fetch_add returns the total before this call, so the shapes are added again to compare the new
  // one. Relaxed order is enough, as only the sum matters and no other data is published through
  // it. Reaching the budget exactly is allowed.
  if (drawn_.fetch_add(shapes, std::memory_order_relaxed) + shapes <= primitives_) return;
  automation::Raise(
      automation::Error(automation::errnum::kOutOfMemory, u"qnRender",
                        u"Out of memory: the drawing's inserts draw more than " +
                            automation::FromUtf8(std::to_string(primitives_)) +
                            u" shapes, their blocks' dashes and lines of text counted"));
}

std::uint64_t InsertBudget::Sum(std::uint64_t a, std::uint64_t b) const {
  // Capping b before the addition keeps a huge count from wrapping round to a small one. For a
  // budget of 10, both 8 + 5 and 8 + 5000 give 11.
  return std::min(a + std::min(b, primitives_ + 1), primitives_ + 1);
}

std::uint64_t InsertBudget::PrimitivesOf(const drawing::Block& block, int depth) {
  // The depth is part of the key because the same block counts less where the depth limit cuts it
  // off. Without the cache, blocks that each insert the next one several times would be walked a
  // number of times that multiplies at every level. The 0 is not read before it is replaced: a
  // nested insert looks up a greater depth.
  const auto [at, added] = of_block_.try_emplace({&block, depth}, 0);
  if (!added) return at->second;
  std::uint64_t total = 0;
  const drawing::EntityList& entities = block.Entities();
  for (std::size_t i = 0; i < entities.Count() && total <= primitives_; ++i)
    total = Sum(total, PrimitivesOf(entities.At(i), depth));
  // The map may have grown since: `at` still stands, as a map's elements do.
  at->second = total;
  return total;
}

}  // namespace render
