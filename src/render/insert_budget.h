// What inserts may draw in one picture. An insert repeats its block, which may insert others:
// a few kilobytes of nested blocks can stand for more shapes than memory holds. Before anything
// is drawn, the primitives each insert would draw are counted (each shape one, each vertex of a
// path, face or hatch one, each 16 characters of a text one); an insert outside any block whose
// count would take the picture's total past kInsertPrimitives is left out, the first ones in
// the drawing's order kept. The count is of the drawing alone, so that the picture is the same
// however its drawing is shared out among threads. What the count cannot foresee (the dashes of
// a linetype, the lines a paragraph text wraps into) is bounded as it is drawn: the shapes made
// inside inserts, on every thread, are counted, and past kInsertPrimitives of them the drawing
// fails with error 7. That sum is the drawing's too, so the error is the same on every run.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <unordered_set>
#include <utility>

#include "drawing/block.h"
#include "drawing/entities.h"
#include "drawing/insert.h"

namespace render {

inline constexpr std::uint64_t kInsertPrimitives = 2'000'000;
// Blocks cannot hold themselves, so this only bounds the walk.
inline constexpr int kMaxInsertDepth = 64;

class InsertBudget {
 public:
  // `entities` is a list outside any insert: model space or a layout.
  explicit InsertBudget(const drawing::EntityList& entities,
                        std::uint64_t primitives = kInsertPrimitives);

  // Whether the insert, one of the list's own, is left out.
  bool LeftOut(const drawing::Insert& insert) const { return left_out_.contains(&insert); }

  // Counts shapes made inside inserts; raises error 7 once they pass the budget.
  void Drew(std::size_t shapes) const;

 private:
  // Of one entity placed `depth` inserts deep, and of a block's entities; counts stop just past
  // the budget, beyond which nothing is told apart.
  std::uint64_t PrimitivesOf(const drawing::Entity& entity, int depth);
  std::uint64_t PrimitivesOf(const drawing::Block& block, int depth);
  std::uint64_t Sum(std::uint64_t a, std::uint64_t b) const;

  std::uint64_t primitives_;
  mutable std::atomic<std::uint64_t> drawn_{0};
  std::map<std::pair<const drawing::Block*, int>, std::uint64_t> of_block_;
  std::unordered_set<const drawing::Insert*> left_out_;
};

}  // namespace render
