// A multiline text's formatting codes read into paragraphs of runs: stretches of text that share
// one height, color, font and the rest, each as the codes around it set them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drawing/color.h"

namespace render {

// Where a run lower than its line stands in it ("\A0;" to "\A2;").
enum class LineAlignment : std::uint8_t { kBottom, kCenter, kTop };

// How a paragraph's lines lie in the text's box ("\pql;", "\pqc;", "\pqr;"); by default as the
// attachment point's column puts them.
enum class ParagraphAlignment : std::uint8_t { kDefault, kLeft, kCenter, kRight };

// A stacked run's two parts: over a bar ("1/2"), over one another without a bar ("+0.1^-0.2")
// or side by side across a slash ("3#4").
enum class StackKind : std::uint8_t { kNone, kFraction, kTolerance, kDiagonal };

// Slants at or past this many degrees are not drawn: the glyphs would lie flat.
inline constexpr double kSteepestOblique = 85;

struct RunStyle {
  double height = 1;                         // of capitals, in the text's units
  std::optional<drawing::ColorValue> color;  // none: the entity's own
  std::u16string font;                       // empty: the text style's
  bool font_is_file = false;                 // a font file ("\F"), not a family ("\f")
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool overline = false;
  bool strike = false;
  double width_factor = 1;
  double oblique = 0;   // degrees, leaning right
  double tracking = 1;  // of the usual distance from one character to the next
  LineAlignment align = LineAlignment::kBottom;
  friend bool operator==(const RunStyle&, const RunStyle&) = default;
};

struct Run {
  std::u16string text;  // a stack's upper or left part
  std::u16string lower;
  StackKind stack = StackKind::kNone;
  RunStyle style;
};

// How a paragraph's lines lie ("\pxi-1,l2,r1,qc,t2,4;"): indents in the text's units, the
// first line's from the left one, and tab stops from the box's left edge.
struct ParagraphStyle {
  ParagraphAlignment alignment = ParagraphAlignment::kDefault;
  double first = 0;
  double left = 0;
  double right = 0;
  std::vector<double> tabs;
  friend bool operator==(const ParagraphStyle&, const ParagraphStyle&) = default;
};

struct Paragraph {
  std::vector<Run> runs;
  ParagraphStyle style;
  double height = 1;  // in effect where it starts: how high an empty one is
};

// The paragraphs of a multiline text, from `base` on: codes change the style up to the end of
// their group ("{...}") or of the text, a tab ("^I") is a '\t' in its run, escapes stand for
// their characters ("\\", "\{", "\~" a
// no-break space, "\U+00B0", "%%d"), and each paragraph or column break (or line feed) starts a
// paragraph. A backslash before a character that is no code stands for itself; a code whose
// value cannot be read changes nothing. Always at least one paragraph.
std::vector<Paragraph> MTextParagraphs(std::u16string_view codes, const RunStyle& base);

// The text a multiline text's string shows: its runs' texts (a tab as four blanks), a stack's
// parts as written ("1/2"; the tolerance form "+0.1 -0.2" with a blank between) and paragraphs
// joined by '\n'.
std::u16string PlainMText(std::u16string_view codes);

}  // namespace render
