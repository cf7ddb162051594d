// What the renderer's tests share: a fresh reference drawing built through its C++ model, and
// pictures decoded into pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "drawing/drawing.h"
#include "drawing/drawing_object.h"
#include "drawing/entities.h"
#include "drawing/hatch.h"
#include "drawing/insert.h"
#include "render/palette.h"
#include "render/png_output.h"
#include "render/renderer.h"
#include "render/svg_output.h"

namespace render_test {

// A decoded picture; pixels are read as opaque colors.
class Pixels {
 public:
  // Decodes a PNG file's bytes; an empty picture when they do not decode.
  static Pixels FromPng(const std::string& bytes);

  int Width() const { return width_; }
  int Height() const { return height_; }
  render::Rgb At(int x, int y) const;

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint32_t> argb_;
};

// The family fc-match names first for a pattern (a family name); empty when it cannot run.
std::string FcMatchFamily(const std::string& pattern);

class RenderTest : public ::testing::Test {
 protected:
  RenderTest()
      : drawing_(drawing::CreateDrawing()),
        document_(drawing::DrawingFromDispatch(drawing_.Get()).ActiveDocument()) {}

  drawing::EntityList& Model() { return document_.Entities().Entities(); }
  template <class T>
  T& Add(drawing::EntityList& list) {
    return document_.CreateIn<T>(list);
  }
  template <class T>
  T& Add() {
    return Add<T>(Model());
  }
  drawing::Layer& AddLayer(const std::u16string& name, drawing::ColorValue color) {
    drawing::Layer& layer = document_.Layers().Add(name);
    layer.LayerColor().SetValue(color);
    return layer;
  }

  render::Drawn Draw(render::DrawOptions options = {}) {
    if (!options.background.color) options.background.color = render::Rgb{255, 255, 255};
    return render::DrawDocument(document_, options);
  }
  std::string Svg(int width, render::DrawOptions options = {});
  std::string Png(int width, render::DrawOptions options = {});

  automation::ComPtr<automation::IDispatch> drawing_;
  drawing::Document& document_;
};

}  // namespace render_test
