#include "xml/run_check.h"

#include <array>
#include <cstddef>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "xml/characters.h"
#include "xml/names.h"
#include "xml/reader_references.h"

namespace xml {
namespace {

constexpr std::size_t kNpos = std::string_view::npos;

enum ByteClass : unsigned char { kNameStart = 1, kNameByte = 2, kBlank = 4 };

// Names in ASCII alone: a byte from 0x80 on may begin a character the look does not check, so it
// ends the name, and whatever then follows is not what the look expects.
constexpr std::array<unsigned char, 256> kByteClass = [] {
  std::array<unsigned char, 256> table{};
  for (unsigned c = 0; c < 0x80; ++c) {
    const auto b = static_cast<unsigned char>(c);
    table[c] = static_cast<unsigned char>((IsAsciiNameStart(b) ? kNameStart : 0) |
                                          (IsAsciiNameByte(b) ? kNameByte : 0));
  }
  table[' '] = table['\t'] = table['\r'] = table['\n'] = kBlank;
  return table;
}();

bool Is(char c, ByteClass kind) {
  return (kByteClass[static_cast<unsigned char>(c)] & kind) != 0;
}

// The first of `a`, `b` or `c` in `text` from `from` on, or the text's size.
std::size_t FindAnyOf(std::string_view text, std::size_t from, char a, char b, char c) {
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a);
  const __m128i vb = _mm_set1_epi8(b);
  const __m128i vc = _mm_set1_epi8(c);
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)),
                                      _mm_cmpeq_epi8(v, vc));
    if (const int mask = _mm_movemask_epi8(hits); mask != 0) {
      return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
  }
#endif
  for (; i < text.size(); ++i) {
    if (text[i] == a || text[i] == b || text[i] == c) return i;
  }
  return text.size();
}

constexpr std::string_view kPredefinedReferences[] = {"&lt;", "&gt;", "&amp;", "&apos;", "&quot;"};

struct Reference {
  std::size_t length = 0;  // 0: not one the reader decodes
  bool blank = false;      // stands for a blank character
};

// The reference at the '&' that `text` begins with.
Reference ReferenceAt(std::string_view text) {
  if (text.size() > 1 && text[1] == '#') {
    const CharacterReference reference = ParseCharacterReference(text);
    if (reference.length == 0 || !IsXmlChar(reference.code_point)) return {};
    const char32_t c = reference.code_point;
    return {reference.length, c == ' ' || c == '\t' || c == '\n' || c == '\r'};
  }
  for (const std::string_view entity : kPredefinedReferences) {
    if (text.starts_with(entity)) return {entity.size(), false};
  }
  return {};
}

// Follows one stretch of markup and text; every step is false when it is not sure.
class RunScanner {
 public:
  explicit RunScanner(std::string_view text) : text_(text) {}

  // The whole text is one start tag that opens an element.
  bool OpeningTag() {
    std::string_view name;
    bool empty = false;
    return At(0) == '<' && StartTag(&name, &empty) && !empty && at_ == text_.size();
  }

  // The whole text is children, each closed where it opened: how many count as nodes.
  std::optional<std::uint64_t> Children() {
    std::uint64_t children = 0;
    while (at_ < text_.size()) {
      const bool counted = open_.empty();
      if (text_[at_] != '<') {
        bool shown = false;
        if (!Text(counted, &shown)) return std::nullopt;
        children += counted && shown ? 1 : 0;
        continue;
      }
      if (!Markup()) return std::nullopt;
      // An end tag is no node; it leaves the stack shorter than it found it.
      children += counted && !closed_ ? 1 : 0;
    }
    if (!open_.empty()) return std::nullopt;
    return children;
  }

 private:
  char At(std::size_t i) const { return i < text_.size() ? text_[i] : '\0'; }
  // Bytes [from, to) of the text, which the caller has seen.
  std::string_view Span(std::size_t from, std::size_t to) const {
    return {text_.data() + from, to - from};
  }

  // Past the bytes of class `kind` from `from` on, four at a time while the text lasts.
  std::size_t SkipClass(std::size_t from, ByteClass kind) const {
    const char* const text = text_.data();
    const std::size_t size = text_.size();
    for (; from + 4 <= size; from += 4) {
      if (!Is(text[from], kind)) return from;
      if (!Is(text[from + 1], kind)) return from + 1;
      if (!Is(text[from + 2], kind)) return from + 2;
      if (!Is(text[from + 3], kind)) return from + 3;
    }
    while (from < size && Is(text[from], kind))
      ++from;
    return from;
  }

  std::size_t SkipBlanks(std::size_t from) const {
    return Is(At(from), kBlank) ? SkipClass(from + 1, kBlank) : from;
  }

  // Past the name that starts at `from`; `from` when none does.
  std::size_t NameEnd(std::size_t from) const {
    return Is(At(from), kNameStart) ? SkipClass(from + 1, kNameByte) : from;
  }

