// A hatch (qnPolyhatch): a pattern filling the area that its boundary paths enclose. Each path
// is a closed polyline with a combine value that says how its area joins the others: 0 union,
// 1 subtract, 2 intersect.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "drawing/entities.h"
#include "drawing/entity.h"

namespace drawing {

class Polyhatch final : public Entity {
 public:
  explicit Polyhatch(const EntityDefaults& defaults);
  static const automation::DispatchClass& Klass();

  std::size_t PathCount() const { return paths_.Count(); }
  Polyline& Path(std::size_t index) const { return static_cast<Polyline&>(paths_.At(index)); }
  double PathCombine(std::size_t index) const { return combines_[index]; }
  // Adds a closed path with these vertices (x, y, z each); raises 5 for a combine value other
  // than 0, 1 or 2.
  Polyline& AddPath(double combine, std::vector<double> vertices);
  // The combine values of the paths, in path order.
  std::vector<double> CombineList() const { return combines_; }
  // Sets the combine values of the paths that exist, in order; values beyond the last path
  // are checked and ignored. Raises 5, changing nothing, when a value is no combine value.
  void SetCombineList(std::span<const double> values);
  EntityList& Paths() { return paths_; }

  std::u16string pattern_name = u"SOLID";
  double pattern_scale = 1;
  double pattern_angle = 0;

 private:
  EntityList paths_;
  std::vector<double> combines_;
};

}  // namespace drawing
