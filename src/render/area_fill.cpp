#include "render/area_fill.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace render {
namespace {

constexpr int kSamplesPerRow = 4;
// Spans are counted in steps of 1/kSteps pixel.
constexpr std::int32_t kSteps = 256;
// A crossing's key: its path above its position, which (kMaxSide + 2) * kSteps bounds.
constexpr int kPathShift = 22;
static_assert((kMaxSide + 2) * kSteps < (1 << kPathShift));

// Below this many crossings a sample's are sorted by comparison, above it by their digits.
constexpr std::size_t kRadixFrom = 512;
constexpr int kDigitBits = 11;

// Sorts keys below 2^bits in passes of kDigitBits bits, least significant first: a
// self-crossing path crosses a sample thousands of times, which this sorts in a few passes
// over them rather than in their logarithm's.
void RadixSort(std::vector<std::uint64_t>& keys, std::vector<std::uint64_t>& spare, int bits) {
  constexpr std::size_t kDigits = std::size_t{1} << kDigitBits;
  spare.resize(keys.size());
  for (int shift = 0; shift < bits; shift += kDigitBits) {
    std::size_t starts[kDigits + 1] = {};
    for (const std::uint64_t key : keys)
      ++starts[((key >> shift) & (kDigits - 1)) + 1];
    for (std::size_t d = 1; d <= kDigits; ++d)
      starts[d] += starts[d - 1];
    for (const std::uint64_t key : keys)
      spare[starts[(key >> shift) & (kDigits - 1)]++] = key;
    keys.swap(spare);
  }
}

bool Finite(Vec2 p) {
  return std::isfinite(p.x) && std::isfinite(p.y);
}

bool Inside(int combine, bool so_far, bool path) {
  switch (combine) {
    case 1:
      return so_far && !path;
    case 2:
      return so_far && path;
    default:
      return so_far || path;
  }
}

}  // namespace

// The shares of one row of the area's columns, gathered sample by sample. Edges are taken up
// as the samples reach their tops and dropped once the samples pass their bottoms.
class AreaFill::Rows {
 public:
  Rows(const AreaFill& fill, int first_column, int columns)
      : fill_(fill),
        first_column_(first_column),
        columns_(columns),
        cover_(static_cast<std::size_t>(columns) + 1),
        run_(static_cast<std::size_t>(columns) + 1),
        marks_((static_cast<std::size_t>(columns) + 64) / 64),
        low_word_(marks_.size()) {}

  // Adds what is inside at height y of the picture; samples come in increasing y.
  void Sample(double y) {
    Cross(y);
    if (crossings_.empty()) return;
    if (crossings_.size() < kRadixFrom) {
      std::sort(crossings_.begin(), crossings_.end());
    } else {
      RadixSort(crossings_, spare_, fill_.key_bits_);
    }
    Combine();
    for (const Span& span : so_far_)
      Cover(span);
  }

  // Paints the row's pixels by the samples' coverage of each, and starts the next row clear.
  // Coverage changes only at the columns where spans end, which are marked: each of those is
  // painted by its share, and each stretch between them as a whole, in one run when it is
  // covered whole.
  void PaintRow(Canvas& canvas, int row, const Rgb& color) {
    std::int32_t full = 0;
    std::size_t after = 0;  // the column after the last one marked
    for (std::size_t word = low_word_; word < end_word_; ++word) {
      for (std::uint64_t marks = marks_[word]; marks != 0; marks &= marks - 1) {
        const std::size_t c = word * 64 + static_cast<std::size_t>(std::countr_zero(marks));
        Paint(canvas, Column(after), static_cast<int>(c - after), row, full, color);
        full += run_[c];
        Paint(canvas, Column(c), 1, row, full + cover_[c], color);
        cover_[c] = run_[c] = 0;
        after = c + 1;
      }
      marks_[word] = 0;
    }
    low_word_ = marks_.size();
    end_word_ = 0;
  }

