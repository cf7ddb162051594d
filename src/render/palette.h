// Screen colors: the 255-color index palette of CAD programs and the color texts the command
// line accepts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace render {

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The color of index 1 to 255. Index 7 is white or black, whichever shows on `background`.
Rgb IndexColor(std::uint8_t index, const Rgb& background);
// Whether black shows better on the background than white.
bool IsLight(const Rgb& background);
// "#rrggbb".
std::string HexText(const Rgb& color);

// A background: a color or none at all (transparent).
struct Background {
  std::optional<Rgb> color;
  // What index 7 contrasts with; a transparent picture is taken to be shown on white.
  Rgb Base() const { return color.value_or(Rgb{255, 255, 255}); }
};

// "#rgb", "#rrggbb", "red,green,blue" (0 to 255 each), "white", "black" or "none"; nothing for
// any other text.
std::optional<Background> BackgroundFromText(std::string_view text);

}  // namespace render
