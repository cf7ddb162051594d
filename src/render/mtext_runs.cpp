#include "render/mtext_runs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

#include "automation/unicode.h"

namespace render {
namespace {

constexpr char16_t kNoBreakSpace = u'\u00A0';
constexpr std::u16string_view kTab = u"    ";

// Codes that switch a property on or off and take no value: the dimension line's wrap shows
// nothing.
bool IsToggle(char16_t code) {
  return std::u16string_view(u"LlOoKkX").find(code) != std::u16string_view::npos;
}

bool IsDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

bool IsHexDigit(char16_t c) {
  return IsDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

int HexValue(char16_t c) {
  if (c <= u'9') return c - u'0';
  return (c | 0x20) - u'a' + 10;
}

void AppendCodePoint(std::uint32_t code_point, std::u16string& out) {
  if (code_point < 0x10000) {
    out.push_back(static_cast<char16_t>(code_point));
    return;
  }
  code_point -= 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (code_point >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (code_point & 0x3FF)));
}

// A number as codes give one, "2", "-1.5", ".5" or "2e1", with a trailing "x" when `relative`.
struct Number {
  double value = 0;
  bool relative = false;
};

class RunReader {
 public:
  RunReader(std::u16string_view codes, const RunStyle& base)
      : codes_(codes), style_(base), base_height_(base.height) {
    paragraphs_.push_back({{}, {}, base.height});
  }

  std::vector<Paragraph> Read() && {
    while (at_ < codes_.size()) {
      const char16_t c = codes_[at_++];
      switch (c) {
        case u'\\':
          Code();
          break;
        case u'{':
          OpenGroup();
          break;
        case u'}':
          CloseGroup();
          break;
        case u'\n':
          NewParagraph();
          break;
        case u'\r':
          break;
        case u'\t':
          Show(u"\t");
          break;
        case u'^':
          Caret();
          break;
        case u'%':
          Percent();
          break;
        default:
          Show(std::u16string_view(&c, 1));
      }
    }
    return std::move(paragraphs_);
  }

 private:
  // Adds to the last run while the style stays the same.
  void Show(std::u16string_view text) {
    if (text.empty()) return;
    std::vector<Run>& runs = paragraphs_.back().runs;
    if (runs.empty() || runs.back().stack != StackKind::kNone || runs.back().style != style_) {
      runs.push_back({{}, {}, StackKind::kNone, style_});
    }
    runs.back().text += text;
  }

  // Groups that open where nothing changed since the one before share its entry: a text of
  // braces alone needs no memory for each.
  void OpenGroup() {
    if (!groups_.empty() && groups_.back().style == style_ &&
        groups_.back().paragraph == paragraph_style_) {
      ++groups_.back().repeats;
      return;
    }
    groups_.push_back({style_, paragraph_style_, 1});
  }

  void CloseGroup() {
    if (groups_.empty()) return;
    Group& group = groups_.back();
    style_ = group.style;
    paragraph_style_ = group.paragraph;
    if (--group.repeats == 0) groups_.pop_back();
  }

  void NewParagraph() { paragraphs_.push_back({{}, paragraph_style_, style_.height}); }

  void Code() {
    if (at_ == codes_.size()) return;
    const char16_t code = codes_[at_++];
    switch (code) {
      case u'P':
      case u'N':
        return NewParagraph();
      case u'~':
        return Show(std::u16string_view(&kNoBreakSpace, 1));
      case u'\\':
      case u'{':
      case u'}':
        return Show(std::u16string_view(&code, 1));
      case u'L':
      case u'l':
        style_.underline = code == u'L';
        return;
      case u'O':
      case u'o':
        style_.overline = code == u'O';
        return;
      case u'K':
      case u'k':
        style_.strike = code == u'K';
        return;
      case u'H':
        return Scaled(style_.height);
      case u'W':
        return Scaled(style_.width_factor);
      case u'T':
        return Scaled(style_.tracking);
      case u'Q':
        return Oblique();
      case u'C':
        return ColorIndex();
      case u'c':
        return TrueColor();
      case u'A':
        return Align();
      case u'f':
      case u'F':
        return Font(code == u'F', Value(false));
      case u'p':
        return ParagraphProperties(Value(false));
      case u'S':
        return Stack(Value(true));
      case u'U':
        if (Unicode()) return;
        break;
      default:
        if (IsToggle(code)) return;
    }
    const char16_t shown[] = {u'\\', code};
    Show(std::u16string_view(shown, 2));
  }