 private:
  // The crossings of the edges at y, each its path above its position.
  void Cross(double y) {
    const std::vector<Edge>& edges = fill_.edges_;
    while (next_ < edges.size() && edges[next_].top <= y)
      active_.push_back(static_cast<std::uint32_t>(next_++));
    crossings_.clear();
    std::size_t kept = 0;
    for (const std::uint32_t index : active_) {
      const Edge& edge = edges[index];
      if (edge.bottom <= y) continue;
      active_[kept++] = index;
      crossings_.push_back(std::uint64_t{edge.path} << kPathShift |
                           Position(edge.x + (y - edge.top) * edge.slope));
    }
    active_.resize(kept);
  }

  // Steps from one pixel left of the area's first column, within a pixel beyond its last.
  std::uint32_t Position(double x) const {
    const double steps = (x - first_column_ + 1) * kSteps;
    const double limit = (columns_ + 2.0) * kSteps;
    return static_cast<std::uint32_t>(!(steps > 0) ? 0 : steps < limit ? steps : limit);
  }

  // Each path's inside under the even-odd rule, between its first crossing and its second,
  // its third and its fourth, and so on, combined with the paths' before it.
  void Combine() {
    so_far_.clear();
    std::size_t at = 0;
    const auto paths = static_cast<std::uint32_t>(fill_.combines_.size());
    for (std::uint32_t path = 0; path < paths; ++path) {
      // Unless a path intersects, only the paths that cross the sample change what is inside.
      if (!fill_.intersects_) {
        if (at == crossings_.size()) break;
        path = static_cast<std::uint32_t>(crossings_[at] >> kPathShift);
      }
      path_.clear();
      for (bool enters = true; at < crossings_.size() && crossings_[at] >> kPathShift == path;
           ++at, enters = !enters) {
        const auto position =
            static_cast<std::int32_t>(crossings_[at] & ((std::uint64_t{1} << kPathShift) - 1));
        if (enters) {
          path_.push_back({position, position});
        } else {
          path_.back().to = position;
        }
      }
      // The first union needs no merge.
      if (so_far_.empty() && fill_.combines_[path] == 0) {
        so_far_.swap(path_);
      } else {
        Merge(fill_.combines_[path]);
      }
    }
  }

  // so_far_ combined with path_, walking the boundaries of both in order.
  void Merge(int combine) {
    combined_.clear();
    const auto boundary = [](const std::vector<Span>& spans, std::size_t k) {
      if (k >= 2 * spans.size()) return std::numeric_limits<std::int32_t>::max();
      return k % 2 ? spans[k / 2].to : spans[k / 2].from;
    };
    std::size_t i = 0, j = 0;
    bool in_so_far = false, in_path = false, inside = false;
    std::int32_t start = 0;
    while (i < 2 * so_far_.size() || j < 2 * path_.size()) {
      const std::int32_t a = boundary(so_far_, i), b = boundary(path_, j);
      const std::int32_t x = std::min(a, b);
      if (a == x) in_so_far = (++i, !in_so_far);
      if (b == x) in_path = (++j, !in_path);
      const bool now = Inside(combine, in_so_far, in_path);
      if (now == inside) continue;
      if (now) {
        start = x;
      } else {
        combined_.push_back({start, x});
      }
      inside = now;
    }
    so_far_.swap(combined_);
  }

  // A pixel wholly inside the span gains a sample's whole share, one at either end the part
  // of it that the span covers: the whole ones are counted where they begin and end.
  void Cover(const Span& span) {
    const std::int32_t limit = columns_ * kSteps;
    const std::int32_t from = std::clamp(span.from - kSteps, 0, limit);
    const std::int32_t to = std::clamp(span.to - kSteps, 0, limit);
    if (from >= to) return;
    const auto first = static_cast<std::size_t>(from / kSteps);
    const auto last = static_cast<std::size_t>(to / kSteps);
    if (first == last) {
      cover_[first] += to - from;
    } else {
      cover_[first] += kSteps - from % kSteps;
      run_[first + 1] += kSteps;
      run_[last] -= kSteps;
      cover_[last] += to % kSteps;
    }
    Mark(first);
    Mark(first + 1);
    Mark(last);
  }

