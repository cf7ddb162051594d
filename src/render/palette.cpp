/*
 * Computes palette colors and reads background texts. IndexColor draws on three sources: a fixed
 * table for the first ten indexes, a hue, saturation and brightness formula up to 249, and grays
 * from 250; only index 7 depends on the background. BackgroundFromText tries the fixed words, then
 * hex digits or a decimal triple. It returns nothing for malformed text, which differs from the
 * colorless Background that "none" gives.
 */
#include "render/palette.h"

#include <array>
#include <charconv>
#include <cmath>

namespace render {
namespace {

// Entry 7 only holds its place, since IndexColor answers 7 before looking here.
constexpr std::array<Rgb, 10> kFirstColors = {{
    {0, 0, 0},
    {255, 0, 0},
    {255, 255, 0},
    {0, 255, 0},
    {0, 255, 255},
    {0, 0, 255},
    {255, 0, 255},
    {255, 255, 255},
    {128, 128, 128},
    {192, 192, 192},
}};
// Six entries, for index 250 up to 255, the highest a std::uint8_t holds.
constexpr std::array<std::uint8_t, 6> kGrays = {51, 80, 105, 130, 190, 255};
// Indexes 10 to 249 run through 24 hues in steps of 15 degrees; within each hue the last digit
// picks a brightness (pairs from 1.0 down to 0.3) and, when odd, half saturation.
constexpr std::array<double, 5> kBrightness = {1.0, 0.8, 0.6, 0.5, 0.3};

// Fractions are dropped, not rounded: 127.5 becomes 127. The value must lie within 0 to 255.
std::uint8_t Channel(double value) {
  return static_cast<std::uint8_t>(std::floor(value));
}

// In each 60 degree sector one channel stays at top, one at bottom, and the third moves between
// them. Hue 30 at full saturation and value is halfway through sector 0, so rising is 127.5 and
// the color is 255, 127, 0.
Rgb FromHsv(double hue_degrees, double saturation, double value) {
  const double top = 255 * value;
  const double bottom = top * (1 - saturation);
  const double sector = hue_degrees / 60;
  const int whole = static_cast<int>(sector);
  const double part = sector - whole;
  const double rising = bottom + (top - bottom) * part;
  const double falling = top - (top - bottom) * part;
  switch (whole % 6) {
    case 0:
      return {Channel(top), Channel(rising), Channel(bottom)};
    case 1:
      return {Channel(falling), Channel(top), Channel(bottom)};
    case 2:
      return {Channel(bottom), Channel(top), Channel(rising)};
    case 3:
      return {Channel(bottom), Channel(falling), Channel(top)};
    case 4:
      return {Channel(rising), Channel(bottom), Channel(top)};
    default:
      return {Channel(top), Channel(bottom), Channel(falling)};
  }
}

std::optional<int> HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

std::optional<Rgb> FromHex(std::string_view digits) {
  if (digits.size() != 3 && digits.size() != 6) return std::nullopt;
  int values[6] = {};
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const auto digit = HexDigit(digits[i]);
    if (!digit) return std::nullopt;
    values[i] = *digit;
  }
  if (digits.size() == 3) {
    // Times 17 repeats a digit, as 16d + d: "8" becomes 0x88, or 136.
    return Rgb{static_cast<std::uint8_t>(values[0] * 17), static_cast<std::uint8_t>(values[1] * 17),
               static_cast<std::uint8_t>(values[2] * 17)};
  }
  return Rgb{static_cast<std::uint8_t>(values[0] * 16 + values[1]),
             static_cast<std::uint8_t>(values[2] * 16 + values[3]),
             static_cast<std::uint8_t>(values[4] * 16 + values[5])};
}

std::optional<Rgb> FromTriple(std::string_view text) {
  std::uint8_t parts[3] = {};
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    unsigned value = 0;
    // For an unsigned value from_chars takes neither signs nor leading blanks, so "1, 2,3" and
    // "-1,2,3" are refused; a number too large to hold comes back as an error.
    const auto [next, ec] = std::from_chars(at, end, value);
    if (ec != std::errc() || value > 255) return std::nullopt;
    parts[i] = static_cast<std::uint8_t>(value);
    at = next;
    if (i < 2) {
      if (at == end || *at != ',') return std::nullopt;
      ++at;
    }
  }
  // Text after the third number, even a blank, makes the whole invalid.
  if (at != end) return std::nullopt;
  return Rgb{parts[0], parts[1], parts[2]};
}

}  // namespace

bool IsLight(const Rgb& background) {
  // The weights add up to 1, which keeps the result within 0 to 255: pure green, about 150, counts
  // as light and pure red, about 76, as dark.
  const double luminance =
      0.299 * background.red + 0.587 * background.green + 0.114 * background.blue;
  return luminance >= 128;
}

Rgb IndexColor(std::uint8_t index, const Rgb& background) {
  if (index == 7) return IsLight(background) ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
  if (index < kFirstColors.size()) return kFirstColors[index];
  if (index >= 250) return {kGrays[index - 250], kGrays[index - 250], kGrays[index - 250]};
  // Index 35 gives hue 2, which is 30 degrees, and shade 5, which means half saturation and
  // kBrightness[2], 0.6. Index 249 reaches the last hue, 23, at 345 degrees.
  const int hue = index / 10 - 1;
  const int shade = index % 10;
  return FromHsv(hue * 15.0, shade % 2 ? 0.5 : 1.0, kBrightness[shade / 2]);
}

std::string HexText(const Rgb& color) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text = "#000000";
  const std::uint8_t channels[3] = {color.red, color.green, color.blue};
  for (int i = 0; i < 3; ++i) {
    text[1 + 2 * i] = kDigits[channels[i] >> 4];
    text[2 + 2 * i] = kDigits[channels[i] & 15];
  }
  return text;
}

std::optional<Background> BackgroundFromText(std::string_view text) {
  if (text == "none") return Background{};
  if (text == "white") return Background{Rgb{255, 255, 255}};
  if (text == "black") return Background{Rgb{0, 0, 0}};
  const std::optional<Rgb> color =
      text.starts_with('#') ? FromHex(text.substr(1)) : FromTriple(text);
  if (!color) return std::nullopt;
  return Background{*color};
}

}  // namespace render
