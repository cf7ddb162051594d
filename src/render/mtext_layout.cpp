#include "render/mtext_layout.h"

#include <algorithm>

namespace render {
namespace {

// Baselines are this many line heights apart at a line spacing of 1.
constexpr double kLinesPerHeight = 5.0 / 3;
// Where a run's lines lie, in its heights above its baseline.
constexpr double kUnderline = -0.25;
constexpr double kOverline = 1.25;
constexpr double kStrike = 0.5;
// A stack's bar lies at half the run's height, its parts this far from it.
constexpr double kStackGap = 0.15;
// A diagonal stack's slash leans over this share of the run's height.
constexpr double kSlashWidth = 0.5;
// A tab past the last stop reaches as far as these.
constexpr std::u16string_view kTabBlanks = u"    ";

// A run's word or the blanks between words: what a line is wrapped from. A stack is one word.
struct Piece {
  const Run* run;
  std::u16string_view text;
  bool blank;
  double width;  // of a tab, where it stands on its line
  bool tab = false;
};

struct Line {
  std::vector<Piece> pieces;
  double width = 0;
  double tallest = 0;
  bool has_word = false;
  double indent = 0;  // from the box's left edge
  const ParagraphStyle* style = nullptr;
};

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t';
}

RunStyle StackPartStyle(const RunStyle& style) {
  RunStyle part = style;
  part.height *= kStackShare;
  part.underline = part.overline = part.strike = false;
  return part;
}

double StackWidth(const Run& run, const RunLength& length) {
  const RunStyle part = StackPartStyle(run.style);
  const double upper = length(part, run.text);
  const double lower = length(part, run.lower);
  if (run.stack == StackKind::kDiagonal) return upper + kSlashWidth * run.style.height + lower;
  return std::max(upper, lower);
}

std::vector<Piece> PiecesOf(const Paragraph& paragraph, const RunLength& length) {
  std::vector<Piece> pieces;
  for (const Run& run : paragraph.runs) {
    if (run.stack != StackKind::kNone) {
      pieces.push_back({&run, run.text, false, StackWidth(run, length)});
      continue;
    }
    // Words, blanks and each tab apart.
    const std::u16string_view text = run.text;
    for (std::size_t at = 0; at < text.size();) {
      if (text[at] == u'\t') {
        pieces.push_back({&run, text.substr(at++, 1), true, length(run.style, kTabBlanks), true});
        continue;
      }
      const bool blank = IsBlank(text[at]);
      std::size_t end = at;
      while (end < text.size() && text[end] != u'\t' && IsBlank(text[end]) == blank)
        ++end;
      const std::u16string_view part = text.substr(at, end - at);
      pieces.push_back({&run, part, blank, length(run.style, part)});
      at = end;
    }
  }
  return pieces;
}

// How far a piece reaches from `x` on its line: a tab to the first of the paragraph's stops
// past `x`, or as far as four blanks where none is.
double Advance(const Piece& piece, double x, const ParagraphStyle& style) {
  if (!piece.tab) return piece.width;
  const auto stop = std::upper_bound(style.tabs.begin(), style.tabs.end(), x);
  return stop == style.tabs.end() ? piece.width : *stop - x;
}

void AddPieces(Line& line, const std::vector<Piece>& pieces, std::size_t first, std::size_t end) {
  for (std::size_t i = first; i < end; ++i) {
    Piece& added = line.pieces.emplace_back(pieces[i]);
    added.width = Advance(added, line.indent + line.width, *line.style);
    line.width += added.width;
    line.tallest = std::max(line.tallest, added.run->style.height);
  }
}

// Where the line would end with the pieces added.
double EndWith(const Line& line, const std::vector<Piece>& pieces, std::size_t first,
               std::size_t end) {
  double x = line.indent + line.width;
  for (std::size_t i = first; i < end; ++i)
    x += Advance(pieces[i], x, *line.style);
  return x;
}

// Words and the blanks before each, greedily gathered into lines that fit between the
// paragraph's indents in `width`.
void WrapParagraph(const Paragraph& paragraph, double width, const RunLength& length,
                   std::vector<Line>& lines) {
  const std::vector<Piece> pieces = PiecesOf(paragraph, length);
  const ParagraphStyle& style = paragraph.style;
  const auto start_line = [&](bool first) {
    Line line;
    line.indent = style.left + (first ? style.first : 0);
    line.style = &style;
    return line;
  };
  Line line = start_line(true);
  for (std::size_t at = 0; at < pieces.size();) {
    const std::size_t word = std::find_if(pieces.begin() + static_cast<std::ptrdiff_t>(at),
                                          pieces.end(), [](const Piece& p) { return !p.blank; }) -
                             pieces.begin();
    const std::size_t end = std::find_if(pieces.begin() + static_cast<std::ptrdiff_t>(word),
                                         pieces.end(), [](const Piece& p) { return p.blank; }) -
                            pieces.begin();
    if (word == end) break;
    if (width > 0 && line.has_word && EndWith(line, pieces, at, end) + style.right > width) {
      lines.push_back(std::move(line));
      line = start_line(false);
      AddPieces(line, pieces, word, end);
    } else {
      AddPieces(line, pieces, at, end);
    }
    line.has_word = true;
    at = end;
  }
  if (line.pieces.empty()) line.tallest = paragraph.height;
  lines.push_back(std::move(line));
}

// How far a run stands above its line's baseline.
double Raise(const RunStyle& style, double tallest) {
  switch (style.align) {
    case LineAlignment::kCenter:
      return (tallest - style.height) / 2;
    case LineAlignment::kTop:
      return tallest - style.height;
    case LineAlignment::kBottom:
      break;
  }
  return 0;
}

class Placer {
 public:
  Placer(MTextLayout& layout, const RunLength& length) : layout_(layout), length_(length) {}

