/*
 * Finds a linetype's repeat of dashes, gaps and dots, and cuts a chain of points into the pieces
 * it draws. The drawing's own table is asked before the built-in names. Dasher carries the current
 * element and what is left of it from segment to segment, so the pattern runs on around corners,
 * and a dash that turns one keeps it as a point.
 */
#include "render/dash_pattern.h"

#include <array>
#include <cmath>
#include <cstddef>

#include "automation/unicode.h"

namespace render {
namespace {

struct Linetype {
  std::u16string_view name;
  std::span<const double> dashes;
};

// At their usual size; "2" halves them and "X2" doubles them.
constexpr double kDashed[] = {0.5, -0.25};
constexpr double kHidden[] = {0.25, -0.125};
constexpr double kCenter[] = {1.25, -0.25, 0.25, -0.25};
constexpr double kDashDot[] = {0.5, -0.25, 0, -0.25};
constexpr double kDot[] = {0, -0.25};
constexpr double kPhantom[] = {1.25, -0.25, 0.25, -0.25, 0.25, -0.25};
constexpr double kDivide[] = {0.5, -0.25, 0, -0.25, 0, -0.25};
constexpr double kBorder[] = {0.5, -0.25, 0.5, -0.25, 0, -0.25};

constexpr Linetype kLinetypes[] = {
    {u"DASHED", kDashed}, {u"HIDDEN", kHidden},   {u"CENTER", kCenter}, {u"DASHDOT", kDashDot},
    {u"DOT", kDot},       {u"PHANTOM", kPhantom}, {u"DIVIDE", kDivide}, {u"BORDER", kBorder},
};

// Each pattern at the three sizes, made once.
struct Sized {
  std::u16string name;
  std::vector<double> dashes;
};

std::vector<Sized> AllSizes() {
  std::vector<Sized> all;
  for (const Linetype& type : kLinetypes) {
    for (const auto& [suffix, factor] :
         {std::pair<std::u16string_view, double>{u"", 1}, {u"2", 0.5}, {u"X2", 2}}) {
      // DASHED with "X2" becomes DASHEDX2 with {1, -0.5}; a dot's 0 stays 0 at each size.
      Sized sized{std::u16string(type.name) + std::u16string(suffix), {}};
      for (const double element : type.dashes)
        sized.dashes.push_back(element * factor);
      all.push_back(std::move(sized));
    }
  }
  return all;
}

// Walks a chain, cutting it where the pattern's elements end.
class Dasher {
 public:
  Dasher(std::span<const double> pattern, double scale, std::size_t most)
      : pattern_(pattern), scale_(scale), most_(most) {}

  std::optional<DashedPieces> Run(std::span<const Vec2> chain) {
    if (chain.empty()) return DashedPieces{};
    Begin(chain.front());
    for (std::size_t i = 1; i < chain.size(); ++i) {
      if (!Segment(chain[i - 1], chain[i])) return std::nullopt;
    }
    // The chain may end within a dash, which is kept as far as it got.
    if (on_ && run_.size() >= 2) pieces_.dashes.push_back(std::move(run_));
    return std::move(pieces_);
  }

 private:
  void Begin(Vec2 at) {
    element_ = 0;
    Enter(at);
  }

  // Starts the current element at `at`; a dot is drawn there and passed at once.
  void Enter(Vec2 at) {
    const double element = pattern_[element_];
    // Passing dots by recursion ends only because Dashed turns away patterns without a dash or
    // gap.
    if (element == 0) {
      pieces_.dots.push_back(at);
      ++count_;
      element_ = (element_ + 1) % pattern_.size();
      return Enter(at);
    }
    on_ = element > 0;
    left_ = std::fabs(element) * scale_;
    run_.clear();
    if (on_) run_.push_back(at);
  }

  bool Segment(Vec2 from, Vec2 to) {
    const double length = Length(to - from);
    double done = 0;
    // An element that ends exactly at `to` is left with 0 to go and closed by the next segment or
    // by Run. A segment of no length never enters the loop, so nothing is divided by zero. DASHED
    // at scale 1 cuts a first segment of length 1 at 0.5 and 0.75, leaving a dash with 0.25 to go.
    while (length - done > left_) {
      done += left_;
      const Vec2 at = from + (done / length) * (to - from);
      if (on_) {
        run_.push_back(at);
        pieces_.dashes.push_back(std::move(run_));
        ++count_;
      }
      // Dots and finished dashes count, gaps do not; stopping here bounds the work on a long
      // chain.
      if (count_ > most_) return false;
      element_ = (element_ + 1) % pattern_.size();
      Enter(at);
    }
    left_ -= length - done;
    if (on_) run_.push_back(to);
    return true;
  }

  std::span<const double> pattern_;
  double scale_;
  std::size_t most_;
  DashedPieces pieces_;
  std::vector<Vec2> run_;
  std::size_t element_ = 0;
  double left_ = 0;
  bool on_ = true;
  std::size_t count_ = 0;
};

}  // namespace

std::span<const double> StandardDashes(std::u16string_view linetype) {
  // Static because the spans returned point into it.
  static const std::vector<Sized> kAll = AllSizes();
  for (const Sized& sized : kAll) {
    if (automation::EqualsIgnoreCase(sized.name, linetype)) return sized.dashes;
  }
  return {};
}

std::span<const double> DashesOf(const drawing::LinetypeTable& linetypes,
                                 std::u16string_view linetype) {
  if (const drawing::Linetype* own = linetypes.Find(linetype)) return own->dashes;
  return StandardDashes(linetype);
}

std::optional<DashedPieces> Dashed(std::span<const Vec2> chain, std::span<const double> pattern,
                                   double scale, std::size_t most) {
  double period = 0;
  for (const double element : pattern)
    period += std::fabs(element);
  // Negated so that NaN fails too. An empty pattern, or one of dots alone, has period 0 and stops
  // here, before Dasher would index it.
  if (!(period * scale > 0) || !std::isfinite(period * scale)) return std::nullopt;
  return Dasher(pattern, scale, most).Run(chain);
}

}  // namespace render
