// Multiline text laid out as CAD programs show it: its runs' words wrapped into lines at its
// width, the lines stacked from its top at its line spacing, and the box they make placed by its
// attachment point.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "render/mtext_runs.h"
#include "render/transform.h"

namespace render {

// How long a text is in a style, in the text's units (its height, width factor and tracking
// included).
using RunLength = std::function<double(const RunStyle&, std::u16string_view)>;

struct MTextFrame {
  double width = 0;    // 0 or less wraps nothing
  int attachment = 1;  // 1 to 9: top left, center, right; middle ...; bottom ...
  double line_spacing = 1;
};

// Coordinates are the text's own: x along its baseline, y up, from the attachment point.
struct PlacedText {
  Vec2 at;  // where its baseline starts
  std::u16string text;
  RunStyle style;
  double length = 0;
};

// A run's underline, overline or strike-through, or a stack's bar or slash.
struct PlacedStroke {
  Vec2 from;
  Vec2 to;
  RunStyle style;
};

struct MTextLayout {
  std::vector<PlacedText> texts;
  std::vector<PlacedStroke> strokes;
};

// A stack's parts are this share of its run's height.
inline constexpr double kStackShare = 0.7;

// Each paragraph is wrapped at blanks so that no line reaches past its indents in the frame's
// width where its words allow (a word longer than that stands alone on its line; a word may span
// runs, a no-break space joins words); blanks at a wrap and at a line's end are dropped. A line is
// as high as its highest run, or as the height its paragraph starts with when it is empty.
MTextLayout LayOutMText(const std::vector<Paragraph>& paragraphs, const MTextFrame& frame,
                        const RunLength& length);

}  // namespace render