  // The value up to the next ';' (or the end), which it passes; an escaped "\;" does not end a
  // stack's value.
  std::u16string_view Value(bool escapes) {
    std::size_t end = at_;
    while (end < codes_.size() && codes_[end] != u';') {
      end += escapes && codes_[end] == u'\\' && end + 1 < codes_.size() ? 2 : 1;
    }
    const std::u16string_view value = codes_.substr(at_, std::min(end, codes_.size()) - at_);
    at_ = std::min(end + 1, codes_.size());
    return value;
  }

  void SkipTerminator() {
    if (at_ < codes_.size() && codes_[at_] == u';') ++at_;
  }

  // Reads a number at the current place, and the ';' after it; none when there is no number,
  // which leaves what follows to be shown.
  std::optional<Number> ReadNumber(bool relative) {
    std::size_t end = at_;
    if (end < codes_.size() && (codes_[end] == u'+' || codes_[end] == u'-')) ++end;
    const std::size_t digits = end;
    while (end < codes_.size() && IsDigit(codes_[end]))
      ++end;
    if (end < codes_.size() && codes_[end] == u'.') {
      ++end;
      while (end < codes_.size() && IsDigit(codes_[end]))
        ++end;
    }
    if (end - digits == 0 || (end - digits == 1 && codes_[digits] == u'.')) {
      SkipTerminator();
      return std::nullopt;
    }
    if (end < codes_.size() && (codes_[end] == u'e' || codes_[end] == u'E')) {
      std::size_t exponent = end + 1;
      if (exponent < codes_.size() && (codes_[exponent] == u'+' || codes_[exponent] == u'-'))
        ++exponent;
      if (exponent < codes_.size() && IsDigit(codes_[exponent])) {
        end = exponent;
        while (end < codes_.size() && IsDigit(codes_[end]))
          ++end;
      }
    }
    const std::string text = automation::ToUtf8(std::u16string(codes_.substr(at_, end - at_)));
    at_ = end;
    Number number{std::strtod(text.c_str(), nullptr)};
    if (relative && at_ < codes_.size() && codes_[at_] == u'x') {
      number.relative = true;
      ++at_;
    }
    SkipTerminator();
    if (!std::isfinite(number.value)) return std::nullopt;
    return number;
  }

  // "\H2.5;" sets a height, "\H0.5x;" scales the one in effect; so for widths and tracking.
  void Scaled(double& property) {
    const std::optional<Number> number = ReadNumber(true);
    if (!number) return;
    const double value = std::fabs(number->value);
    const double scaled = number->relative ? property * value : value;
    if (scaled > 0 && std::isfinite(scaled)) property = scaled;
  }

  void Oblique() {
    const std::optional<Number> number = ReadNumber(false);
    if (number && std::fabs(number->value) < kSteepestOblique) style_.oblique = number->value;
  }

  // "\C1;" a color index, "\C0;" ByBlock, "\C256;" ByLayer.
  void ColorIndex() {
    const std::optional<Number> number = ReadNumber(false);
    if (!number || number->value < 0 || number->value > 256 ||
        number->value != std::floor(number->value)) {
      return;
    }
    const auto index = static_cast<int>(number->value);
    style_.color = index == 0     ? drawing::ColorValue::ByBlock()
                   : index == 256 ? drawing::ColorValue::ByLayer()
                                  : drawing::ColorValue::Indexed(static_cast<std::uint8_t>(index));
  }

