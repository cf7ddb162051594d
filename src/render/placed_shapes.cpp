#include "render/placed_shapes.h"

#include <algorithm>
#include <functional>
#include <numbers>
#include <utility>
#include <variant>

namespace render {
namespace {

bool IsHairline(const Pen& pen, const View& view) {
  return StrokePixels(pen, view) <= 1;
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
  const double pixels_per_unit = shown.size / GlyphBook::kReferenceSize * text.width_factor;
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
// picture coordinates, an area from its edges.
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
    placed.fill = AreaFill(*area, view);
    placed.way = placed.fill.Empty() ? Way::kNothing : Way::kArea;
  }
}

// The canvas paints past any clip: a clipped shape's lines and glyphs go through cairo.
void Clip(Placed& placed, const Bounds& clip) {
  placed.clip = &clip;
  if (placed.way == Way::kHairlines || placed.way == Way::kStamps) placed.way = Way::kCairo;
}

// Runs body(first, end) on several threads over the stretches of `count` shapes, and `meanwhile`
// among them.
void OverStretches(std::size_t count, const std::function<void()>& meanwhile,
                   const std::function<void(std::size_t, std::size_t, std::size_t)>& body) {
  const std::size_t stretches = StretchesOf(count);
  // The first task is taken first: the longest, when there is one.
  ParallelFor(stretches + 1, WorkerThreads(), [&](std::size_t i) {
    if (i == 0) return meanwhile();
    const std::size_t stretch = i - 1;
    body(stretch, stretch * kShapesPerStretch, std::min(count, i * kShapesPerStretch));
  });
}

}  // namespace

bool Flattened(Vec2 u, Vec2 v) {
  return std::fabs(u.x * v.y - u.y * v.x) < 1e-12;
}

PathShape FlattenedArc(const ArcShape& arc) {
  std::vector<Vec2> points;
  for (int i = 0; i <= 64; ++i) {
    const double t = arc.start + (arc.end - arc.start) * i / 64;
    points.push_back(arc.center + std::cos(t) * arc.u + std::sin(t) * arc.v);
  }
  return PathShape{std::move(points)};
}

double StartOf(const TextShape& text, const GlyphBook::Layout& layout) {
  if (text.anchor == Anchor::kMiddle) return -layout.advance / 2;
  if (text.anchor == Anchor::kEnd) return -layout.advance;
  return 0;
}

void PlaceShapes(const Scene& scene, const View& view, std::optional<GlyphBook>& glyphs,
                 GlyphMasks& masks, std::optional<PlacedShapes>& shapes) {
  std::vector<const Shape*> order;
  struct ClippedGroup {
    std::size_t first;
    std::size_t end;
    const Bounds* clip;
  };
  std::vector<ClippedGroup> clipped;
  for (const LayerGroup& layer : scene.layers) {
    const std::size_t first = order.size();
    for (const Shape& shape : layer.shapes)
      order.push_back(&shape);
    if (layer.clip) clipped.push_back({first, order.size(), &*layer.clip});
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
  std::vector<Wanted> wanted_in(StretchesOf(texts.size()));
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
  for (const ClippedGroup& group : clipped) {
    for (std::size_t i = group.first; i < group.end; ++i)
      Clip(placed[i], *group.clip);
  }
}

}  // namespace render
