#include "render/png_output.h"

#include <cairo.h>
#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "automation/error.h"
#include "automation/unicode.h"
#include "render/canvas.h"
#include "render/glyph_book.h"
#include "render/glyph_masks.h"
#include "render/parallel_for.h"
#include "render/pen_metrics.h"
#include "render/png_writer.h"

namespace render {
namespace {

struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
  void operator()(cairo_t* context) const { cairo_destroy(context); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

[[noreturn]] void RaiseCairo(cairo_status_t status, const char* what) {
  RaisePicture(status == CAIRO_STATUS_NO_MEMORY ? automation::errnum::kOutOfMemory
                                                : automation::errnum::kAutomationError,
               std::string(what) + " (" + cairo_status_to_string(status) + ")");
}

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

  TextOnPicture(const TextShape& text, const View& view)
      : at(view.ToPixel(text.at)),
        along(view.Map().ApplyLinear(text.direction)),
        height(text.height * view.Scale()),
        size(height * kFontSizePerHeight) {}

  bool Greeked() const { return height < kGreekedHeight; }
  // The whole font size in pixels the text is painted at from glyph masks: sizes are rounded,
  // so that texts share them. None for a text that is turned, mirrored or very large.
  std::optional<int> MaskedSize() const {
    if (Greeked() || !(along.x > 0) || std::fabs(along.y) > 1e-9 * along.x ||
        size > kLargestMasked) {
      return std::nullopt;
    }
    return static_cast<int>(std::lround(size));
  }
};

// Areas are combined in picture coordinates counted in steps of 1/kRegionScale pixel.
constexpr double kRegionScale = 256;

// The area's paths combined in their order, each under the nonzero rule: the outlines of what
// is to be painted, which no longer overlap. Nothing for points too far off the picture to be
// counted in steps.
ClipperLib::Paths Region(const AreaShape& area, const View& view) {
  constexpr double kFarthest = 1e12;  // within the clipper's range, in steps
  static constexpr ClipperLib::ClipType kOperations[] = {
      ClipperLib::ctUnion, ClipperLib::ctDifference, ClipperLib::ctIntersection};
  ClipperLib::Paths region;
  for (std::size_t i = 0; i < area.paths.size(); ++i) {
    ClipperLib::Path path;
    path.reserve(area.paths[i].size());
    for (const Vec2 point : area.paths[i]) {
      const Vec2 at = kRegionScale * view.ToPixel(point);
      if (!(std::fabs(at.x) < kFarthest && std::fabs(at.y) < kFarthest)) return {};
      path.emplace_back(std::llround(at.x), std::llround(at.y));
    }
    ClipperLib::Clipper clipper;
    clipper.AddPaths(region, ClipperLib::ptSubject, true);
    clipper.AddPath(path, ClipperLib::ptClip, true);
    clipper.Execute(kOperations[std::clamp(area.combines[i], 0, 2)], region, ClipperLib::pftNonZero,
                    ClipperLib::pftNonZero);
  }
  return region;
}

bool IsHairline(const Pen& pen, const View& view) {
  return StrokePixels(pen, view) <= 1;
}

// The picture's transformation flattens the ellipse to a line when its axes map to parallel
// directions.
bool Flattened(Vec2 u, Vec2 v) {
  return std::fabs(u.x * v.y - u.y * v.x) < 1e-12;
}

// A flattened arc's points, traced one after the other.
PathShape FlattenedArc(const ArcShape& arc) {
  std::vector<Vec2> points;
  for (int i = 0; i <= 64; ++i) {
    const double t = arc.start + (arc.end - arc.start) * i / 64;
    points.push_back(arc.center + std::cos(t) * arc.u + std::sin(t) * arc.v);
  }
  return PathShape{std::move(points)};
}

// The points in picture coordinates, back to the first when the path is closed.
std::vector<Vec2> PixelChain(const std::vector<Vec2>& points, bool closed, const View& view) {
  std::vector<Vec2> pixels;
  pixels.reserve(points.size() + 1);
  for (const Vec2 point : points)
    pixels.push_back(view.ToPixel(point));
  if (closed && !pixels.empty()) pixels.push_back(pixels.front());
  return pixels;
}

// The arc in picture coordinates (center and axes there) as a chain of chords, none further
// than a tenth of a pixel from the curve.
std::vector<Vec2> ArcChords(const ArcShape& arc, Vec2 center, Vec2 u, Vec2 v) {
  constexpr double kTolerance = 0.1;
  constexpr int kMaxChords = 1 << 14;
  const double radius = AxesOf(u, v).rx;
  const double sweep = arc.Full() ? 2 * std::numbers::pi : arc.end - arc.start;
  const double step =
      radius > kTolerance ? 2 * std::acos(1 - kTolerance / radius) : std::numbers::pi / 2;
  const int chords = std::clamp(static_cast<int>(std::ceil(sweep / step)), 4, kMaxChords);
  // Each point is the one before turned by a chord's angle, which needs no sine or cosine
  // of its own; the last is the arc's end itself.
  const Vec2 turn = Direction(sweep / chords);
  Vec2 angle = Direction(arc.start);
  std::vector<Vec2> pixels;
  pixels.reserve(static_cast<std::size_t>(chords) + 1);
  for (int i = 0; i < chords; ++i) {
    pixels.push_back(center + angle.x * u + angle.y * v);
    angle = {angle.x * turn.x - angle.y * turn.y, angle.x * turn.y + angle.y * turn.x};
  }
  pixels.push_back(center + std::cos(arc.start + sweep) * u + std::sin(arc.start + sweep) * v);
  return pixels;
}

// Where a text's glyphs start, at the reference size, from the point it is placed at.
double StartOf(const TextShape& text, const GlyphBook::Layout& layout) {
  if (text.anchor == Anchor::kMiddle) return -layout.advance / 2;
  if (text.anchor == Anchor::kEnd) return -layout.advance;
  return 0;
}

// A text too small to read, drawn as CAD viewers draw one: a bar along it, `from` to `to`
// pixels from where it is placed, over the middle half of its capitals' height; the bar's
// corners, or a line's two ends along the middle when the capitals are at most two pixels
// high. Nothing for a text without a direction.
std::vector<Vec2> GreekedOutline(Vec2 at, Vec2 along, double from, double to, double height) {
  const double length = Length(along);
  if (!(length > 0)) return {};
  const Vec2 unit = (1 / length) * along;
  // Upwards on the picture, whose rows grow downwards, as the text's glyphs stand.
  const Vec2 up{unit.y, -unit.x};
  if (height <= 2) {
    const Vec2 middle = at + (height / 2) * up;
    return {middle + from * unit, middle + to * unit};
  }
  const Vec2 low = at + (height / 4) * up;
  const Vec2 high = at + (3 * height / 4) * up;
  return {low + from * unit, low + to * unit, high + to * unit, high + from * unit};
}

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
  kArea,       // `region` filled, through cairo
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
  ClipperLib::Paths region;                   // of an area
};

// The masks it wants must have been noted.
void ReadyText(Placed& placed, const TextShape& text, const GlyphBook::Layout& layout,
               const View& view, const GlyphMasks& masks) {
  placed.layout = &layout;
  if (layout.glyphs.empty()) {
    placed.way = Way::kNothing;
    return;
  }
  const TextOnPicture shown(text, view);
  const double start = StartOf(text, layout);
  const double pixels_per_unit = shown.size / GlyphBook::kReferenceSize;
  if (shown.Greeked()) {
    placed.chain = GreekedOutline(shown.at, shown.along, start * pixels_per_unit,
                                  (start + layout.advance) * pixels_per_unit, shown.height);
    placed.way = placed.chain.empty()       ? Way::kNothing
                 : placed.chain.size() == 2 ? Way::kHairlines
                                            : Way::kBar;
    return;
  }
  const std::optional<int> pixels = shown.MaskedSize();
  if (!pixels) return;
  const int baseline = static_cast<int>(std::lround(shown.at.y));
  placed.stamps.reserve(layout.glyphs.size());
  for (const GlyphBook::Glyph& glyph : layout.glyphs) {
    const GlyphMasks::Mask& mask = masks.Of(glyph.outline, *pixels);
    const auto origin =
        static_cast<int>(std::lround(shown.at.x + (start + glyph.x) * pixels_per_unit));
    placed.stamps.push_back({&mask, origin, baseline});
  }
  placed.way = Way::kStamps;
}

// The rows of the picture the shape may touch.
void Measure(Placed& placed, const View& view) {
  const Shape& shape = *placed.shape;
  const Bounds& extents = shape.extents;
  // Pens, arrow ends and the estimate of a text's width all reach a little beyond.
  double reach = StrokePixels(shape.pen, view) + 2;
  if (const auto* text = std::get_if<TextShape>(&shape.geometry)) {
    reach += 2 * text->height * view.Scale();
  }
  placed.top = view.ToPixel({0, extents.max_y}).y - reach;
  placed.bottom = view.ToPixel({0, extents.min_y}).y + reach;
}

// What the bands paint a shape other than a text from: one-pixel lines as chains of points in
// picture coordinates, an area from its outlines.
void Ready(Placed& placed, const View& view) {
  const Shape& shape = *placed.shape;
  const bool hairline = IsHairline(shape.pen, view);
  if (const auto* path = std::get_if<PathShape>(&shape.geometry)) {
    if (path->points.empty()) {
      placed.way = Way::kNothing;
    } else if (!path->filled && hairline) {
      placed.chain = PixelChain(path->points, path->closed, view);
      placed.way = Way::kHairlines;
    }
  } else if (const auto* arc = std::get_if<ArcShape>(&shape.geometry)) {
    if (!hairline) return;
    const Vec2 u = view.Map().ApplyLinear(arc->u);
    const Vec2 v = view.Map().ApplyLinear(arc->v);
    placed.chain = Flattened(u, v) ? PixelChain(FlattenedArc(*arc).points, false, view)
                                   : ArcChords(*arc, view.ToPixel(arc->center), u, v);
    placed.way = Way::kHairlines;
  } else if (const auto* area = std::get_if<AreaShape>(&shape.geometry)) {
    placed.region = Region(*area, view);
    placed.way = placed.region.empty() ? Way::kNothing : Way::kArea;
  }
}

// Shapes are readied and shared out among the bands in stretches of this many, on several
// threads.
constexpr std::size_t kShapesPerStretch = 2048;

// The scene's shapes as the bands paint them. A large scene has many: their memory is first
// touched, and what they hold freed, on several threads, a stretch on each.
class PlacedShapes {
 public:
  explicit PlacedShapes(std::size_t count)
      : shapes_(std::allocator<Placed>().allocate(count)),
        count_(count),
        made_((count + kShapesPerStretch - 1) / kShapesPerStretch, false) {}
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

// What a band paints of a shape: all of it or, of a chain, the segments from `first` to `end`
// (exclusive), the one that starts at each point.
struct Piece {
  std::uint32_t placed;  // its index
  std::uint32_t first;
  std::uint32_t end;
};

// What a band looks at first of each shape it paints pieces of, kept apart from the rest, which
// is far larger: how it is painted and, of a one-pixel line, its color and points.
struct Brush {
  const Vec2* chain = nullptr;
  std::uint32_t points = 0;
  Way way = Way::kNothing;
  Rgb color;
};

// The pieces of each band, and the brushes of the shapes they are pieces of.
struct SharedOut {
  // For each stretch of kShapesPerStretch shapes, a list for each band: a band takes the
  // stretches' lists one after the other, the shapes in the scene's order.
  std::vector<std::vector<std::vector<Piece>>> stretches;
  std::vector<Brush> brushes;  // of each shape
};

// Paints shapes onto one band of the picture: one-pixel lines and masked glyphs straight onto
// its pixels, the rest through cairo.
class Painter {
 public:
  Painter(cairo_t* cr, Canvas canvas, int top, int bottom, const View& view)
      : cr_(cr), canvas_(canvas), top_(top), bottom_(bottom), view_(view) {}
  ~Painter() { UseCairo(); }
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  // A chain of a single point is a dot.
  void PaintHairlines(const Brush& brush, const Piece& piece) {
    UseCanvas();
    const std::uint32_t last = brush.points - 1;
    for (std::uint32_t i = piece.first; i < piece.end; ++i)
      canvas_.Line(brush.chain[i], brush.chain[std::min(i + 1, last)], brush.color);
  }

