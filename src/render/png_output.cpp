#include "render/png_output.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "automation/error.h"
#include "render/bands.h"
#include "render/canvas.h"
#include "render/glyph_book.h"
#include "render/glyph_masks.h"
#include "render/parallel_for.h"
#include "render/pen_metrics.h"
#include "render/placed_shapes.h"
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

void SetSource(cairo_t* cr, const Rgb& color) {
  cairo_set_source_rgb(cr, color.red / 255.0, color.green / 255.0, color.blue / 255.0);
}

// Paints shapes onto one band of the picture: one-pixel lines, masked glyphs and areas straight
// onto its pixels, the rest through cairo.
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
    ClipTo(placed.clip);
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
        UseCanvas();
        if (placed.clip) {
          Canvas clipped = Clipped(*placed.clip);
          return placed.fill.Paint(clipped, pen.color);
        }
        return placed.fill.Paint(canvas_, pen.color);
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
    // Rows grow downwards: a glyph leans right where its outline's y is negative.
    cairo_matrix_t slant;
    cairo_matrix_init(&slant, text.width_factor, 0, -std::tan(Radians(text.oblique)), 1, 0, 0);
    cairo_transform(cr_, &slant);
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

  // cairo paints inside the rectangle alone, or everywhere when there is none; the canvas is
  // not painted for clipped shapes.
  void ClipTo(const Bounds* clip) {
    if (clip == clip_) return;
    UseCairo();
    cairo_reset_clip(cr_);
    clip_ = clip;
    if (!clip) return;
    const PixelBox box = OnPicture(*clip);
    cairo_rectangle(cr_, box.left, box.top, box.right - box.left, box.bottom - box.top);
    cairo_clip(cr_);
  }

  // The canvas within the clip's pixels, those whose middles lie inside, as cairo keeps them.
  Canvas Clipped(const Bounds& clip) const {
    const PixelBox box = OnPicture(clip);
    const auto edge = [](double at) { return static_cast<int>(std::round(at)); };
    return canvas_.Within(edge(box.left), edge(box.right), edge(box.top), edge(box.bottom));
  }

  struct PixelBox {
    double left, top, right, bottom;
  };
  // A clip's rectangle on the picture, cut a pixel beyond the picture's edges, so that it
  // counts in whole pixels whatever it holds.
  PixelBox OnPicture(const Bounds& clip) const {
    const Vec2 a = view_.ToPixel({clip.min_x, clip.max_y});
    const Vec2 b = view_.ToPixel({clip.max_x, clip.min_y});
    const auto cut = [](double at, int end) { return std::clamp(at, -1.0, end + 1.0); };
    return {cut(std::min(a.x, b.x), view_.Width()), cut(std::min(a.y, b.y), view_.Height()),
            cut(std::max(a.x, b.x), view_.Width()), cut(std::max(a.y, b.y), view_.Height())};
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

  cairo_t* cr_;
  Canvas canvas_;
  int top_;
  int bottom_;
  bool canvas_turn_ = false;
  const View& view_;
  std::optional<Rgb> color_;
  double line_width_ = -1;
  const Bounds* clip_ = nullptr;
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
    SetSource(cr, *background.color);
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

  const std::vector<int> edges = BandEdges(shapes, view.Height(), BandsFor(shapes, view.Height()));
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
