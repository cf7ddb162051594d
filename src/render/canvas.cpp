#include "render/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

namespace render {
namespace {

// Cuts the segment to the part inside the rectangle; false when none of it is.
bool ClipTo(Vec2& from, Vec2& to, double min_x, double min_y, double max_x, double max_y) {
  const Vec2 d = to - from;
  double enter = 0, leave = 1;
  // Each edge as p * t <= q for the points from + t * d.
  const double p[] = {-d.x, d.x, -d.y, d.y};
  const double q[] = {from.x - min_x, max_x - from.x, from.y - min_y, max_y - from.y};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) {
      enter = std::max(enter, t);
    } else {
      leave = std::min(leave, t);
    }
  }
  if (enter > leave) return false;
  to = from + leave * d;
  from = from + enter * d;
  return true;
}

// A share counted in 1/65536 as one counted in 1/255, rounded.
std::uint32_t EightBits(std::uint32_t share) {
  return (share * 255 + 0x8000) >> 16;
}

Vec2 Swapped(Vec2 p) {
  return {p.y, p.x};
}

// Premultiplied, as cairo keeps its pixels: an opaque color.
std::uint32_t Opaque(const Rgb& color) {
  return 0xFF000000u | static_cast<std::uint32_t>(color.red) << 16 |
         static_cast<std::uint32_t>(color.green) << 8 | color.blue;
}

}  // namespace

Canvas Canvas::Within(int left, int right, int top, int bottom) const {
  Canvas within = *this;
  within.left_ = std::clamp(left, left_, width_);
  within.width_ = std::clamp(right, within.left_, width_);
  within.top_ = std::clamp(top, top_, bottom_);
  within.bottom_ = std::clamp(bottom, within.top_, bottom_);
  return within;
}

void Canvas::Line(Vec2 from, Vec2 to, const Rgb& color) {
  const Vec2 span = to - from;
  if (!std::isfinite(span.x) || !std::isfinite(span.y)) return;
  // A margin of two pixels keeps the half-pixel ends and the line's breadth of the pixels at
  // the border.
  if (!ClipTo(from, to, left_ - 2, top_ - 2, width_ + 2, bottom_ + 2)) return;
  const Vec2 d = to - from;
  const bool steep = std::fabs(d.y) > std::fabs(d.x);
  if (steep) {
    Walk(Swapped(from), Swapped(to), true, Opaque(color));
  } else {
    Walk(from, to, false, Opaque(color));
  }
}

void Canvas::Walk(Vec2 from, Vec2 to, bool steep, std::uint32_t color) {
  if (from.x > to.x) std::swap(from, to);
  const double length = Length(to - from);
  // Along the major axis the line advances at least as fast as along the other: a column of
  // it is 1 / cos wide across and its ends reach cos / 2 beyond the points.
  const double cosine = length > 0 ? (to.x - from.x) / length : 1;
  const double slope = length > 0 ? (to.y - from.y) / (to.x - from.x) : 0;
  // A point is a square as large as a round dot one pixel across.
  const double reach = length > 0 ? cosine / 2 : std::sqrt(std::numbers::pi) / 4;
  const double across = length > 0 ? 1 / cosine : 2 * reach;
  const double start = from.x - reach;
  const double end = to.x + reach;
  const int major_limit = steep ? bottom_ : width_;
  const int minor_first = steep ? left_ : top_;
  const int minor_limit = steep ? width_ : bottom_;
  const int first = std::max(static_cast<int>(start + 4) - 4, steep ? top_ : left_);
  const int last = std::min(static_cast<int>(end + 4) - 4, major_limit - 1);
  // A column at the line's ends, which covers part of it.
  const auto end_column = [&](int i) {
    const double left = std::max<double>(i, start);
    const double right = std::min<double>(i + 1, end);
    const double share = right - left;
    const double middle = from.y + slope * ((left + right) / 2 - from.x);
    const double low = middle - across / 2;
    const double high = middle + across / 2;
    // Clipping keeps `low` above -4: the sum truncates as floor would.
    const int j_first = static_cast<int>(low + 4) - 4;
    const int j_last = static_cast<int>(high + 4) - 4;
    for (int j = std::max(j_first, minor_first); j <= std::min(j_last, minor_limit - 1); ++j) {
      const double covered = std::min<double>(j + 1, high) - std::max<double>(j, low);
      if (steep) {
        Blend(j, i, covered * share, color);
      } else {
        Blend(i, j, covered * share, color);
      }
    }
  };
  // The columns wholly between the ends, most of a line, step in fixed point: the lower edge
  // of the line's breadth with 32 bits of fraction, the breadth and the shares with 16.
  const int inner_first = std::max(first, static_cast<int>(start + 5) - 4);
  const int inner_last = std::min(last, static_cast<int>(end + 4) - 5);
  for (int i = first; i < std::min(inner_first, last + 1); ++i)
    end_column(i);
  if (inner_first <= inner_last) {
    constexpr double kOne = 4294967296.0;
    const std::ptrdiff_t major_step = steep ? stride_ : 4;
    const std::ptrdiff_t minor_step = steep ? 4 : stride_;
    std::int64_t low =
        std::llround((from.y + slope * (inner_first + 0.5 - from.x) - across / 2) * kOne);
    const std::int64_t step = std::llround(slope * kOne);
    const auto breadth = static_cast<std::uint32_t>(across * 65536 + 0.5);
    unsigned char* column = data_ + inner_first * major_step;
    for (int i = inner_first; i <= inner_last; ++i, low += step, column += major_step) {
      const auto j = static_cast<int>(low >> 32);
      const auto fraction = static_cast<std::uint32_t>(low >> 16) & 0xFFFF;
      const std::uint32_t first_share = std::min(0x10000 - fraction, breadth);
      const std::uint32_t second_share = std::min(breadth - first_share, 0x10000u);
      const std::uint32_t third_share = breadth - first_share - second_share;
      // Away from the band's edges, as most of a line is, the pixels need no checks; the
      // first share is never empty.
      if (j >= minor_first && j + 2 < minor_limit) {
        unsigned char* pixel = column + j * minor_step;
        BlendShare(reinterpret_cast<std::uint32_t*>(pixel), EightBits(first_share), color);
        if (second_share == 0) continue;
        BlendShare(reinterpret_cast<std::uint32_t*>(pixel + minor_step), EightBits(second_share),
                   color);
        if (third_share == 0) continue;
        BlendShare(reinterpret_cast<std::uint32_t*>(pixel + 2 * minor_step), EightBits(third_share),
                   color);
        continue;
      }
      const std::uint32_t shares[] = {first_share, second_share, third_share};
      for (int k = 0; k < 3; ++k) {
        if (shares[k] == 0 || j + k < minor_first || j + k >= minor_limit) continue;
        BlendShare(reinterpret_cast<std::uint32_t*>(column + (j + k) * minor_step),
                   EightBits(shares[k]), color);
      }
    }
  }
  for (int i = std::max(inner_last + 1, inner_first); i <= last; ++i)
    end_column(i);
}