  // Any but a one-pixel line.
  void Paint(const Placed& placed) {
    const Pen& pen = placed.shape->pen;
    switch (placed.way) {
      case Way::kNothing:
      case Way::kHairlines:
        return;
      case Way::kBar:
        return Fill(placed.chain, pen.color);
      case Way::kStamps:
        return PaintStamps(placed.stamps, pen.color);
      case Way::kArea:
        return Fill(placed.region, pen.color);
      case Way::kCairo:
        if (placed.layout) {
          return Paint(std::get<TextShape>(placed.shape->geometry), *placed.layout, pen);
        }
        return std::visit(
            [&](const auto& geometry) {
              using Kind = std::decay_t<decltype(geometry)>;
              if constexpr (!std::is_same_v<Kind, TextShape> && !std::is_same_v<Kind, AreaShape>) {
                Paint(geometry, pen);
              }
            },
            placed.shape->geometry);
    }
  }

 private:
  // Wide or filled: one-pixel lines are painted from their chains.
  void Paint(const PathShape& path, const Pen& pen) {
    UseCairo();
    Trace(path.points, path.closed || path.filled);
    SetColor(pen.color);
    if (path.filled) {
      cairo_fill(cr_);
    } else {
      Stroke(pen);
    }
  }

  void Paint(const ArcShape& arc, const Pen& pen) {
    const Vec2 center = view_.ToPixel(arc.center);
    const Vec2 u = view_.Map().ApplyLinear(arc.u);
    const Vec2 v = view_.Map().ApplyLinear(arc.v);
    if (Flattened(u, v)) return Paint(FlattenedArc(arc), pen);
    UseCairo();
    cairo_new_path(cr_);
    cairo_save(cr_);
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, u.x, u.y, v.x, v.y, center.x, center.y);
    cairo_transform(cr_, &matrix);
    // In the ellipse's own coordinates the curve is the unit circle; the pen is set after the
    // restore, so it stays round.
    if (arc.Full()) {
      cairo_arc(cr_, 0, 0, 1, 0, 2 * std::numbers::pi);
      cairo_close_path(cr_);
    } else {
      cairo_arc(cr_, 0, 0, 1, arc.start, arc.end);
    }
    cairo_restore(cr_);
    SetColor(pen.color);
    Stroke(pen);
  }

