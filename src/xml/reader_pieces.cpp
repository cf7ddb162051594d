#include "xml/reader_pieces.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "xml/reader_prescan.h"

namespace xml {
namespace {

constexpr std::size_t kNpos = std::string_view::npos;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

struct StartTag {
  std::string_view name;
  std::size_t end;  // past its '>'
  bool empty;       // "<name/>"
};

constexpr std::size_t kBlock = 64;

// Where the bytes that make up markup stand in a block of 64, one bit per byte.
struct Marks {
  std::uint64_t less = 0;
  std::uint64_t greater = 0;
  std::uint64_t double_quote = 0;
  std::uint64_t single_quote = 0;
  std::uint64_t Any() const { return less | greater | double_quote | single_quote; }
};

Marks MarksOf(const char* block) {
  Marks marks;
#if defined(__SSE2__)
  for (int part = 0; part < 4; ++part) {
    const __m128i bytes = _mm_loadu_si128(
        reinterpret_cast<const __m128i*>(block + static_cast<std::ptrdiff_t>(16 * part)));
    const auto bits = [&](char c) {
      return static_cast<std::uint64_t>(static_cast<std::uint16_t>(
                 _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)))))
             << (16 * part);
    };
    marks.less |= bits('<');
    marks.greater |= bits('>');
    marks.double_quote |= bits('"');
    marks.single_quote |= bits('\'');
  }
#else
  for (std::size_t i = 0; i < kBlock; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    marks.less |= block[i] == '<' ? bit : 0;
    marks.greater |= block[i] == '>' ? bit : 0;
    marks.double_quote |= block[i] == '"' ? bit : 0;
    marks.single_quote |= block[i] == '\'' ? bit : 0;
  }
#endif
  return marks;
}

// Follows the nesting of elements by their tags alone: names and values are not checked, and a
// construct it cannot place ends the scan (kNpos). Quoted values are passed whole, so a '>' in
// one ends nothing.
class StructureScan {
 public:
  explicit StructureScan(std::string_view text) : text_(text) {}

  char At(std::size_t i) const { return i < text_.size() ? text_[i] : '\0'; }

  std::size_t NextMarkup(std::size_t from) const { return text_.find('<', from); }

  // The marks of the 64 bytes from `block`; past the text's end, none.
  Marks MarksAt(std::size_t block) const {
    if (text_.size() - block >= kBlock) return MarksOf(text_.data() + block);
    char last[kBlock] = {};
    std::memcpy(last, text_.data() + block, text_.size() - block);
    return MarksOf(last);
  }

  std::size_t SkipBlanks(std::size_t from) const {
    while (from < text_.size() && IsBlank(text_[from]))
      ++from;
    return from;
  }

  std::size_t After(std::size_t from, std::string_view closing) const {
    const std::size_t at = text_.find(closing, from);
    return at == kNpos ? kNpos : at + closing.size();
  }

  // A comment, CDATA section or processing instruction at `lt`: past its end.
  std::size_t SkipSpecial(std::size_t lt) const {
    const std::string_view rest = text_.substr(lt);
    if (rest.starts_with("<!--")) return After(lt + 4, "-->");
    if (rest.starts_with("<![CDATA[")) return After(lt + 9, "]]>");
    if (rest.starts_with("<?")) return After(lt + 2, "?>");
    return kNpos;
  }

  // A document type declaration at `lt`, with its internal subset: past its '>'.
  std::size_t SkipDoctype(std::size_t lt) const {
    bool in_subset = false;
    for (std::size_t i = lt + 2; i < text_.size(); ++i) {
      const char c = text_[i];
      if (c == '"' || c == '\'') {
        i = text_.find(c, i + 1);
        if (i == kNpos) return kNpos;
      } else if (in_subset && c == '<' && (At(i + 1) == '!' || At(i + 1) == '?')) {
        const std::size_t end = text_.substr(i).starts_with("<!--") ? After(i + 4, "-->")
                                : At(i + 1) == '?'                  ? After(i + 2, "?>")
                                                                    : i + 1;
        if (end == kNpos) return kNpos;
        i = end - 1;
      } else if (c == '[' && !in_subset) {
        in_subset = true;
      } else if (c == ']' && in_subset) {
        in_subset = false;
      } else if (c == '>' && !in_subset) {
        return i + 1;
      }
    }
    return kNpos;
  }

