#include "render/mtext_layout.h"

#include <cstdint>

namespace render {
namespace {

constexpr char16_t kNoBreakSpace = u'\u00A0';
constexpr std::u16string_view kTab = u"    ";

// Codes that switch a property on or off and take no value: underline, overline, strike-through
// and the dimension line's wrap.
bool IsToggle(char16_t code) {
  return std::u16string_view(u"LlOoKkX").find(code) != std::u16string_view::npos;
}

// Codes whose value runs to the next ';': alignment, colors, font, height, oblique angle,
// tracking, width and paragraph settings.
bool TakesValue(char16_t code) {
  return std::u16string_view(u"ACcFfHQTWp").find(code) != std::u16string_view::npos;
}

bool IsHexDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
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

class PlainText {
 public:
  explicit PlainText(std::u16string_view codes) : codes_(codes) {}

  std::u16string Run() && {
    while (at_ < codes_.size()) {
      const char16_t c = codes_[at_++];
      switch (c) {
        case u'\\':
          Code();
          break;
        case u'{':
        case u'}':
          break;
        case u'\n':
          out_ += u'\n';
          break;
        case u'\r':
          break;
        case u'\t':
          out_ += kTab;
          break;
        case u'^':
          Caret();
          break;
        case u'%':
          Percent();
          break;
        default:
          out_ += c;
      }
    }
    return std::move(out_);
  }

 private:
  void Code() {
    if (at_ == codes_.size()) return;
    const char16_t code = codes_[at_++];
    if (code == u'P' || code == u'N') {
      out_ += u'\n';
    } else if (code == u'~') {
      out_ += kNoBreakSpace;
    } else if (code == u'\\' || code == u'{' || code == u'}') {
      out_ += code;
    } else if (IsToggle(code)) {
      // shows nothing
    } else if (TakesValue(code)) {
      Value();
    } else if (code == u'S') {
      Stack(Value());
    } else if (code == u'U' && Unicode()) {
      // appended
    } else {
      out_ += u'\\';
      out_ += code;
    }
  }

  // The value up to the next ';' (or the end), which it passes.
  std::u16string_view Value() {
    const std::size_t end = codes_.find(u';', at_);
    const std::size_t stop = end == std::u16string_view::npos ? codes_.size() : end;
    const std::u16string_view value = codes_.substr(at_, stop - at_);
    at_ = end == std::u16string_view::npos ? codes_.size() : end + 1;
    return value;
  }

  // "1/2" and "1#2" as written; the tolerance form "+0.1^-0.2" with a blank between.
  void Stack(std::u16string_view value) {
    for (const char16_t c : value) {
      if (c == u'^') {
        out_ += u' ';
      } else if (c != u'\\') {
        out_ += c;
      }
    }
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
    AppendCodePoint(code_point, out_);
    return true;
  }

  // "^I" a tab, "^J" a line feed; a caret before another character a control character, shown
  // as a blank.
  void Caret() {
    if (at_ == codes_.size()) {
      out_ += u'^';
      return;
    }
    const char16_t next = codes_[at_++];
    if (next == u'I') {
      out_ += kTab;
    } else if (next == u'J') {
      out_ += u'\n';
    } else if (next == u' ') {
      out_ += u'^';
    } else {
      out_ += u' ';
    }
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
        out_ += shown;
        at_ += 2;
        return;
      }
    }
    out_ += u'%';
  }

  std::u16string_view codes_;
  std::size_t at_ = 0;
  std::u16string out_;
};

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t';
}

std::u16string_view TrimEnd(std::u16string_view text) {
  while (!text.empty() && IsBlank(text.back()))
    text.remove_suffix(1);
  return text;
}

// Words and the blanks before each, greedily gathered into lines no longer than `width`.
void WrapParagraph(std::u16string_view paragraph, double width, const TextLength& length,
                   std::vector<std::u16string>& lines) {
  if (width <= 0) {
    lines.emplace_back(TrimEnd(paragraph));
    return;
  }
  std::u16string line;
  std::size_t at = 0;
  while (at < paragraph.size()) {
    std::size_t word = at;
    while (word < paragraph.size() && IsBlank(paragraph[word]))
      ++word;
    std::size_t end = word;
    while (end < paragraph.size() && !IsBlank(paragraph[end]))
      ++end;
    const std::u16string_view blanks = paragraph.substr(at, word - at);
    const std::u16string_view text = paragraph.substr(word, end - word);
    at = end;
    if (text.empty()) {
      line += blanks;
      break;
    }
    std::u16string longer = line + std::u16string(blanks) + std::u16string(text);
    if (!TrimEnd(line).empty() && length(longer) > width) {
      lines.emplace_back(TrimEnd(line));
      line = text;
    } else {
      line = std::move(longer);
    }
  }
  lines.emplace_back(TrimEnd(line));
}

}  // namespace

std::u16string PlainMText(std::u16string_view codes) {
  return PlainText(codes).Run();
}

std::vector<std::u16string> WrapLines(std::u16string_view plain, double width,
                                      const TextLength& length) {
  std::vector<std::u16string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = plain.find(u'\n', start);
    const std::size_t stop = end == std::u16string_view::npos ? plain.size() : end;
    WrapParagraph(plain.substr(start, stop - start), width, length, lines);
    if (end == std::u16string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace render
