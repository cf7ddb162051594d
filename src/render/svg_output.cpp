/*
 * Writes a scene as SVG text, appending to one buffer that goes to the sink in pieces. Begin,
 * Layer for each group and End have to run in that order, because each continues the markup the
 * one before left open and End passes on what remains. Within a layer each shape's variant type
 * picks a Write overload, which maps the geometry to pixels through the view and appends its
 * element. Clip paths and masks are numbered by counters that run through the whole document, so
 * that their ids stay unique.
 */
#include "render/svg_output.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "render/pen_metrics.h"

namespace render {
namespace {

class SvgWriter {
 public:
  // View and sink are kept by reference and must outlive the writer. The extra eighth leaves room
  // for the shape that carries the buffer past the piece size.
  SvgWriter(const View& view, const SvgSink& sink) : view_(view), sink_(sink) {
    out_.reserve(kPiece + kPiece / 8);
  }

  void Begin(const Background& background) {
    out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" ";
    out_ += "xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" width=\"";
    Int(view_.Width());
    out_ += "\" height=\"";
    Int(view_.Height());
    out_ += "\" viewBox=\"0 0 ";
    Int(view_.Width());
    out_ += ' ';
    Int(view_.Height());
    out_ += "\">\n";
    // Without a color no rectangle is written, and the picture stays transparent.
    if (background.color) {
      out_ +=
          "<rect width=\"100%\" height=\"100%\" fill=\"" + HexText(*background.color) + "\"/>\n";
    }
  }

  void Layer(const LayerGroup& layer) {
    // Clip advances clips_, so it must run before the group's tag, which reads the counter to
    // refer to the path just written.
    if (layer.clip) Clip(*layer.clip);
    out_ += "<g inkscape:groupmode=\"layer\" inkscape:label=\"";
    Escaped(layer.name);
    out_ += '"';
    if (layer.clip) out_ += " clip-path=\"url(#view" + std::to_string(clips_) + ")\"";
    out_ += ">\n";
    for (const Shape& shape : layer.shapes) {
      std::visit([&](const auto& geometry) { Write(geometry, shape.pen); }, shape.geometry);
      // Checked between shapes only, so a piece may exceed kPiece by the text of one shape.
      if (out_.size() >= kPiece) Pass();
    }
    out_ += "</g>\n";
  }

  // The clip path of the next group: its rectangle on the picture.
  void Clip(const Bounds& clip) {
    // Two opposite corners. Taking the minimum and the absolute difference keeps x, y, width and
    // height valid whichever way the view turns the axes.
    const Vec2 a = view_.ToPixel({clip.min_x, clip.max_y});
    const Vec2 b = view_.ToPixel({clip.max_x, clip.min_y});
    out_ += "<clipPath id=\"view" + std::to_string(++clips_) + "\"><rect x=\"";
    Number(std::min(a.x, b.x));
    out_ += "\" y=\"";
    Number(std::min(a.y, b.y));
    out_ += "\" width=\"";
    Number(std::fabs(b.x - a.x));
    out_ += "\" height=\"";
    Number(std::fabs(b.y - a.y));
    out_ += "\"/></clipPath>\n";
  }

  void End() {
    out_ += "</svg>\n";
    Pass();
  }

 private:
  void Write(const PathShape& path, const Pen& pen) {
    // An unfilled path of two points is one line even when closed, since closing it would only
    // retrace the segment.
    if (path.points.size() == 2 && !path.filled) {
      const Vec2 a = view_.ToPixel(path.points[0]);
      const Vec2 b = view_.ToPixel(path.points[1]);
      out_ += "<line x1=\"";
      Number(a.x);
      out_ += "\" y1=\"";
      Number(a.y);
      out_ += "\" x2=\"";
      Number(b.x);
      out_ += "\" y2=\"";
      Number(b.y);
      out_ += '"';
    } else {
      out_ += path.closed ? "<polygon points=\"" : "<polyline points=\"";
      for (std::size_t i = 0; i < path.points.size(); ++i) {
        if (i) out_ += ' ';
        Point(view_.ToPixel(path.points[i]));
      }
      out_ += '"';
    }
    if (path.filled) {
      Paint("fill", pen.color);
      out_ += " stroke=\"none\"/>\n";
    } else {
      out_ += " fill=\"none\"";
      Stroke(pen);
      out_ += "/>\n";
    }
  }