  std::optional<StartTag> ScanStartTag(std::size_t lt) const {
    std::size_t name_end = lt + 1;
    while (name_end < text_.size() && !IsBlank(text_[name_end]) && text_[name_end] != '/' &&
           text_[name_end] != '>') {
      ++name_end;
    }
    if (name_end == lt + 1) return std::nullopt;
    for (std::size_t i = name_end; i < text_.size(); ++i) {
      const char c = text_[i];
      if (c == '"' || c == '\'') {
        i = text_.find(c, i + 1);
        if (i == kNpos) return std::nullopt;
      } else if (c == '>') {
        return StartTag{text_.substr(lt + 1, name_end - lt - 1), i + 1, text_[i - 1] == '/'};
      } else if (c == '<') {
        return std::nullopt;
      }
    }
    return std::nullopt;
  }

  // "</name>" at `lt`, blanks allowed before '>': past it.
  std::size_t EndTagOf(std::size_t lt, std::string_view name) const {
    if (text_.substr(lt + 2, name.size()) != name) return kNpos;
    const std::size_t close = SkipBlanks(lt + 2 + name.size());
    return At(close) == '>' ? close + 1 : kNpos;
  }

  // The content of an element whose start tag ends at `from`: past its end tag. The text is
  // looked at 64 bytes at a time, and only at its '<', '>' and quotes.
  std::size_t SkipContent(std::size_t from) const {
    enum class State { kContent, kStartTag, kInDoubleQuotes, kInSingleQuotes, kEndTag };
    State state = State::kContent;
    std::size_t depth = 1;
    std::size_t block = from;
    while (block < text_.size()) {
      const Marks marks = MarksAt(block);
      std::size_t resume = kNpos;  // after a comment, CDATA section or instruction
      for (std::uint64_t left = marks.Any(); left != 0 && resume == kNpos; left &= left - 1) {
        const int bit = std::countr_zero(left);
        const std::uint64_t mark = std::uint64_t{1} << bit;
        const std::size_t at = block + static_cast<std::size_t>(bit);
        switch (state) {
          case State::kContent:
            if ((marks.less & mark) == 0) break;
            if (At(at + 1) == '/') {
              state = State::kEndTag;
            } else if (At(at + 1) == '!' || At(at + 1) == '?') {
              resume = SkipSpecial(at);
              if (resume == kNpos) return kNpos;
            } else {
              state = State::kStartTag;
            }
            break;
          case State::kStartTag:
            if (marks.double_quote & mark) {
              state = State::kInDoubleQuotes;
            } else if (marks.single_quote & mark) {
              state = State::kInSingleQuotes;
            } else if (marks.greater & mark) {
              if (text_[at - 1] != '/') ++depth;
              state = State::kContent;
            } else {
              return kNpos;  // a '<' inside a tag
            }
            break;
          case State::kInDoubleQuotes:
            if (marks.double_quote & mark) state = State::kStartTag;
            break;
          case State::kInSingleQuotes:
            if (marks.single_quote & mark) state = State::kStartTag;
            break;
          case State::kEndTag:
            if (marks.greater & mark) {
              if (--depth == 0) return at + 1;
              state = State::kContent;
            } else if (marks.less & mark) {
              return kNpos;
            }
            break;
        }
      }
      block = resume != kNpos ? resume : block + kBlock;
    }
    return kNpos;
  }

  // Past the XML declaration, comments, processing instructions and the document type before
  // the root: where the root's '<' stands.
  std::size_t SkipProlog() const {
    std::size_t pos = StartsWithUtf8Bom(text_) ? 3 : 0;
    while (true) {
      pos = SkipBlanks(pos);
      if (At(pos) != '<') return kNpos;
      const char next = At(pos + 1);
      if (next == '?' || text_.substr(pos).starts_with("<!--")) {
        pos = SkipSpecial(pos);
      } else if (text_.substr(pos).starts_with("<!DOCTYPE")) {
        pos = SkipDoctype(pos);
      } else if (next == '!') {
        return kNpos;
      } else {
        return pos;
      }
      if (pos == kNpos) return kNpos;
    }
  }