  // Turned, mirrored or very large: the glyphs' outlines filled.
  void Paint(const TextShape& text, const GlyphBook::Layout& layout, const Pen& pen) {
    const TextOnPicture shown(text, view_);
    UseCairo();
    cairo_new_path(cr_);
    cairo_save(cr_);
    cairo_translate(cr_, shown.at.x, shown.at.y);
    cairo_rotate(cr_, std::atan2(shown.along.y, shown.along.x));
    cairo_scale(cr_, shown.size / GlyphBook::kReferenceSize,
                shown.size / GlyphBook::kReferenceSize);
    cairo_translate(cr_, StartOf(text, layout), 0);
    double x = 0;
    for (const GlyphBook::Glyph& glyph : layout.glyphs) {
      cairo_translate(cr_, glyph.x - x, 0);
      x = glyph.x;
      cairo_append_path(cr_, glyph.outline);
    }
    cairo_restore(cr_);
    SetColor(pen.color);
    cairo_fill(cr_);
  }

  void Fill(const ClipperLib::Paths& region, const Rgb& color) {
    UseCairo();
    cairo_new_path(cr_);
    for (const ClipperLib::Path& outline : region) {
      // Each outline a path of its own: a line from where the last one closed would join them.
      cairo_new_sub_path(cr_);
      for (const ClipperLib::IntPoint& point : outline)
        cairo_line_to(cr_, static_cast<double>(point.X) / kRegionScale,
                      static_cast<double>(point.Y) / kRegionScale);
      cairo_close_path(cr_);
    }
    SetColor(color);
    cairo_fill(cr_);
  }

