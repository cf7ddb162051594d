#include "render/bands.h"

#include <algorithm>
#include <cmath>

namespace render {
namespace {

// The row a picture coordinate falls in, from `first` to `last`: beyond either end, that end;
// NaN, as a shape without extents has, `first`.
int RowWithin(double y, int first, int last) {
  if (!(y > first)) return first;
  if (!(y < last)) return last;
  return static_cast<int>(y);
}

// What a shape costs a band for each of its rows, in the work of a line's: an area's samples
// look at each of its edges that crosses them.
double CostOf(const Placed& placed) {
  return placed.way == Way::kArea ? static_cast<double>(placed.fill.Edges()) : 1;
}

}  // namespace

int BandsFor(const PlacedShapes& shapes, int height) {
  constexpr double kShapesPerBand = 4096;
  const unsigned threads = WorkerThreads();
  double cost = 0;
  for (const Placed& placed : shapes)
    cost += CostOf(placed);
  const auto wanted =
      std::min<std::size_t>(static_cast<std::size_t>(cost / kShapesPerBand) + 1, threads);
  return static_cast<int>(std::min<std::size_t>(wanted, static_cast<std::size_t>(height / 16 + 1)));
}

std::vector<int> BandEdges(const PlacedShapes& shapes, int height, int bands) {
  constexpr double kSetUpRows = 20;
  std::vector<double> change(static_cast<std::size_t>(height) + 1, 0);
  std::vector<double> set_up(static_cast<std::size_t>(height), 0);
  for (const Placed& placed : shapes) {
    const int top = RowWithin(placed.top, 0, height - 1);
    const int bottom = RowWithin(std::ceil(placed.bottom), top + 1, height);
    const double cost = CostOf(placed);
    change[top] += cost;
    change[bottom] -= cost;
    set_up[(top + bottom) / 2] += kSetUpRows;
  }
  std::vector<double> work(static_cast<std::size_t>(height));
  double covering = 0;
  double total = 0;
  for (int row = 0; row < height; ++row) {
    covering += change[row];
    work[row] = covering + set_up[row] + 1;
    total += work[row];
  }
  std::vector<int> edges{0};
  double done = 0;
  for (int row = 0; row < height && static_cast<int>(edges.size()) < bands; ++row) {
    done += work[row];
    if (done >= total * static_cast<double>(edges.size()) / bands) edges.push_back(row + 1);
  }
  edges.push_back(height);
  return edges;
}

SharedOut ShareOut(const PlacedShapes& shapes, const std::vector<int>& edges) {
  const int bands = static_cast<int>(edges.size()) - 1;
  const int height = edges.back();
  std::vector<int> band_of_row(static_cast<std::size_t>(height));
  for (int band = 0; band < bands; ++band)
    std::fill(band_of_row.begin() + edges[band], band_of_row.begin() + edges[band + 1], band);
  // The band of the row a coordinate falls in, or of the nearest row.
  const auto band_at = [&](double y) {
    if (!(y > 0)) return 0;
    if (!(y < height)) return bands - 1;
    return band_of_row[static_cast<std::size_t>(y)];
  };
  SharedOut shared{std::vector<std::vector<std::vector<Piece>>>(shapes.Stretches()),
                   std::vector<Brush>(shapes.size())};
  // Each stretch writes only its own lists and its own shapes' brushes, all sized beforehand, so
  // no lock is needed.
  ParallelFor(shapes.Stretches(), WorkerThreads(), [&](std::size_t stretch) {
    std::vector<std::vector<Piece>>& lists = shared.stretches[stretch];
    lists.resize(static_cast<std::size_t>(bands));
    for (std::size_t i = shapes.Start(stretch); i < shapes.Start(stretch + 1); ++i) {
      const Placed& placed = shapes[i];
      const auto index = static_cast<std::uint32_t>(i);
      // The brush points into the shape's chain: the shapes must outlive the result.
      shared.brushes[i] = {placed.chain.data(), static_cast<std::uint32_t>(placed.chain.size()),
                           placed.way, placed.shape->pen.color};
      if (placed.way == Way::kNothing) continue;
      if (placed.way == Way::kHairlines) {
        const std::vector<Vec2>& chain = placed.chain;
        // A single point makes one segment, from the point to itself.
        const std::size_t segments = std::max<std::size_t>(chain.size(), 2) - 1;
        for (std::size_t s = 0; s < segments; ++s) {
          const Vec2 from = chain[s], to = chain[std::min(s + 1, chain.size() - 1)];
          const double low = std::min(from.y, to.y) - 3, high = std::max(from.y, to.y) + 3;
          // What is not a number, or lies wholly above or below the picture, paints nothing.
          if (!(low <= high) || high < 0 || low > height) continue;
          const auto segment = static_cast<std::uint32_t>(s);
          for (int band = band_at(low); band <= band_at(high); ++band) {
            std::vector<Piece>& list = lists[static_cast<std::size_t>(band)];
            // Consecutive segments extend one piece: 0, 1 and 2 become {index, 0, 3}. A gap starts
            // another.
            if (!list.empty() && list.back().placed == index && list.back().end == segment) {
              ++list.back().end;
            } else {
              list.push_back({index, segment, segment + 1});
            }
          }
        }
        continue;
      }
      // Without rows (not a number) a shape goes to every band.
      const bool rows = placed.top <= placed.bottom;
      const int first = rows ? band_at(placed.top - 1) : 0;
      const int last = rows ? band_at(placed.bottom + 1) : bands - 1;
      for (int band = first; band <= last; ++band) {
        // Drops bands reached only through the extra row. With edges 0, 10, 20, a top of 10 keeps
        // both bands, 10.5 only the second. NaN compares false and drops none.
        if (placed.bottom < edges[band] || placed.top > edges[band + 1]) continue;
        lists[static_cast<std::size_t>(band)].push_back({index, 0, 0});
      }
    }
  });
  return shared;
}

}  // namespace render
