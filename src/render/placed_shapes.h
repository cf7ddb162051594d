// The scene's shapes readied once for every band of rows the PNG painter paints: each shape's
// rows on the picture and what the bands paint it from (one-pixel lines as chains of picture
// points, texts as glyph stamps, areas as edges sorted for their fill), made on several threads.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "render/area_fill.h"
#include "render/glyph_book.h"
#include "render/glyph_masks.h"
#include "render/parallel_for.h"
#include "render/pen_metrics.h"
#include "render/scene.h"
#include "render/view.h"

namespace render {

// Texts whose capitals are lower than this many pixels are greeked.
constexpr double kGreekedHeight = 4;
// Larger upright texts are painted from glyph masks up to this font size in pixels.
constexpr double kLargestMasked = 128;

// A text as the picture shows it.
struct TextOnPicture {
  Vec2 at;
  Vec2 along;     // the picture's direction of the text's baseline, as long as a drawing unit
  double height;  // of capitals, in pixels
  double size;    // of the font, in pixels
  bool slanted_or_stretched;

  TextOnPicture(const TextShape& text, const View& view)
      : at(view.ToPixel(text.at)),
        along(view.Map().ApplyLinear(text.direction)),
        height(text.height * view.Scale()),
        size(height * kFontSizePerHeight),
        slanted_or_stretched(text.width_factor != 1 || text.oblique != 0) {}

  bool Greeked() const { return height < kGreekedHeight; }
  // The whole font size in pixels the text is painted at from glyph masks: sizes are rounded,
  // so that texts share them. None for a text that is turned, mirrored or very large.
  std::optional<int> MaskedSize() const {
    if (Greeked() || !(along.x > 0) || std::fabs(along.y) > 1e-9 * along.x ||
        size > kLargestMasked || slanted_or_stretched) {
      return std::nullopt;
    }
    return static_cast<int>(std::lround(size));
  }
};

// The picture's transformation flattens the ellipse to a line when its axes map to parallel
// directions.
bool Flattened(Vec2 u, Vec2 v);
// A flattened arc's points, traced one after the other.
PathShape FlattenedArc(const ArcShape& arc);

// Where a text's glyphs start, at the reference size, from the point it is placed at.
double StartOf(const TextShape& text, const GlyphBook::Layout& layout);

// A glyph as a band copies it from its mask, which may not be rasterized yet when the stamp is
// made: where the glyph's origin lies on the picture.
struct Stamp {
  const GlyphMasks::Mask* mask;
  int x;
  int y;  // of the baseline
};

// How the bands paint a shape.
enum class Way : std::uint8_t {
  kNothing,
  kHairlines,  // one-pixel lines along `chain`, on the canvas
  kBar,        // `chain`'s outline filled, through cairo
  kStamps,     // the glyphs' masks, on the canvas
  kArea,       // `fill` painted, on the canvas
  kCairo,      // the shape itself through cairo; a text with its layout
};

// A shape, the rows of the picture it may touch and what every band it touches paints it
// from: made once for all of them.
struct Placed {
  const Shape* shape = nullptr;
  double top = 0;
  double bottom = 0;
  Way way = Way::kCairo;
  std::vector<Vec2> chain;  // in picture coordinates
  std::vector<Stamp> stamps;
  const GlyphBook::Layout* layout = nullptr;  // of a text
  AreaFill fill;                              // of an area
  const Bounds* clip = nullptr;               // of its group, whose shapes go through cairo
};

// Shapes are readied and shared out among the bands in stretches of this many, on several
// threads.
constexpr std::size_t kShapesPerStretch = 2048;

// How many stretches `count` shapes make.
constexpr std::size_t StretchesOf(std::size_t count) {
  return (count + kShapesPerStretch - 1) / kShapesPerStretch;
}

// The scene's shapes as the bands paint them. A large scene has many: their memory is first
// touched, and what they hold freed, on several threads, a stretch on each.
class PlacedShapes {
 public:
  explicit PlacedShapes(std::size_t count)
      : shapes_(std::allocator<Placed>().allocate(count)),
        count_(count),
        made_(StretchesOf(count), false) {}
  ~PlacedShapes() {
    const auto unmake = [&](std::size_t stretch) {
      if (!made_[stretch]) return;
      std::destroy(begin() + Start(stretch), begin() + Start(stretch + 1));
      made_[stretch] = false;
    };
    try {
      ParallelFor(made_.size(), WorkerThreads(), unmake);
    } catch (...) {
      // Without memory to share the work out, it is all done here.
    }
    for (std::size_t stretch = 0; stretch < made_.size(); ++stretch)
      unmake(stretch);
    std::allocator<Placed>().deallocate(shapes_, count_);
  }
  PlacedShapes(const PlacedShapes&) = delete;
  PlacedShapes& operator=(const PlacedShapes&) = delete;

  std::size_t Stretches() const { return made_.size(); }
  // Of the stretch's shapes, and of the one after the last.
  std::size_t Start(std::size_t stretch) const {
    return std::min(count_, stretch * kShapesPerStretch);
  }
  // Before any of the stretch's shapes is used.
  void Make(std::size_t stretch) {
    for (std::size_t i = Start(stretch); i < Start(stretch + 1); ++i)
      std::construct_at(shapes_ + i);
    made_[stretch] = true;
  }

  std::size_t size() const { return count_; }
  Placed& operator[](std::size_t i) { return shapes_[i]; }
  const Placed& operator[](std::size_t i) const { return shapes_[i]; }
  Placed* begin() const { return shapes_; }
  Placed* end() const { return shapes_ + count_; }

 private:
  Placed* shapes_;
  std::size_t count_;
  std::vector<char> made_;  // of each stretch; not bits, which threads could not set apart
};

// The scene's shapes in its order, each readied for the bands on several threads. The glyph
// book is made meanwhile, then the masks of the glyphs that texts are painted from.
void PlaceShapes(const Scene& scene, const View& view, std::optional<GlyphBook>& glyphs,
                 GlyphMasks& masks, std::optional<PlacedShapes>& shapes);

}  // namespace render