void Canvas::Mask(const CoverageMask& mask, int x, int y, const Rgb& color) {
  const std::uint32_t opaque = Opaque(color);
  const int first_row = std::max(y, top_), last_row = std::min(y + mask.height, bottom_);
  const int first_column = std::max(x, left_), last_column = std::min(x + mask.width, width_);
  for (int row = first_row; row < last_row; ++row) {
    const std::uint8_t* shares = mask.shares + static_cast<std::ptrdiff_t>(row - y) * mask.stride;
    auto* pixels =
        reinterpret_cast<std::uint32_t*>(data_ + static_cast<std::ptrdiff_t>(row) * stride_);
    // Most of a glyph's box is empty: eight shares at a time are passed over while they are.
    int column = first_column;
    while (column < last_column) {
      if (column + 8 <= last_column) {
        std::uint64_t eight;
        std::memcpy(&eight, shares + (column - x), sizeof eight);
        if (eight == 0) {
          column += 8;
          continue;
        }
      }
      // A glyph's inside covers its pixels whole, which blending would give as well.
      const std::uint32_t share = shares[column - x];
      if (share == 255) {
        pixels[column] = opaque;
      } else if (share != 0) {
        BlendShare(pixels + column, share, opaque);
      }
      ++column;
    }
  }
}

void Canvas::Run(int x, int y, int count, const Rgb& color) {
  if (y < top_ || y >= bottom_) return;
  const int first = std::max(x, left_), end = std::min(x + count, width_);
  if (first >= end) return;
  auto* pixels = reinterpret_cast<std::uint32_t*>(data_ + static_cast<std::ptrdiff_t>(y) * stride_);
  std::fill(pixels + first, pixels + end, Opaque(color));
}

void Canvas::Share(int x, int y, std::uint32_t share, const Rgb& color) {
  if (y < top_ || y >= bottom_ || x < left_ || x >= width_) return;
  BlendShare(reinterpret_cast<std::uint32_t*>(data_ + static_cast<std::ptrdiff_t>(y) * stride_) + x,
             share, Opaque(color));
}

void Canvas::Blend(int x, int y, double coverage, std::uint32_t color) {
  BlendShare(reinterpret_cast<std::uint32_t*>(data_ + static_cast<std::ptrdiff_t>(y) * stride_) + x,
             static_cast<std::uint32_t>(coverage * 255 + 0.5), color);
}

void Canvas::BlendShare(std::uint32_t* pixel, std::uint32_t share, std::uint32_t color) {
  // (color * share + pixel * (255 - share)) / 255 for each channel, rounded and exact at 0 and
  // 255; two channels at a time, eight bits apart.
  const auto mix = [share](std::uint32_t a, std::uint32_t b) {
    const std::uint32_t sum = a * share + b * (255 - share) + 0x00800080u;
    return ((sum + ((sum >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  };
  *pixel = mix(color & 0x00FF00FFu, *pixel & 0x00FF00FFu) |
           mix((color >> 8) & 0x00FF00FFu, (*pixel >> 8) & 0x00FF00FFu) << 8;
}

}  // namespace render