  void Write(const ArcShape& arc, const Pen& pen) {
    const Vec2 center = view_.ToPixel(arc.center);
    // Only the linear part of the map applies to u and v: they are offsets from the center, which
    // has already taken the translation.
    const Vec2 u = view_.Map().ApplyLinear(arc.u);
    const Vec2 v = view_.Map().ApplyLinear(arc.v);
    const EllipseAxes axes = AxesOf(u, v);
    if (arc.Full()) {
      // The tolerance is relative: a radius of 100 may differ by 1e-7 and still give a circle.
      const bool round = std::fabs(axes.rx - axes.ry) <= 1e-9 * axes.rx;
      out_ += round ? "<circle cx=\"" : "<ellipse cx=\"";
      Number(center.x);
      out_ += "\" cy=\"";
      Number(center.y);
      if (round) {
        out_ += "\" r=\"";
        Number(axes.rx);
      } else {
        out_ += "\" rx=\"";
        Number(axes.rx);
        out_ += "\" ry=\"";
        Number(axes.ry);
        out_ += "\" transform=\"rotate(";
        Number(axes.angle * 180 / std::numbers::pi);
        out_ += ' ';
        Point(center, ' ');
        out_ += ')';
      }
      out_ += '"';
    } else {
      // A point of the arc is center + cos(t) * u + sin(t) * v, with t in radians. With pixel
      // offsets u = (10, 0) and v = (0, -10), an arc from 0 to pi/2 runs from 10 right of the
      // center to 10 above it; the cross product is -100, so both flags are 0.
      const Vec2 from = center + std::cos(arc.start) * u + std::sin(arc.start) * v;
      const Vec2 to = center + std::cos(arc.end) * u + std::sin(arc.end) * v;
      // Relies on the end angle not being below the start.
      const bool large = arc.end - arc.start > std::numbers::pi;
      // In picture coordinates (y down) a positive sweep turns from x towards y.
      const bool sweep = u.x * v.y - u.y * v.x > 0;
      out_ += "<path d=\"M";
      Point(from, ' ');
      out_ += " A";
      Number(axes.rx);
      out_ += ' ';
      Number(axes.ry);
      out_ += ' ';
      Number(axes.angle * 180 / std::numbers::pi);
      out_ += large ? " 1" : " 0";
      out_ += sweep ? " 1 " : " 0 ";
      Point(to, ' ');
      out_ += '"';
    }
    out_ += " fill=\"none\"";
    Stroke(pen);
    out_ += "/>\n";
  }

