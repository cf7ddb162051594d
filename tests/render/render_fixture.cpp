/*
 * Turns drawings into SVG text or PNG bytes and PNG bytes back into pixels that tests can compare.
 * Svg and Png draw the document afresh on each call, fit the view to the extents of what was drawn
 * and pass the scene to the renderer's writers. FromPng feeds cairo from memory, with a Reader as
 * the cursor between callbacks, and At unpacks the stored words.
 */
#include "render/render_fixture.h"

#include <cairo.h>

#include <cstring>

#include "support/child_process.h"

namespace render_test {
namespace {

struct Reader {
  const std::string& bytes;
  std::size_t at = 0;
};

cairo_status_t ReadBytes(void* closure, unsigned char* data, unsigned int length) {
  auto& reader = *static_cast<Reader*>(closure);
  // A request for more than is left fails whole; at never passes the end, so the subtraction
  // cannot wrap.
  if (reader.bytes.size() - reader.at < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, reader.bytes.data() + reader.at, length);
  reader.at += length;
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

Pixels Pixels::FromPng(const std::string& bytes) {
  Reader reader{bytes};
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(ReadBytes, &reader);
  Pixels pixels;
  // Cairo reports a failed decode through the surface's status, not a null pointer, so the destroy
  // below suits both outcomes.
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    // Painted onto white, so that a transparent picture reads like the white default.
    cairo_surface_t* opaque =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, cairo_image_surface_get_width(surface),
                                   cairo_image_surface_get_height(surface));
    cairo_t* cr = cairo_create(opaque);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(opaque);
    pixels.width_ = cairo_image_surface_get_width(opaque);
    pixels.height_ = cairo_image_surface_get_height(opaque);
    const int stride = cairo_image_surface_get_stride(opaque);
    const unsigned char* data = cairo_image_surface_get_data(opaque);
    for (int y = 0; y < pixels.height_; ++y) {
      // The stride counts bytes and may include padding; keeping width_ words a row leaves argb_
      // without gaps, as At's index needs.
      const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
      pixels.argb_.insert(pixels.argb_.end(), row, row + pixels.width_);
    }
    cairo_surface_destroy(opaque);
  }
  cairo_surface_destroy(surface);
  return pixels;
}

render::Rgb Pixels::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
  const std::uint32_t pixel = argb_[static_cast<std::size_t>(y) * width_ + x];
  // A word 0x00FF8000 gives 255, 128, 0.
  return {static_cast<std::uint8_t>(pixel >> 16), static_cast<std::uint8_t>(pixel >> 8),
          static_cast<std::uint8_t>(pixel)};
}

std::string RenderTest::Svg(int width, render::DrawOptions options) {
  const render::Drawn drawn = Draw(options);
  // Draw fills in white on its own copy of the options, so the writer needs the default again.
  return render::SvgText(drawn.scene, render::View::Fit(drawn.scene.extents, width),
                         options.background.color ? options.background
                                                  : render::Background{render::Rgb{255, 255, 255}});
}

std::string RenderTest::Png(int width, render::DrawOptions options) {
  const render::Drawn drawn = Draw(options);
  return render::PngBytes(drawn.scene, render::View::Fit(drawn.scene.extents, width),
                          options.background.color
                              ? options.background
                              : render::Background{render::Rgb{255, 255, 255}});
}

std::string FcMatchFamily(const std::string& pattern) {
  const std::string command = "fc-match -f '%{family[0]}' '" + pattern + "'";
  return qntest::ShellOutput(command);
}

}  // namespace render_test