  // Text up to the next '<' or the end; when `counted`, `*shown` tells whether some of it is not
  // blank once decoded.
  bool Text(bool counted, bool* shown) {
    while (true) {
      const std::size_t stop = FindAnyOf(text_, at_, '<', '&', ']');
      if (counted && !*shown) {
        for (std::size_t i = at_; i < stop && !*shown; ++i)
          *shown = !Is(text_[i], kBlank);
      }
      at_ = stop;
      if (at_ == text_.size() || text_[at_] == '<') return true;
      if (text_[at_] == ']') {
        if (text_.substr(at_, 3) == "]]>") return false;
        *shown = true;
        ++at_;
        continue;
      }
      const Reference reference = ReferenceAt(text_.substr(at_));
      if (reference.length == 0) return false;
      *shown = *shown || !reference.blank;
      at_ += reference.length;
    }
  }

  bool Markup() {
    closed_ = false;
    const char next = At(at_ + 1);
    if (next == '/') return EndTag();
    if (next == '!') return CommentOrCdata();
    if (next == '?') return Instruction();
    std::string_view name;
    bool empty = false;
    if (!StartTag(&name, &empty)) return false;
    if (!empty) open_.push_back(name);
    return true;
  }

  // At a start tag's '<': past its '>'.
  bool StartTag(std::string_view* name, bool* empty) {
    const std::size_t name_end = NameEnd(at_ + 1);
    if (name_end == at_ + 1) return false;
    *name = Span(at_ + 1, name_end);
    at_ = name_end;
    attributes_ = 0;
    while (true) {
      const std::size_t next = SkipBlanks(at_);
      const bool spaced = next > at_;
      at_ = next;
      const char c = At(at_);
      if (c == '>' || (c == '/' && At(at_ + 1) == '>')) {
        *empty = c == '/';
        at_ += *empty ? 2 : 1;
        return true;
      }
      if (!spaced || !Attribute()) return false;
    }
  }

  // name = "value", its references decoded, its name not the same as another's of the tag.
  bool Attribute() {
    const std::size_t name_end = NameEnd(at_);
    if (name_end == at_) return false;
    const std::string_view name = Span(at_, name_end);
    at_ = SkipBlanks(name_end);
    if (At(at_) != '=') return false;
    at_ = SkipBlanks(at_ + 1);
    const char quote = At(at_);
    if (quote != '"' && quote != '\'') return false;
    for (++at_;;) {
      at_ = FindAnyOf(text_, at_, quote, '<', '&');
      if (at_ == text_.size() || text_[at_] == '<') return false;
      if (text_[at_] == quote) break;
      const Reference reference = ReferenceAt(text_.substr(at_));
      if (reference.length == 0) return false;
      at_ += reference.length;
    }
    ++at_;
    return IsNewAttribute(name);
  }

  bool IsNewAttribute(std::string_view name) {
    if (attributes_ == names_.size()) return false;
    for (std::size_t i = 0; i < attributes_; ++i) {
      if (names_[i] == name) return false;
    }
    names_[attributes_++] = name;
    return true;
  }

  // "</name>", blanks allowed before '>', closing the element open last.
  bool EndTag() {
    if (open_.empty()) return false;
    const std::string_view name = open_.back();
    if (text_.substr(at_ + 2, name.size()) != name) return false;
    at_ = SkipBlanks(at_ + 2 + name.size());
    if (At(at_) != '>') return false;
    ++at_;
    open_.pop_back();
    closed_ = true;
    return true;
  }

  // A comment holds no "--" and does not end with '-'.
  bool CommentOrCdata() {
    const std::string_view rest = text_.substr(at_);
    if (rest.starts_with("<!--")) {
      const std::size_t dashes = rest.find("--", 4);
      if (dashes == kNpos || dashes + 2 >= rest.size() || rest[dashes + 2] != '>') return false;
      if (dashes > 4 && rest[dashes - 1] == '-') return false;
      at_ += dashes + 3;
      return true;
    }
    if (rest.starts_with("<![CDATA[")) {
      const std::size_t close = rest.find("]]>", 9);
      if (close == kNpos) return false;
      at_ += close + 3;
      return true;
    }
    return false;
  }

  // A target other than "xml" in any case, then "?>" or blanks and anything up to "?>".
  bool Instruction() {
    const std::size_t target = at_ + 2;
    const std::size_t end = NameEnd(target);
    if (end == target) return false;
    if (end - target == 3 && (text_[target] | 0x20) == 'x' && (text_[target + 1] | 0x20) == 'm' &&
        (text_[target + 2] | 0x20) == 'l') {
      return false;
    }
    if (At(end) == '?' && At(end + 1) == '>') {
      at_ = end + 2;
      return true;
    }
    if (!Is(At(end), kBlank)) return false;
    const std::size_t close = text_.find("?>", end);
    if (close == kNpos) return false;
    at_ = close + 2;
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::vector<std::string_view> open_;  // the names of the elements open, innermost last
  bool closed_ = false;                 // the last markup was an end tag
  // A tag with more attributes than this is left to a parse.
  std::array<std::string_view, 16> names_;
  std::size_t attributes_ = 0;
};

}  // namespace

std::optional<std::uint64_t> CheckRun(std::string_view parent_tag, std::string_view content) {
  if (!RunScanner(parent_tag).OpeningTag()) return std::nullopt;
  return RunScanner(content).Children();
}

}  // namespace xml