  void Paint(const DotShape& dot, const Pen& pen) {
    const Vec2 at = view_.ToPixel(dot.at);
    UseCairo();
    cairo_new_path(cr_);
    cairo_arc(cr_, at.x, at.y, kDotRadius, 0, 2 * std::numbers::pi);
    SetColor(pen.color);
    cairo_fill(cr_);
  }

  // A polygon given in picture coordinates, filled.
  void Fill(const std::vector<Vec2>& corners, const Rgb& color) {
    UseCairo();
    cairo_new_path(cr_);
    for (const Vec2 corner : corners)
      cairo_line_to(cr_, corner.x, corner.y);
    cairo_close_path(cr_);
    SetColor(color);
    cairo_fill(cr_);
  }

  void PaintStamps(const std::vector<Stamp>& stamps, const Rgb& color) {
    UseCanvas();
    for (const Stamp& stamp : stamps) {
      const GlyphMasks::Mask& mask = *stamp.mask;
      const int y = stamp.y + mask.top;
      if (y >= bottom_ || y + mask.height <= top_) continue;
      canvas_.Mask(mask.Coverage(), stamp.x + mask.left, y, color);
    }
  }

  // cairo and the canvas take turns at the pixels: cairo is told when they were written
  // behind its back.
  void UseCanvas() {
    if (canvas_turn_) return;
    cairo_surface_flush(cairo_get_target(cr_));
    canvas_turn_ = true;
  }
  void UseCairo() {
    if (!canvas_turn_) return;
    cairo_surface_mark_dirty(cairo_get_target(cr_));
    canvas_turn_ = false;
  }