  void Write(const TextShape& text, const Pen& pen) {
    const Vec2 at = view_.ToPixel(text.at);
    // The angle is taken after mapping, so it includes any turn or flip of the view; the length of
    // the direction does not matter.
    const Vec2 along = view_.Map().ApplyLinear(text.direction);
    const double angle = std::atan2(along.y, along.x) * 180 / std::numbers::pi;
    // Reshaped text is written at the origin and moved by its transformation, because the scale
    // would otherwise stretch its position too: x = 50 at a width factor of 2 would land at 100.
    const bool reshaped = text.width_factor != 1 || text.oblique != 0;
    out_ += "<text x=\"";
    Number(reshaped ? 0 : at.x);
    out_ += "\" y=\"";
    Number(reshaped ? 0 : at.y);
    out_ += "\" font-size=\"";
    Number(text.height * view_.Scale() * kFontSizePerHeight);
    out_ += "\" font-family=\"";
    if (!text.font.empty()) {
      Escaped(text.font);
      out_ += ", ";
    }
    out_ += "sans-serif\"";
    if (text.bold) out_ += " font-weight=\"bold\"";
    if (text.italic) out_ += " font-style=\"italic\"";
    if (text.anchor == Anchor::kMiddle) out_ += " text-anchor=\"middle\"";
    if (text.anchor == Anchor::kEnd) out_ += " text-anchor=\"end\"";
    if (reshaped) {
      // Placed by the transformation, which also stretches and slants the glyphs.
      out_ += " transform=\"translate(";
      Point(at, ' ');
      out_ += ") rotate(";
      Number(angle);
      // Slanted after it is stretched: the slant's angle is the glyphs' as shown.
      out_ += ") skewX(";
      // With y down the tops of the glyphs have negative y, so a positive slant needs a negative
      // skew to lean right: at 15 degrees a point 10 above the baseline moves about 2.7 to the
      // right.
      Number(-text.oblique);
      out_ += ") scale(";
      Number(text.width_factor);
      out_ += " 1)\"";
    } else if (std::fabs(angle) > 1e-9) {
      out_ += " transform=\"rotate(";
      Number(angle);
      out_ += ' ';
      Point(at, ' ');
      out_ += ")\"";
    }
    Paint("fill", pen.color);
    out_ += " xml:space=\"preserve\">";
    Escaped(text.text);
    out_ += "</text>\n";
  }

  // Painted through a mask that replays the combinations in order, each path under the even-odd
  // rule: a union paints the path white, a subtraction black, and an intersection clips what
  // was painted so far.
  void Write(const AreaShape& area, const Pen& pen) {
    // Clip paths and mask content are gathered apart, since an intersection wraps everything
    // painted so far in a new group. With combines 0, 0, 2 the two white paths end up inside one
    // group clipped by the third. Each path needs its entry in combines, and a value other than 0
    // or 1 intersects.
    const std::string id = "area" + std::to_string(++areas_);
    std::string clips;
    std::string content;
    for (std::size_t i = 0; i < area.paths.size(); ++i) {
      const std::string d = PathData(area.paths[i]);
      switch (area.combines[i]) {
        case 0:
          content += "<path d=\"" + d + "\" fill=\"#fff\" fill-rule=\"evenodd\"/>";
          break;
        case 1:
          content += "<path d=\"" + d + "\" fill=\"#000\" fill-rule=\"evenodd\"/>";
          break;
        default: {
          const std::string clip = id + "-" + std::to_string(i);
          clips += "<clipPath id=\"" + clip + "\"><path d=\"" + d +
                   "\" clip-rule=\"evenodd\"/></clipPath>";
          content = "<g clip-path=\"url(#" + clip + ")\">" + content + "</g>";
          break;
        }
      }
    }
    out_ += "<defs>" + clips + "<mask id=\"" + id +
            "\" maskUnits=\"userSpaceOnUse\" x=\"0\" y=\"0\" width=\"";
    Int(view_.Width());
    out_ += "\" height=\"";
    Int(view_.Height());
    out_ += "\">" + content + "</mask></defs>\n";
    // The color covers the whole picture and shows where the mask is white; parts of the mask left
    // unpainted hide it.
    out_ += "<rect width=\"100%\" height=\"100%\"";
    Paint("fill", pen.color);
    out_ += " mask=\"url(#" + id + ")\"/>\n";
  }

  // The radius is in pixels and does not grow with the view's scale.
  void Write(const DotShape& dot, const Pen& pen) {
    const Vec2 at = view_.ToPixel(dot.at);
    out_ += "<circle cx=\"";
    Number(at.x);
    out_ += "\" cy=\"";
    Number(at.y);
    out_ += "\" r=\"";
    Number(kDotRadius);
    out_ += '"';
    Paint("fill", pen.color);
    out_ += "/>\n";
  }

  // Point and Number write to out_, so the buffer is swapped for an empty one while the path is
  // built and swapped back afterwards. Nothing may call Pass in between. Two points give, for
  // example, "M1 2 L3 4 Z".
  std::string PathData(const std::vector<Vec2>& points) {
    std::string saved;
    saved.swap(out_);
    for (std::size_t i = 0; i < points.size(); ++i) {
      out_ += i ? " L" : "M";
      Point(view_.ToPixel(points[i]), ' ');
    }
    out_ += " Z";
    saved.swap(out_);
    return saved;
  }

