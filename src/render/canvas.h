// The pixels of an ARGB32 picture painted straight, without cairo, for what a crowded drawing
// holds most of: one-pixel lines and the glyphs of texts. A drawing's long thin lines cross
// hundreds of pixels each; a general stroker spends about a tenth of a microsecond on each of
// those pixels, this a few nanoseconds. A line's pixel gets the share of it that a
// one-pixel-wide band along the line covers, as an antialiased stroke does.
#pragma once

#include <cstdint>

#include "render/palette.h"
#include "render/transform.h"

namespace render {

// Eight-bit shares of the pixels of a rectangle, `stride` bytes a row.
struct CoverageMask {
  const std::uint8_t* shares = nullptr;
  int stride = 0;
  int width = 0;
  int height = 0;
};

class Canvas {
 public:
  // The picture's pixels start at `data`, `stride` bytes a row, `width` pixels wide; only rows
  // `top` to `bottom` (exclusive) are painted, so that bands of one picture can be painted at
  // once.
  Canvas(unsigned char* data, int stride, int width, int top, int bottom)
      : data_(data), stride_(stride), width_(width), top_(top), bottom_(bottom) {}

  // The same pixels, painted only from column `left` to `right` and row `top` to `bottom`
  // (exclusive) of those this canvas paints, as a clip rectangle keeps them.
  Canvas Within(int left, int right, int top, int bottom) const;

  // The line between two points in picture coordinates, its ends reaching half a pixel beyond
  // them; what lies outside the rows and columns is left out. Points that are not finite, or
  // too far apart for their distance to be, leave the picture as it was.
  void Line(Vec2 from, Vec2 to, const Rgb& color);

  // The color over each pixel in the share the mask gives it, the mask's top left pixel at
  // (x, y); what lies outside the rows and columns is left out.
  void Mask(const CoverageMask& mask, int x, int y, const Rgb& color);

  // `count` pixels of row y from column x covered whole, and one pixel covered by `share` (0 to
  // 255) of it; what lies outside the rows and columns is left out.
  void Run(int x, int y, int count, const Rgb& color);
  void Share(int x, int y, std::uint32_t share, const Rgb& color);

  int Left() const { return left_; }
  int Width() const { return width_; }  // the end of the columns painted
  int Top() const { return top_; }
  int Bottom() const { return bottom_; }

 private:
  // Covers `coverage` (0 to 1) of the pixel at (x, y) with the color, over what is there.
  inline void Blend(int x, int y, double coverage, std::uint32_t color);
  inline void BlendShare(std::uint32_t* pixel, std::uint32_t share, std::uint32_t color);
  // Paints along the major axis, one step a column (or a row, when `steep`).
  void Walk(Vec2 from, Vec2 to, bool steep, std::uint32_t color);

  unsigned char* data_;
  int stride_;
  int width_;
  int top_;
  int bottom_;
  int left_ = 0;
};

}  // namespace render