  // "\c255;" a true color whose lowest byte is its red.
  void TrueColor() {
    const std::optional<Number> number = ReadNumber(false);
    if (!number || number->value < 0 || number->value != std::floor(number->value)) return;
    const auto bgr = static_cast<std::uint32_t>(std::fmod(number->value, 16777216.0));
    style_.color = drawing::ColorValue::Rgb(static_cast<std::uint8_t>(bgr & 0xFF),
                                            static_cast<std::uint8_t>(bgr >> 8 & 0xFF),
                                            static_cast<std::uint8_t>(bgr >> 16 & 0xFF));
  }

  // "\A0;" bottom, "\A1;" center, "\A2;" top; any other character the bottom.
  void Align() {
    if (at_ == codes_.size()) return;
    const char16_t value = codes_[at_++];
    style_.align = value == u'1'   ? LineAlignment::kCenter
                   : value == u'2' ? LineAlignment::kTop
                                   : LineAlignment::kBottom;
    SkipTerminator();
  }

  // "\fArial|b1|i0|c0|p34;": a family with its weight and slant; an empty name changes nothing.
  void Font(bool is_file, std::u16string_view value) {
    const std::size_t bar = value.find(u'|');
    const std::u16string_view name = value.substr(0, bar);
    if (name.empty()) return;
    style_.font = name;
    style_.font_is_file = is_file;
    style_.bold = false;
    style_.italic = false;
    for (std::size_t at = bar; at != std::u16string_view::npos;) {
      const std::size_t next = value.find(u'|', at + 1);
      const std::u16string_view part = value.substr(at + 1, next - at - 1);
      if (part.starts_with(u"b1")) style_.bold = true;
      if (part.starts_with(u"i1")) style_.italic = true;
      at = next;
    }
  }

  // "\pxi-3,l3,r1,qc,t3,c6;": indents and tab stops (those that center or end a text at them
  // taken as plain ones) in heights of the text as a whole, the alignment. What it sets holds
  // for the paragraph it stands in and for those after it in its group; what it leaves out
  // stays as it was.
  void ParagraphProperties(std::u16string_view value) {
    for (std::size_t at = 0; at < value.size();) {
      const char16_t item = value[at++];
      if (item == u'q' && at < value.size()) {
        const char16_t kind = value[at++];
        paragraph_style_.alignment = kind == u'l'   ? ParagraphAlignment::kLeft
                                     : kind == u'c' ? ParagraphAlignment::kCenter
                                     : kind == u'r' ? ParagraphAlignment::kRight
                                                    : ParagraphAlignment::kDefault;
      } else if (item == u'i' || item == u'l' || item == u'r') {
        double& indent = item == u'i'   ? paragraph_style_.first
                         : item == u'l' ? paragraph_style_.left
                                        : paragraph_style_.right;
        indent = IndentAt(value, at) * base_height_;
      } else if (item == u't') {
        paragraph_style_.tabs.clear();
        while (at < value.size()) {
          if (value[at] == u'c' || value[at] == u'r') ++at;
          paragraph_style_.tabs.push_back(IndentAt(value, at) * base_height_);
        }
        std::sort(paragraph_style_.tabs.begin(), paragraph_style_.tabs.end());
      }
    }
    paragraphs_.back().style = paragraph_style_;
  }

  // The number at `at` of a paragraph's properties, which it passes with the ',' after it; 0
  // when there is none.
  static double IndentAt(std::u16string_view value, std::size_t& at) {
    const std::size_t end = std::min(value.find(u',', at), value.size());
    const std::string text = automation::ToUtf8(std::u16string(value.substr(at, end - at)));
    at = std::min(end + 1, value.size());
    char* stop = nullptr;
    const double number = std::strtod(text.c_str(), &stop);
    return stop != text.c_str() && std::isfinite(number) ? number : 0;
  }

