// A picture's pixels as a PNG file, written row by row through libpng.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace render {

// Raises the renderer's error `number` for a picture that cannot be made, saying `what` failed.
[[noreturn]] void RaisePicture(std::int32_t number, const std::string& what);

// Takes cairo's premultiplied ARGB rows, compressed for speed rather than size: a picture of a
// crowded drawing compresses about as well either way. An opaque picture is written without its
// alpha channel; a transparent one with it, its colors no longer premultiplied. Raises error 7
// when libpng cannot be set up, 440 when it fails.
class PngWriter {
 public:
  PngWriter(int width, int height, bool opaque);
  ~PngWriter();
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  // The picture's rows from `first` to `end` (exclusive), the next ones of the file.
  void Rows(const unsigned char* data, int stride, int first, int end);
  // Once every row is written: the file.
  std::string Finish();

 private:
  void Scanline(const std::uint32_t* pixels);
  [[noreturn]] void Raise() const;
  static void OnError(png_structp png, png_const_charp message);
  static void OnWarning(png_structp, png_const_charp) {}
  static void OnWrite(png_structp png, png_bytep bytes, png_size_t size);

  int width_;
  bool opaque_;
  std::vector<unsigned char> row_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  std::string file_;
  char problem_[256] = "";
};

}  // namespace render
