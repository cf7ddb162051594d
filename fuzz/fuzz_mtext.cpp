// A multiline text's formatting codes on arbitrary text, read into runs and laid out at a width
// and attachment the first byte chooses. Reading never crashes; every run's sizes are positive
// and finite; every shown character reaches a line, none twice.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "automation/unicode.h"
#include "render/mtext_layout.h"
#include "render/mtext_runs.h"

namespace {

using render::RunStyle;
using render::StackKind;

// Aborting is what makes the fuzzer report the input as a crash; the codes go out as UTF-8 because
// stderr takes bytes.
[[noreturn]] void Fail(const char* what, std::u16string_view codes) {
  std::fprintf(stderr, "fuzz_mtext: %s\n  codes: %s\n", what, automation::ToUtf8(codes).c_str());
  std::abort();
}

void Expect(bool condition, const char* what, std::u16string_view codes) {
  if (!condition) Fail(what, codes);
}

// Zero, negative values, infinity and NaN all fail.
bool Positive(double value) {
  return std::isfinite(value) && value > 0;
}

bool Finite(render::Vec2 p) {
  return std::isfinite(p.x) && std::isfinite(p.y);
}

// The width measure handed to the layout: it needs no font, so results depend on the input alone.
// Four UTF-16 units at height 2.5, with factor and tracking 1, measure 10.
double Characters(const RunStyle& style, std::u16string_view text) {
  return static_cast<double>(text.size()) * style.height * style.width_factor * style.tracking;
}

// Counts UTF-16 units, not code points, so a surrogate pair adds two. Only space and newline are
// left out; a tab counts.
std::size_t Shown(std::u16string_view text) {
  std::size_t count = 0;
  for (const char16_t c : text)
    count += c != u' ' && c != u'\n';
  return count;
}

void CheckRuns(const std::vector<render::Paragraph>& paragraphs, std::u16string_view codes) {
  Expect(!paragraphs.empty(), "no paragraph", codes);
  for (const render::Paragraph& paragraph : paragraphs) {
    Expect(Positive(paragraph.height), "a paragraph's height", codes);
    for (const render::Run& run : paragraph.runs) {
      const RunStyle& style = run.style;
      Expect(Positive(style.height) && Positive(style.width_factor) && Positive(style.tracking),
             "a run's height, width or tracking", codes);
      // A NaN slant fails too, since every comparison with NaN is false.
      Expect(std::fabs(style.oblique) < render::kSteepestOblique, "a run's slant", codes);
      Expect(run.stack != StackKind::kNone || run.lower.empty(), "a lower part outside a stack",
             codes);
      // Only a stacked run may have an empty upper part.
      Expect(run.stack != StackKind::kNone || !run.text.empty(), "an empty run", codes);
    }
  }
}

// The characters a layout shows, blanks aside, are the plain text's less its stacks' '/' and
// '#', which are drawn as a bar and a slash.
void CheckLayout(const render::MTextLayout& layout,
                 const std::vector<render::Paragraph>& paragraphs, std::u16string_view codes) {
  std::size_t shown = 0;
  for (const render::PlacedText& text : layout.texts) {
    Expect(Finite(text.at) && std::isfinite(text.length), "a text's place", codes);
    shown += Shown(text.text);
  }
  for (const render::PlacedStroke& stroke : layout.strokes)
    Expect(Finite(stroke.from) && Finite(stroke.to), "a line's place", codes);
  // Each fraction or diagonal stack owes one separator. For 1 over 2 the plain text "1/2" counts
  // 3, while the layout shows 2 characters plus 1 separator.
  std::size_t separators = 0;
  for (const render::Paragraph& paragraph : paragraphs) {
    for (const render::Run& run : paragraph.runs)
      separators += run.stack == StackKind::kFraction || run.stack == StackKind::kDiagonal;
  }
  const std::u16string plain = render::PlainMText(codes);
  // The 1 leaves room for a character even when the codes are empty; ten units of codes allow 41.
  Expect(plain.size() <= 4 * codes.size() + 1, "a plain text longer than its codes allow", codes);
  Expect(shown + separators == Shown(plain), "characters lost or doubled in the layout", codes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte is read below, so it must exist. A single byte goes on with empty codes, which
  // must still give a paragraph.
  if (size == 0) return 0;
  render::MTextFrame frame;
  // The high four bits give widths from 0 to 37.5 in steps of 2.5, the low four an attachment from
  // 1 to 9. 0x4B gives width 10 and, as 11 % 9 is 2, attachment 3.
  frame.width = (data[0] >> 4) * 2.5;
  frame.attachment = 1 + (data[0] & 0x0F) % 9;
  const std::u16string codes =
      automation::FromUtf8(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  RunStyle base;
  base.height = 2.5;
  const std::vector<render::Paragraph> paragraphs = render::MTextParagraphs(codes, base);
  // Runs are checked before the layout multiplies their sizes into widths, so a bad size is
  // reported as such and not as a bad place.
  CheckRuns(paragraphs, codes);
  CheckLayout(render::LayOutMText(paragraphs, frame, Characters), paragraphs, codes);
  return 0;
}