  // The line's pieces from `at` on, a run's pieces together as one text.
  void PlaceLine(const Line& line, Vec2 at) {
    for (std::size_t i = 0; i < line.pieces.size();) {
      const Run& run = *line.pieces[i].run;
      const Vec2 base{at.x, at.y + Raise(run.style, line.tallest)};
      if (run.stack != StackKind::kNone) {
        PlaceStack(run, base);
        at.x += line.pieces[i++].width;
        continue;
      }
      if (line.pieces[i].tab) {
        Decorate(run.style, base, line.pieces[i].width);
        at.x += line.pieces[i++].width;
        continue;
      }
      std::u16string text;
      double width = 0;
      for (; i < line.pieces.size() && line.pieces[i].run == &run && !line.pieces[i].tab; ++i) {
        text += line.pieces[i].text;
        width += line.pieces[i].width;
      }
      PlaceText(run.style, base, std::move(text), width);
      Decorate(run.style, base, width);
      at.x += width;
    }
  }

 private:
  // A tracked text character by character, each where the tracking puts it.
  void PlaceText(const RunStyle& style, Vec2 at, std::u16string text, double width) {
    if (style.tracking == 1) {
      layout_.texts.push_back({at, std::move(text), style, width});
      return;
    }
    for (std::size_t i = 0; i < text.size();) {
      const std::size_t size = text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size() ? 2 : 1;
      std::u16string character = text.substr(i, size);
      const double advance = length_(style, character);
      if (!IsBlank(character[0]))
        layout_.texts.push_back({at, std::move(character), style, advance});
      at.x += advance;
      i += size;
    }
  }

  void Decorate(const RunStyle& style, Vec2 at, double width) {
    const auto line = [&](double share) {
      const double y = at.y + share * style.height;
      layout_.strokes.push_back({{at.x, y}, {at.x + width, y}, style});
    };
    if (style.underline) line(kUnderline);
    if (style.overline) line(kOverline);
    if (style.strike) line(kStrike);
  }

  // Fractions and tolerances centered or left-aligned over and under the middle of the run's
  // height; a diagonal stack's parts beside a slash, the first raised.
  void PlaceStack(const Run& run, Vec2 at) {
    const RunStyle part = StackPartStyle(run.style);
    const double height = run.style.height;
    const double upper = length_(part, run.text);
    const double lower = length_(part, run.lower);
    if (run.stack == StackKind::kDiagonal) {
      const double slash = kSlashWidth * height;
      const double low = at.y + (0.5 - kStackShare) * height;
      Part({at.x, at.y + 0.5 * height}, run.text, part, upper);
      Part({at.x + upper + slash, low}, run.lower, part, lower);
      layout_.strokes.push_back(
          {{at.x + upper, low}, {at.x + upper + slash, at.y + (0.5 + kStackShare) * height}, part});
      return;
    }
    const double width = std::max(upper, lower);
    const bool centered = run.stack == StackKind::kFraction;
    const double middle = at.y + 0.5 * height;
    const auto indent = [&](double length) { return centered ? (width - length) / 2 : 0; };
    Part({at.x + indent(upper), middle + kStackGap * height}, run.text, part, upper);
    Part({at.x + indent(lower), middle - (kStackGap + kStackShare) * height}, run.lower, part,
         lower);
    if (centered) layout_.strokes.push_back({{at.x, middle}, {at.x + width, middle}, part});
  }

  // A stack's part, unless it is empty.
  void Part(Vec2 at, const std::u16string& text, const RunStyle& style, double length) {
    if (!text.empty()) layout_.texts.push_back({at, text, style, length});
  }

  MTextLayout& layout_;
  const RunLength& length_;
};

// Where a line starts from the box's left edge: aligned between its indents.
double LineStart(const Line& line, int column, double box_width) {
  const ParagraphAlignment alignment = line.style->alignment;
  const int where = alignment == ParagraphAlignment::kLeft     ? 0
                    : alignment == ParagraphAlignment::kCenter ? 1
                    : alignment == ParagraphAlignment::kRight  ? 2
                                                               : column;
  const double room = box_width - line.indent - line.style->right;
  return line.indent + where * (room - line.width) / 2;
}

}  // namespace

MTextLayout LayOutMText(const std::vector<Paragraph>& paragraphs, const MTextFrame& frame,
                        const RunLength& length) {
  std::vector<Line> lines;
  for (const Paragraph& paragraph : paragraphs)
    WrapParagraph(paragraph, frame.width, length, lines);
  double box_width = frame.width;
  if (box_width <= 0) {
    for (const Line& line : lines)
      box_width = std::max(box_width, line.indent + line.width + line.style->right);
  }
  // The first baseline lies its line's height below the top; each next one its own line's
  // pitch below the one before.
  std::vector<double> baselines;
  double y = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    y -= i == 0 ? lines[i].tallest : kLinesPerHeight * frame.line_spacing * lines[i].tallest;
    baselines.push_back(y);
  }
  const int attachment = std::clamp(frame.attachment, 1, 9) - 1;
  const int row = attachment / 3;
  const int column = attachment % 3;
  const double top = row * -y / 2;
  const double left = -column * box_width / 2;
  MTextLayout layout;
  Placer placer(layout, length);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    placer.PlaceLine(lines[i], {left + LineStart(lines[i], column, box_width), top + baselines[i]});
  }
  return layout;
}

}  // namespace render