  void Stroke(const Pen& pen) {
    Paint("stroke", pen.color);
    out_ += " stroke-width=\"";
    Number(StrokePixels(pen, view_));
    out_ += "\" stroke-linecap=\"round\" stroke-linejoin=\"round\"";
  }

  void Paint(const char* property, const Rgb& color) {
    out_ += ' ';
    out_ += property;
    out_ += "=\"";
    out_ += HexText(color);
    out_ += '"';
  }

  void Point(Vec2 p, char separator = ',') {
    Number(p.x);
    out_ += separator;
    Number(p.y);
  }

  // Two decimals, trailing zeros dropped; a number too long for that with an exponent.
  void Number(double value) {
    // Infinity and NaN would print as words that are not SVG numbers.
    if (!std::isfinite(value)) value = 0;
    char text[64];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
    // A value such as 1e80 does not fit the 64 characters in fixed form and is written in its
    // shortest form instead.
    if (ec != std::errc()) {
      end = std::to_chars(text, text + sizeof text, value).ptr;
      out_.append(text, end);
      return;
    }
    // Fixed form always has a decimal point here, which stops the loop before the zeros of the
    // whole part: 100.00 becomes 100, and 12.50 becomes 12.5.
    char* last = end;
    while (last > text && last[-1] == '0')
      --last;
    if (last > text && last[-1] == '.') --last;
    // A small negative value such as -0.001 rounds to -0.00 and is trimmed to -0, written as plain
    // 0.
    if (last - text == 2 && text[0] == '-' && text[1] == '0') {
      out_ += '0';
      return;
    }
    out_.append(text, last);
  }

  void Int(int value) { out_ += std::to_string(value); }

  // XML text: markup characters as references; control characters XML cannot carry become
  // blanks, and the noncharacters U+FFFE and U+FFFF the replacement character.
  void Escaped(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      switch (c) {
        case '&':
          out_ += "&amp;";
          break;
        case '<':
          out_ += "&lt;";
          break;
        case '>':
          out_ += "&gt;";
          break;
        case '"':
          out_ += "&quot;";
          break;
        case '\xEF':
          // Both noncharacters take three bytes in UTF-8, beginning with EF. The loop's own step
          // skips the first and this adds the other two; other characters that begin with EF pass
          // through unchanged.
          if (text.compare(i, 3, "\uFFFE") == 0 || text.compare(i, 3, "\uFFFF") == 0) {
            out_ += "\uFFFD";
            i += 2;
            break;
          }
          out_ += c;
          break;
        default:
          // The cast matters where char is signed: bytes of multibyte characters would count as
          // negative and turn into blanks. Tabs and line breaks do become blanks.
          out_ += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
      }
    }
  }

  // The sink must copy what it wants to keep, since the buffer is reused after the call.
  void Pass() {
    sink_(out_);
    out_.clear();
  }

  // The text is passed on in pieces of about this size, so that no text of the whole picture
  // is ever held.
  static constexpr std::size_t kPiece = std::size_t{1} << 20;

  const View& view_;
  const SvgSink& sink_;
  std::string out_;
  int areas_ = 0;
  int clips_ = 0;
};

}  // namespace

// Layers are written in scene order, so later ones paint over earlier ones.
void WriteSvg(const Scene& scene, const View& view, const Background& background,
              const SvgSink& sink) {
  SvgWriter writer(view, sink);
  writer.Begin(background);
  for (const LayerGroup& layer : scene.layers)
    writer.Layer(layer);
  writer.End();
}

// Joins the pieces, so here the whole text is held in memory.
std::string SvgText(const Scene& scene, const View& view, const Background& background) {
  std::string text;
  WriteSvg(scene, view, background, [&](std::string_view piece) { text += piece; });
  return text;
}

}  // namespace render
