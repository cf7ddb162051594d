#include "render/png_output.h"

#include <cairo.h>

#include <cmath>
#include <memory>

#include "automation/error.h"
#include "automation/unicode.h"
#include "render/pen_metrics.h"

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
  const std::int32_t number = status == CAIRO_STATUS_NO_MEMORY
                                  ? automation::errnum::kOutOfMemory
                                  : automation::errnum::kAutomationError;
  automation::Raise(automation::Error(
      number, u"qnRender",
      std::u16string(automation::StandardDescription(number)) + u": " + automation::FromUtf8(what) +
          u" (" + automation::FromUtf8(cairo_status_to_string(status)) + u")"));
}

class Painter {
 public:
  Painter(cairo_t* cr, const View& view) : cr_(cr), view_(view) {}

  void Paint(const PathShape& path, const Pen& pen) {
    if (path.points.empty()) return;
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
    if (std::fabs(u.x * v.y - u.y * v.x) < 1e-12) {
      // Flattened to a line by the transformation: trace it point by point.
      std::vector<Vec2> points;
      for (int i = 0; i <= 64; ++i) {
        const double t = arc.start + (arc.end - arc.start) * i / 64;
        points.push_back(arc.center + std::cos(t) * arc.u + std::sin(t) * arc.v);
      }
      return Paint(PathShape{std::move(points)}, pen);
    }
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

  void Paint(const TextShape& text, const Pen& pen) {
    const Vec2 at = view_.ToPixel(text.at);
    const Vec2 along = view_.Map().ApplyLinear(text.direction);
    cairo_save(cr_);
    cairo_select_font_face(cr_, text.font.empty() ? "sans-serif" : text.font.c_str(),
                           CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr_, text.height * view_.Scale() * kFontSizePerHeight);
    cairo_translate(cr_, at.x, at.y);
    cairo_rotate(cr_, std::atan2(along.y, along.x));
    double start = 0;
    if (text.anchor != Anchor::kStart) {
      cairo_text_extents_t extents;
      cairo_text_extents(cr_, text.text.c_str(), &extents);
      start = text.anchor == Anchor::kMiddle ? -extents.x_advance / 2 : -extents.x_advance;
    }
    cairo_move_to(cr_, start, 0);
    SetColor(pen.color);
    cairo_show_text(cr_, text.text.c_str());
    cairo_restore(cr_);
  }

  // The combinations are replayed in an alpha group: a union paints the path, a subtraction
  // clears it, an intersection keeps only what lies inside it. The group then masks the color.
  void Paint(const AreaShape& area, const Pen& pen) {
    cairo_push_group_with_content(cr_, CAIRO_CONTENT_ALPHA);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    for (std::size_t i = 0; i < area.paths.size(); ++i) {
      static constexpr cairo_operator_t kOperators[] = {CAIRO_OPERATOR_OVER, CAIRO_OPERATOR_CLEAR,
                                                        CAIRO_OPERATOR_IN};
      cairo_set_operator(cr_, kOperators[std::clamp(area.combines[i], 0, 2)]);
      cairo_set_source_rgba(cr_, 0, 0, 0, 1);
      Trace(area.paths[i], true);
      cairo_fill(cr_);
    }
    cairo_pattern_t* mask = cairo_pop_group(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    SetColor(pen.color);
    cairo_mask(cr_, mask);
    cairo_pattern_destroy(mask);
  }

  void Paint(const DotShape& dot, const Pen& pen) {
    const Vec2 at = view_.ToPixel(dot.at);
    cairo_new_path(cr_);
    cairo_arc(cr_, at.x, at.y, kDotRadius, 0, 2 * std::numbers::pi);
    SetColor(pen.color);
    cairo_fill(cr_);
  }

 private:
  void Trace(const std::vector<Vec2>& points, bool closed) {
    cairo_new_path(cr_);
    for (const Vec2 point : points) {
      const Vec2 p = view_.ToPixel(point);
      cairo_line_to(cr_, p.x, p.y);
    }
    if (closed) cairo_close_path(cr_);
  }

  void Stroke(const Pen& pen) {
    cairo_set_line_width(cr_, StrokePixels(pen, view_));
    cairo_stroke(cr_);
  }

  void SetColor(const Rgb& color) {
    cairo_set_source_rgb(cr_, color.red / 255.0, color.green / 255.0, color.blue / 255.0);
  }

  cairo_t* cr_;
  const View& view_;
};

cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::string PngBytes(const Scene& scene, const View& view, const Background& background) {
  const Surface surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, view.Width(), view.Height()));
  if (const auto status = cairo_surface_status(surface.get())) {
    RaiseCairo(status, "cannot create the picture");
  }
  const Context context(cairo_create(surface.get()));
  cairo_t* cr = context.get();
  if (background.color) {
    const Rgb& color = *background.color;
    cairo_set_source_rgb(cr, color.red / 255.0, color.green / 255.0, color.blue / 255.0);
    cairo_paint(cr);
  }
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  Painter painter(cr, view);
  for (const LayerGroup& layer : scene.layers) {
    for (const Shape& shape : layer.shapes) {
      std::visit([&](const auto& geometry) { painter.Paint(geometry, shape.pen); }, shape.geometry);
    }
  }
  if (const auto status = cairo_status(cr)) RaiseCairo(status, "cannot paint the picture");
  cairo_surface_flush(surface.get());
  std::string png;
  if (const auto status = cairo_surface_write_to_png_stream(surface.get(), AppendBytes, &png)) {
    RaiseCairo(status, "cannot encode the picture");
  }
  return png;
}

}  // namespace render
