/*
 * Turns rows of premultiplied 32-bit pixels into PNG bytes that libpng appends to a string in
 * memory. The constructor writes the header, Rows then takes the rows from the top down without
 * gaps, and Finish ends the file and moves the string out, so it can be called once. libpng
 * reports a failure by a long jump: OnError keeps the message and jumps to the setjmp of the call
 * in progress, which raises it as an exception.
 */
#include "render/png_writer.h"

#include <csetjmp>
#include <cstdio>
#include <new>
#include <utility>

#include "automation/error.h"
#include "automation/unicode.h"

namespace render {
namespace {

// A premultiplied channel's value as it would be without its alpha.
std::uint32_t Straight(std::uint32_t value, std::uint32_t alpha) {
  // Adding half the divisor rounds to the nearest: 64 at alpha 128 gives (16320 + 64) / 128 = 128.
  // Alpha 0 is kept from the division and becomes black.
  if (alpha == 255) return value;
  return alpha == 0 ? 0 : (value * 255 + alpha / 2) / alpha;
}

}  // namespace

void RaisePicture(std::int32_t number, const std::string& what) {
  automation::Raise(automation::Error(number, u"qnRender",
                                      std::u16string(automation::StandardDescription(number)) +
                                          u": " + automation::FromUtf8(what)));
}

PngWriter::PngWriter(int width, int height, bool opaque)
    : width_(width), opaque_(opaque), row_(static_cast<std::size_t>(width) * (opaque ? 3 : 4)) {
  png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, OnError, OnWarning);
  if (png_) info_ = png_create_info_struct(png_);
  // Also null when the write struct itself could not be made, so one test covers both failures.
  if (!info_) {
    png_destroy_write_struct(&png_, &info_);
    RaisePicture(automation::errnum::kOutOfMemory, "cannot encode the picture");
  }
  // A constructor that raises leaves its members to themselves.
  if (setjmp(png_jmpbuf(png_))) {
    png_destroy_write_struct(&png_, &info_);
    Raise();
  }
  png_set_write_fn(png_, this, OnWrite, nullptr);
  png_set_IHDR(png_, info_, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_set_sRGB(png_, info_, PNG_sRGB_INTENT_PERCEPTUAL);
  png_set_filter(png_, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png_, 3);
  png_write_info(png_, info_);
}

PngWriter::~PngWriter() {
  png_destroy_write_struct(&png_, &info_);
}

void PngWriter::Rows(const unsigned char* data, int stride, int first, int end) {
  // Set again in each call: the constructor's jump target died when it returned.
  if (setjmp(png_jmpbuf(png_))) Raise();
  for (int y = first; y < end; ++y) {
    // Rows count from the top of the whole picture, and the offset is widened before multiplying
    // so that a large picture does not overflow int.
    Scanline(reinterpret_cast<const std::uint32_t*>(data + std::ptrdiff_t{y} * stride));
    png_write_row(png_, row_.data());
  }
}

std::string PngWriter::Finish() {
  if (setjmp(png_jmpbuf(png_))) Raise();
  png_write_end(png_, nullptr);
  return std::move(file_);
}

void PngWriter::Scanline(const std::uint32_t* pixels) {
  const int channels = opaque_ ? 3 : 4;
  unsigned char* out = row_.data();
  for (int x = 0; x < width_; ++x, out += channels) {
    const std::uint32_t pixel = pixels[x];
    const std::uint32_t alpha = pixel >> 24;
    for (int c = 0; c < 3; ++c) {
      // Shifts of 16, 8 and 0 take red, green and blue from the pixel as a number, whatever the
      // machine's byte order.
      const std::uint32_t value = (pixel >> (16 - 8 * c)) & 0xFF;
      out[c] = static_cast<unsigned char>(Straight(value, alpha));
    }
    if (!opaque_) out[3] = static_cast<unsigned char>(alpha);
  }
}

void PngWriter::Raise() const {
  RaisePicture(automation::errnum::kAutomationError,
               std::string("cannot encode the picture (") + problem_ + ")");
}

// libpng returns to the call's setjmp from here.
void PngWriter::OnError(png_structp png, png_const_charp message) {
  auto* self = static_cast<PngWriter*>(png_get_error_ptr(png));
  // Copied, cut to 255 characters, so that Raise can read it after the jump.
  std::snprintf(self->problem_, sizeof self->problem_, "%s", message);
  png_longjmp(png, 1);
}

// Nothing that is being unwound may lie between libpng's frames and its setjmp: a failure to
// grow the file becomes libpng's error once the exception is done with.
void PngWriter::OnWrite(png_structp png, png_bytep bytes, png_size_t size) {
  auto* self = static_cast<PngWriter*>(png_get_io_ptr(png));
  bool grown = true;
  try {
    self->file_.append(reinterpret_cast<const char*>(bytes), size);
  } catch (const std::bad_alloc&) {
    grown = false;
  }
  if (!grown) png_error(png, "out of memory");
}

}  // namespace render