  int Column(std::size_t c) const { return first_column_ + static_cast<int>(c); }

  void Mark(std::size_t c) {
    const std::size_t word = c / 64;
    marks_[word] |= std::uint64_t{1} << (c % 64);
    low_word_ = std::min(low_word_, word);
    end_word_ = std::max(end_word_, word + 1);
  }

  // `count` pixels from column x that the samples cover `covered` steps of, each.
  static void Paint(Canvas& canvas, int x, int count, int row, std::int32_t covered,
                    const Rgb& color) {
    constexpr std::int32_t kWhole = kSamplesPerRow * kSteps;
    if (count <= 0 || covered <= 0) return;
    if (covered >= kWhole) return canvas.Run(x, row, count, color);
    const auto share = static_cast<std::uint32_t>((covered * 255 + kWhole / 2) / kWhole);
    for (int i = 0; i < count; ++i)
      canvas.Share(x + i, row, share, color);
  }

  const AreaFill& fill_;
  int first_column_;
  int columns_;
  std::size_t next_ = 0;  // the first edge the samples have not reached
  std::vector<std::uint32_t> active_;
  std::vector<std::uint64_t> crossings_;
  std::vector<std::uint64_t> spare_;
  std::vector<Span> path_;
  std::vector<Span> so_far_;
  std::vector<Span> combined_;
  std::vector<std::int32_t> cover_;   // parts of pixels, in steps
  std::vector<std::int32_t> run_;     // changes in the count of whole pixels, in steps
  std::vector<std::uint64_t> marks_;  // a bit for each column where the coverage may change
  std::size_t low_word_;              // the words of marks_ that hold one
  std::size_t end_word_ = 0;
};

AreaFill::AreaFill(const AreaShape& area, const View& view) {
  Bounds box;
  for (std::size_t path = 0; path < area.paths.size(); ++path) {
    const std::vector<Vec2>& points = area.paths[path];
    combines_.push_back(std::clamp(area.combines[path], 0, 2));
    intersects_ = intersects_ || combines_.back() == 2;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const Vec2 from = view.ToPixel(points[i]);
      const Vec2 to = view.ToPixel(points[(i + 1) % points.size()]);
      if (!Finite(from) || !Finite(to)) {
        edges_.clear();
        return;
      }
      box.Add(from);
      // A level edge crosses no sample.
      if (from.y == to.y) continue;
      const Vec2 upper = from.y < to.y ? from : to;
      const Vec2 lower = from.y < to.y ? to : from;
      edges_.push_back({upper.y, lower.y, upper.x, (lower.x - upper.x) / (lower.y - upper.y),
                        static_cast<std::uint32_t>(path)});
    }
  }
  std::sort(edges_.begin(), edges_.end(),
            [](const Edge& a, const Edge& b) { return a.top < b.top; });
  key_bits_ = kPathShift +
              static_cast<int>(std::bit_width(std::max<std::size_t>(area.paths.size(), 1) - 1));
  box_ = box;
}

void AreaFill::Paint(Canvas& canvas, const Rgb& color) const {
  if (edges_.empty()) return;
  // Within the picture before anything is counted in whole pixels.
  const auto within = [](double value, int low, int high) {
    return static_cast<int>(std::clamp(value, static_cast<double>(low), static_cast<double>(high)));
  };
  const int first_column = within(std::floor(box_.min_x), canvas.Left(), canvas.Width());
  const int end_column = within(std::floor(box_.max_x) + 1, 0, canvas.Width());
  const int first_row = within(std::floor(box_.min_y), canvas.Top(), canvas.Bottom());
  const int end_row = within(std::ceil(box_.max_y), canvas.Top(), canvas.Bottom());
  if (first_column >= end_column || first_row >= end_row) return;
  Rows rows(*this, first_column, end_column - first_column);
  for (int row = first_row; row < end_row; ++row) {
    for (int k = 0; k < kSamplesPerRow; ++k)
      rows.Sample(row + (k + 0.5) / kSamplesPerRow);
    rows.PaintRow(canvas, row, color);
  }
}

}  // namespace render