  void Trace(const std::vector<Vec2>& points, bool closed) {
    cairo_new_path(cr_);
    for (const Vec2 point : points) {
      const Vec2 p = view_.ToPixel(point);
      cairo_line_to(cr_, p.x, p.y);
    }
    if (closed) cairo_close_path(cr_);
  }

  // Pens repeat from shape to shape (a layer's color, the usual weight): cairo is told only
  // of changes, each of which costs it a new source or stroke style.
  void Stroke(const Pen& pen) {
    const double width = StrokePixels(pen, view_);
    if (width != line_width_) {
      cairo_set_line_width(cr_, width);
      line_width_ = width;
    }
    cairo_stroke(cr_);
  }

  void SetColor(const Rgb& color) {
    if (color_ == color) return;
    SetSource(cr_, color);
    color_ = color;
  }

  static void SetSource(cairo_t* cr, const Rgb& color) {
    cairo_set_source_rgb(cr, color.red / 255.0, color.green / 255.0, color.blue / 255.0);
  }

  cairo_t* cr_;
  Canvas canvas_;
  int top_;
  int bottom_;
  bool canvas_turn_ = false;
  const View& view_;
  std::optional<Rgb> color_;
  double line_width_ = -1;
};

// Tells the encoder, on a thread of its own, which bands are painted: it writes each band's
// rows once it and every band above it are.
class PaintedBands {
 public:
  explicit PaintedBands(std::size_t bands) : painted_(bands, false) {}