 private:
  std::string_view text_;
};

// Cuts the children of one element into runs of about `piece_bytes`, each ending after a
// child's last '>'.
class RunCutter {
 public:
  RunCutter(PiecePlan& plan, TextRange parent_tag, std::string_view parent_name, bool list,
            std::size_t piece_bytes)
      : plan_(plan),
        parent_tag_(parent_tag),
        parent_name_(parent_name),
        list_(list),
        piece_bytes_(piece_bytes),
        start_(parent_tag.end) {}

  void Restart(std::size_t at) { start_ = at; }

  // A child ends at `end`.
  void ChildEnds(std::size_t end) {
    if (end - start_ >= piece_bytes_) Cut(end);
  }

  // The runs so far end at `end`, where another element or the parent's end tag begins. A list
  // gives at least one run, so that it is dispatched even without children.
  void Close(std::size_t end) {
    if (end > start_ || (list_ && !emitted_)) Cut(end);
  }

 private:
  void Cut(std::size_t end) {
    plan_.pieces.push_back({parent_tag_, parent_name_, {start_, end}, list_, list_ && !emitted_});
    emitted_ = true;
    start_ = end;
  }

  PiecePlan& plan_;
  TextRange parent_tag_;
  std::string_view parent_name_;
  bool list_;
  std::size_t piece_bytes_;
  std::size_t start_;
  bool emitted_ = false;
};

bool IsListName(std::span<const std::string_view> list_names, std::string_view name) {
  return std::find(list_names.begin(), list_names.end(), name) != list_names.end();
}

// The children of the element whose start tag is `tag` at `tag_range`, cut into runs: past
// its end tag, or kNpos.
std::size_t CutChildren(const StructureScan& scan, PiecePlan& plan, const StartTag& tag,
                        TextRange tag_range, bool list,
                        std::span<const std::string_view> list_names, std::size_t piece_bytes) {
  RunCutter runs(plan, tag_range, tag.name, list, piece_bytes);
  std::size_t pos = tag.end;
  while (true) {
    const std::size_t lt = scan.NextMarkup(pos);
    if (lt == kNpos) return kNpos;
    const char next = scan.At(lt + 1);
    if (next == '/') {
      runs.Close(lt);
      if (!list) plan.root_end = lt;
      return scan.EndTagOf(lt, tag.name);
    }
    if (next == '!' || next == '?') {
      pos = scan.SkipSpecial(lt);
      if (pos == kNpos) return kNpos;
      runs.ChildEnds(pos);
      continue;
    }
    const std::optional<StartTag> child = scan.ScanStartTag(lt);
    if (!child) return kNpos;
    if (!list && !child->empty && IsListName(list_names, child->name)) {
      runs.Close(lt);
      pos = CutChildren(scan, plan, *child, {lt, child->end}, true, list_names, piece_bytes);
      if (pos == kNpos) return kNpos;
      runs.Restart(pos);
      continue;
    }
    pos = child->empty ? child->end : scan.SkipContent(child->end);
    if (pos == kNpos) return kNpos;
    runs.ChildEnds(pos);
  }
}

}  // namespace

std::optional<PiecePlan> PlanPieces(std::string_view text,
                                    std::span<const std::string_view> list_names,
                                    std::size_t piece_bytes) {
  const StructureScan scan(text);
  const std::size_t root_at = scan.SkipProlog();
  if (root_at == kNpos) return std::nullopt;
  const std::optional<StartTag> root = scan.ScanStartTag(root_at);
  if (!root || root->empty) return std::nullopt;
  PiecePlan plan;
  plan.root_tag = {root_at, root->end};
  const std::size_t end = CutChildren(scan, plan, *root, plan.root_tag, false, list_names,
                                      std::max<std::size_t>(piece_bytes, 1));
  if (end == kNpos || plan.pieces.empty()) return std::nullopt;
  return plan;
}

}  // namespace xml