  // "\S1/2;": the parts before and after the first unescaped '/', '^' or '#'; an escape stands
  // for the character after it, and a control character for a blank.
  void Stack(std::u16string_view value) {
    Run run{{}, {}, StackKind::kNone, style_};
    std::u16string* part = &run.text;
    for (std::size_t at = 0; at < value.size(); ++at) {
      char16_t c = value[at];
      const bool escaped = c == u'\\' && at + 1 < value.size();
      if (escaped) c = value[++at];
      if (!escaped && run.stack == StackKind::kNone && (c == u'/' || c == u'^' || c == u'#')) {
        run.stack = c == u'/'   ? StackKind::kFraction
                    : c == u'^' ? StackKind::kTolerance
                                : StackKind::kDiagonal;
        part = &run.lower;
        continue;
      }
      *part += c < u' ' ? u' ' : c;
    }
    if (run.stack == StackKind::kNone) return Show(run.text);
    paragraphs_.back().runs.push_back(std::move(run));
  }

  // "\U+XXXX": the character of that code point.
  bool Unicode() {
    if (at_ + 5 > codes_.size() || codes_[at_] != u'+') return false;
    std::uint32_t code_point = 0;
    for (std::size_t i = 1; i <= 4; ++i) {
      if (!IsHexDigit(codes_[at_ + i])) return false;
      code_point = code_point * 16 + static_cast<std::uint32_t>(HexValue(codes_[at_ + i]));
    }
    at_ += 5;
    std::u16string character;
    AppendCodePoint(code_point, character);
    Show(character);
    return true;
  }

  // "^I" a tab, "^J" a line feed; a caret before another character a control character, shown
  // as a blank.
  void Caret() {
    if (at_ == codes_.size()) return Show(u"^");
    const char16_t next = codes_[at_++];
    if (next == u'I') return Show(u"\t");
    if (next == u'J') return NewParagraph();
    Show(next == u' ' ? u"^" : u" ");
  }

  // "%%c" a diameter sign, "%%d" a degree sign, "%%p" plus-minus, "%%%" a percent sign.
  void Percent() {
    if (at_ + 1 < codes_.size() && codes_[at_] == u'%') {
      const char16_t code = codes_[at_ + 1];
      const char16_t shown = code == u'c' || code == u'C'   ? u'\u00D8'
                             : code == u'd' || code == u'D' ? u'\u00B0'
                             : code == u'p' || code == u'P' ? u'\u00B1'
                             : code == u'%'                 ? u'%'
                                                            : u'\0';
      if (shown) {
        at_ += 2;
        return Show(std::u16string_view(&shown, 1));
      }
    }
    Show(u"%");
  }

  std::u16string_view codes_;
  std::size_t at_ = 0;
  RunStyle style_;
  double base_height_;
  ParagraphStyle paragraph_style_;
  // What was in effect where each open group began.
  struct Group {
    RunStyle style;
    ParagraphStyle paragraph;
    std::size_t repeats;
  };
  std::vector<Group> groups_;
  std::vector<Paragraph> paragraphs_;
};

}  // namespace

std::vector<Paragraph> MTextParagraphs(std::u16string_view codes, const RunStyle& base) {
  return RunReader(codes, base).Read();
}

std::u16string PlainMText(std::u16string_view codes) {
  std::u16string plain;
  const std::vector<Paragraph> paragraphs = MTextParagraphs(codes, {});
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    if (i > 0) plain += u'\n';
    for (const Run& run : paragraphs[i].runs) {
      for (const char16_t c : run.text) {
        if (c == u'\t') {
          plain += kTab;
        } else {
          plain += c;
        }
      }
      if (run.stack == StackKind::kNone) continue;
      plain += run.stack == StackKind::kFraction    ? u'/'
               : run.stack == StackKind::kTolerance ? u' '
                                                    : u'#';
      plain += run.lower;
    }
  }
  return plain;
}

}  // namespace render