  void Painted(std::size_t band) {
    {
      const std::lock_guard lock(mutex_);
      painted_[band] = true;
    }
    changed_.notify_one();
  }
  // No more bands will be painted.
  void Stop() {
    {
      const std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_one();
  }
  // Waits until the band is painted; false when it never will be.
  bool WaitFor(std::size_t band) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || painted_[band]; });
    return painted_[band];
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<bool> painted_;
  bool stopped_ = false;
};

// Runs body(first, end) on several threads over the stretches of `count` shapes, and `meanwhile`
// among them.
void OverStretches(std::size_t count, const std::function<void()>& meanwhile,
                   const std::function<void(std::size_t, std::size_t, std::size_t)>& body) {
  const std::size_t stretches = (count + kShapesPerStretch - 1) / kShapesPerStretch;
  // The first task is taken first: the longest, when there is one.
  ParallelFor(stretches + 1, WorkerThreads(), [&](std::size_t i) {
    if (i == 0) return meanwhile();
    const std::size_t stretch = i - 1;
    body(stretch, stretch * kShapesPerStretch, std::min(count, i * kShapesPerStretch));
  });
}

// The scene's shapes in its order, each readied for the bands on several threads. The glyph
// book is made meanwhile, then the masks of the glyphs that texts are painted from.
void PlaceShapes(const Scene& scene, const View& view, std::optional<GlyphBook>& glyphs,
                 GlyphMasks& masks, std::optional<PlacedShapes>& shapes) {
  std::vector<const Shape*> order;
  for (const LayerGroup& layer : scene.layers) {
    for (const Shape& shape : layer.shapes)
      order.push_back(&shape);
  }
  PlacedShapes& placed = shapes.emplace(order.size());
  std::vector<std::vector<std::size_t>> texts_in(placed.Stretches());
  // The texts are laid out while the other shapes are readied: neither needs the other.
  OverStretches(
      order.size(), [&] { glyphs.emplace(scene); },
      [&](std::size_t stretch, std::size_t first, std::size_t end) {
        placed.Make(stretch);
        for (std::size_t i = first; i < end; ++i) {
          placed[i].shape = order[i];
          Measure(placed[i], view);
          if (std::holds_alternative<TextShape>(order[i]->geometry)) {
            texts_in[stretch].push_back(i);
          } else {
            Ready(placed[i], view);
          }
        }
      });
  std::vector<std::size_t> texts;
  for (const std::vector<std::size_t>& some : texts_in)
    texts.insert(texts.end(), some.begin(), some.end());
  // The masks each stretch of texts wants, on several threads; noted here, each once.
  using Wanted = std::vector<std::pair<const cairo_path_t*, int>>;
  std::vector<Wanted> wanted_in((texts.size() + kShapesPerStretch - 1) / kShapesPerStretch);
  OverStretches(
      texts.size(), [] {},
      [&](std::size_t stretch, std::size_t first, std::size_t end) {
        Wanted& wanted = wanted_in[stretch];
        for (std::size_t i = first; i < end; ++i) {
          const auto& text = std::get<TextShape>(order[texts[i]]->geometry);
          const std::optional<int> pixels = TextOnPicture(text, view).MaskedSize();
          if (!pixels) continue;
          for (const GlyphBook::Glyph& glyph : glyphs->Of(i).glyphs)
            wanted.emplace_back(glyph.outline, *pixels);
        }
        std::sort(wanted.begin(), wanted.end());
        wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
      });
  for (const Wanted& wanted : wanted_in) {
    for (const auto& [outline, pixels] : wanted)
      masks.Want(outline, pixels);
  }
  const std::size_t wanted = masks.Wanted();
  ParallelFor(wanted + texts.size(), WorkerThreads(), [&](std::size_t i) {
    if (i < wanted) return masks.Rasterize(i);
    const std::size_t n = i - wanted;
    Placed& text = placed[texts[n]];
    ReadyText(text, std::get<TextShape>(text.shape->geometry), glyphs->Of(n), view, masks);
  });
}

// Paints the rows from `top` to `bottom` of the picture whose pixels start at `data`.
cairo_status_t PaintBand(unsigned char* data, int stride, int top, int bottom,
                         const PlacedShapes& shapes, const SharedOut& shared, std::size_t band,
                         const View& view, const Background& background) {
  const Surface surface(
      cairo_image_surface_create_for_data(data + static_cast<std::ptrdiff_t>(top) * stride,
                                          CAIRO_FORMAT_ARGB32, view.Width(), bottom - top, stride));
  // Drawn in the picture's coordinates; the band shows its own rows of them.
  cairo_surface_set_device_offset(surface.get(), 0, -top);
  const Context context(cairo_create(surface.get()));
  cairo_t* cr = context.get();
  if (background.color) {
    const Rgb& color = *background.color;
    cairo_set_source_rgb(cr, color.red / 255.0, color.green / 255.0, color.blue / 255.0);
    cairo_paint(cr);
  }
  // Fewer shades at edges than the default, which paints a crowded drawing's texts, arcs and
  // areas in about half the time; strokes and the picture look the same at a glance.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_FAST);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  {
    Painter painter(cr, Canvas(data, stride, view.Width(), top, bottom), top, bottom, view);
    for (const std::vector<std::vector<Piece>>& lists : shared.stretches) {
      for (const Piece& piece : lists[band]) {
        const Brush& brush = shared.brushes[piece.placed];
        if (brush.way == Way::kHairlines) {
          painter.PaintHairlines(brush, piece);
        } else {
          painter.Paint(shapes[piece.placed]);
        }
      }
    }
  }
  cairo_surface_flush(surface.get());
  return cairo_status(cr);
}

int BandsFor(std::size_t shapes, int height) {
  constexpr std::size_t kShapesPerBand = 4096;
  const unsigned threads = WorkerThreads();
  const auto wanted = std::min<std::size_t>(shapes / kShapesPerBand + 1, threads);
  return static_cast<int>(std::min<std::size_t>(wanted, static_cast<std::size_t>(height / 16 + 1)));
}

// The row a picture coordinate falls in, from `first` to `last`: beyond either end, that end;
// NaN, as a shape without extents has, `first`.
int RowWithin(double y, int first, int last) {
  if (!(y > first)) return first;
  if (!(y < last)) return last;
  return static_cast<int>(y);
}

// The first row of each band and, last, the picture's height. Bands share the work rather than
// the rows: drawings crowd some rows and leave the margins empty. A shape costs a band about a
// row's work for each of its rows and, once, as much as kSetUpRows rows.
std::vector<int> BandEdges(const PlacedShapes& shapes, int height, int bands) {
  constexpr double kSetUpRows = 20;
  std::vector<double> change(static_cast<std::size_t>(height) + 1, 0);
  std::vector<double> set_up(static_cast<std::size_t>(height), 0);
  for (const Placed& placed : shapes) {
    const int top = RowWithin(placed.top, 0, height - 1);
    const int bottom = RowWithin(std::ceil(placed.bottom), top + 1, height);
    change[top] += 1;
    change[bottom] -= 1;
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

// Each band's pieces of the shapes, for each stretch of kShapesPerStretch shapes: a band takes
// the stretches' lists one after the other, the shapes in the scene's order. A shape goes to
// the bands whose rows it may touch; of a chain, each segment to the bands whose rows are
// nearer than three rows to it, as the canvas paints a line's pixels at most two rows beyond
// its ends.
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
  ParallelFor(shapes.Stretches(), WorkerThreads(), [&](std::size_t stretch) {
    std::vector<std::vector<Piece>>& lists = shared.stretches[stretch];
    lists.resize(static_cast<std::size_t>(bands));
    const std::size_t end = std::min(shapes.size(), (stretch + 1) * kShapesPerStretch);
    for (std::size_t i = stretch * kShapesPerStretch; i < end; ++i) {
      const Placed& placed = shapes[i];
      const auto index = static_cast<std::uint32_t>(i);
      shared.brushes[i] = {placed.chain.data(), static_cast<std::uint32_t>(placed.chain.size()),
                           placed.way, placed.shape->pen.color};
      if (placed.way == Way::kNothing) continue;
      if (placed.way == Way::kHairlines) {
        const std::vector<Vec2>& chain = placed.chain;
        const std::size_t segments = std::max<std::size_t>(chain.size(), 2) - 1;
        for (std::size_t s = 0; s < segments; ++s) {
          const Vec2 from = chain[s], to = chain[std::min(s + 1, chain.size() - 1)];
          const double low = std::min(from.y, to.y) - 3, high = std::max(from.y, to.y) + 3;
          // What is not a number, or lies wholly above or below the picture, paints nothing.
          if (!(low <= high) || high < 0 || low > height) continue;
          const auto segment = static_cast<std::uint32_t>(s);
          for (int band = band_at(low); band <= band_at(high); ++band) {
            std::vector<Piece>& list = lists[static_cast<std::size_t>(band)];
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
        if (placed.bottom < edges[band] || placed.top > edges[band + 1]) continue;
        lists[static_cast<std::size_t>(band)].push_back({index, 0, 0});
      }
    }
  });
  return shared;
}

}  // namespace

std::string PngBytes(const Scene& scene, const View& view, const Background& background) {
  const Surface surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, view.Width(), view.Height()));
  if (const auto status = cairo_surface_status(surface.get())) {
    RaiseCairo(status, "cannot create the picture");
  }
  cairo_surface_flush(surface.get());
  unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  std::optional<GlyphBook> glyphs;
  GlyphMasks masks(GlyphBook::kReferenceSize);
  std::optional<PlacedShapes> placed;
  PlaceShapes(scene, view, glyphs, masks, placed);
  const PlacedShapes& shapes = *placed;

  const std::vector<int> edges =
      BandEdges(shapes, view.Height(), BandsFor(shapes.size(), view.Height()));
  const auto bands = edges.size() - 1;
  const SharedOut shared = ShareOut(shapes, edges);
  const bool opaque = background.color.has_value();
  PngWriter writer(view.Width(), view.Height(), opaque);
  PaintedBands painted(bands);
  std::exception_ptr encoding_failed;
  const auto encode = [&] {
    try {
      for (std::size_t band = 0; band < bands && painted.WaitFor(band); ++band)
        writer.Rows(data, stride, edges[band], edges[band + 1]);
    } catch (...) {
      encoding_failed = std::current_exception();
    }
  };
  std::vector<cairo_status_t> statuses(bands, CAIRO_STATUS_SUCCESS);
  {
    std::jthread encoder;
    try {
      encoder = std::jthread(encode);
    } catch (const std::system_error&) {
      // Without a thread of its own the picture is encoded once it is painted.
    }
    // However painting ends, the encoder stops before the pixels go.
    const struct StopEncoder {
      PaintedBands& painted;
      ~StopEncoder() { painted.Stop(); }
    } stop{painted};
    ParallelFor(bands, WorkerThreads(), [&](std::size_t band) {
      const int top = edges[band];
      const int bottom = edges[band + 1];
      if (top < bottom) {
        statuses[band] =
            PaintBand(data, stride, top, bottom, shapes, shared, band, view, background);
      }
      painted.Painted(band);
    });
    if (!encoder.joinable()) encode();
  }
  for (const cairo_status_t status : statuses) {
    if (status) RaiseCairo(status, "cannot paint the picture");
  }
  if (encoding_failed) std::rethrow_exception(encoding_failed);
  return writer.Finish();
}

}  // namespace render
