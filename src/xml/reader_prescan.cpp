#include "xml/reader_prescan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "automation/unicode.h"
#include "xml/characters.h"
#include "xml/plain_tags.h"
#include "xml/reader.h"
#include "xml/text_map.h"

namespace xml {
namespace {

constexpr std::size_t kNpos = std::string_view::npos;

}  // namespace

ParseFailure FailAt(std::int32_t code, std::string what, std::size_t offset) {
  return {code, what + ".", offset};
}

namespace {

bool IsForbiddenControl(unsigned char b) {
  return b < 0x20 && b != '\t' && b != '\n' && b != '\r';
}

bool IsPlainByte(unsigned char b) {
  return b < 0x80 && !IsForbiddenControl(b);
}

// Whether none of eight bytes is >= 0x80 or < 0x20: b - 0x20 sets the high bit exactly for
// bytes below 0x20 (or >= 0xA0). A borrow between bytes only ever follows a byte below 0x20,
// so it cannot hide one.
bool IsPlainWord(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  return ((word | (word - kOnes * 0x20)) & kHighBits) == 0;
}

// Marks a line break at `i` of `whole`, where a line feed or carriage return stands.
void MarkLineBreak(std::string_view whole, std::size_t i, TextMap* map) {
  if (whole[i] == '\r') {
    map->MarkLineBreak(i);
    if (i + 1 < whole.size() && whole[i + 1] == '\n') map->MarkNoCharacter(i + 1);
  } else if (i == 0 || whole[i - 1] != '\r') {
    map->MarkLineBreak(i);
  }
}

// Whether byte `b` is plain ASCII text, marking it in `map` when it breaks a line and noting
// in `controls` a tab, line feed or carriage return.
bool IsPlainByteMarking(std::string_view whole, std::size_t i, TextMap* map, bool* controls) {
  const auto b = static_cast<unsigned char>(whole[i]);
  if (b < 0x20) {
    if (b == '\n' || b == '\r') MarkLineBreak(whole, i, map);
    *controls = *controls || b == '\t' || b == '\n' || b == '\r';
  }
  return IsPlainByte(b);
}

// Past the plain bytes from `i` on, a block at a time: stops at the block that holds a byte below
// 0x20 or from 0x80 on (tab, line feed and carriage return included), or where too few bytes are
// left for one.
std::size_t SkipPlainBlocks(const unsigned char* bytes, std::size_t i, std::size_t size) {
#if defined(__SSE2__)
  // Compared as signed bytes, those from 0x80 on are negative: one comparison finds them and
  // the controls alike.
  const __m128i space = _mm_set1_epi8(0x20);
  const auto low = [&](std::size_t at) {
    return _mm_cmplt_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at)), space);
  };
  for (; i + 64 <= size; i += 64) {
    const __m128i any =
        _mm_or_si128(_mm_or_si128(low(i), low(i + 16)), _mm_or_si128(low(i + 32), low(i + 48)));
    if (_mm_movemask_epi8(any) != 0) break;
  }
  for (; i + 16 <= size; i += 16) {
    if (_mm_movemask_epi8(low(i)) != 0) break;
  }
#endif
  for (; i + sizeof(std::uint64_t) <= size; i += sizeof(std::uint64_t)) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    if (!IsPlainWord(word)) break;
  }
  return i;
}

// Offset of the first byte from `from` on that is not plain ASCII text (a byte >= 0x80 or a
// control XML does not allow), or kNpos; the line breaks before it are marked in `map`. Plain
// text is skipped a block at a time; tab, line feed and carriage return send a block to the
// byte-wise test, which notes them in `controls`. `whole` is the text that `text` begins.
std::size_t FindNonPlainByte(std::string_view whole, std::string_view text, std::size_t from,
                             TextMap* map, bool* controls) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  // The byte-wise test covers at least the block where the skipping stopped.
  constexpr std::size_t kByteWise = 16;
  for (std::size_t i = from; i < text.size();) {
    i = SkipPlainBlocks(bytes, i, text.size());
    for (const std::size_t stop = std::min(text.size(), i + kByteWise); i < stop; ++i) {
      if (!IsPlainByteMarking(whole, i, map, controls)) return i;
    }
  }
  return kNpos;
}

// Offset of U+FFFE or U+FFFF in valid UTF-8, or kNpos.
std::size_t FindNoncharacter(std::string_view utf8) {
  for (std::size_t i = utf8.find("\xEF\xBF"); i != kNpos; i = utf8.find("\xEF\xBF", i + 1)) {
    if (i + 2 < utf8.size() && (utf8[i + 2] == '\xBE' || utf8[i + 2] == '\xBF')) return i;
  }
  return kNpos;
}

ParseFailure ForbiddenCharacter(std::size_t offset, char32_t c) {
  return FailAt(parse_error_code::kInvalidCharacter,
                "Character " + CodePointName(c) + " is not allowed in an XML document", offset);
}

// A tag's bytes that matter, each counted in a field of its own of a sum: '<', '=', '"', '\''.
constexpr int kTagFieldBits = 16;
constexpr std::array<std::uint64_t, 256> kTagByteCounts = [] {
  std::array<std::uint64_t, 256> table{};
  table['<'] = std::uint64_t{1};
  table['='] = std::uint64_t{1} << kTagFieldBits;
  table['"'] = std::uint64_t{1} << (2 * kTagFieldBits);
  table['\''] = std::uint64_t{1} << (3 * kTagFieldBits);
  return table;
}();

// The bytes of `text` from `from` on that may count in a tag, up to its first '>': the offset of
// that '>' and the sum of kTagByteCounts over the bytes before it. A '>' must come.
struct TagScan {
  std::size_t end;
  std::uint64_t counts;
};

TagScan ScanTag(std::string_view text, std::size_t from) {
  std::uint64_t counts = 0;
  std::size_t end = from;
#if defined(__SSE2__)
  // Sixteen bytes at a time: the few that count are picked out by mask and added one by one.
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const __m128i close = _mm_set1_epi8('>');
  const __m128i open = _mm_set1_epi8('<');
  const __m128i equals = _mm_set1_epi8('=');
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i apostrophe = _mm_set1_epi8('\'');
  for (; end + 16 <= text.size(); end += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + end));
    const auto closes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, close)));
    const __m128i counted =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, open), _mm_cmpeq_epi8(v, equals)),
                     _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, apostrophe)));
    auto marks = static_cast<unsigned>(_mm_movemask_epi8(counted));
    // Only the bytes before the first '>' belong to the tag.
    if (closes != 0) marks &= (closes & (0u - closes)) - 1;
    for (; marks != 0; marks &= marks - 1) {
      counts += kTagByteCounts[bytes[end + static_cast<std::size_t>(std::countr_zero(marks))]];
    }
    if (closes != 0) return {end + static_cast<std::size_t>(std::countr_zero(closes)), counts};
  }
#endif
  // Counted without a branch per byte but the end's: tags are short, their bytes unpredictable.
  for (char c; (c = text[end]) != '>'; ++end) {
    counts += kTagByteCounts[static_cast<unsigned char>(c)];
  }
  return {end, counts};
}

// Past the '>' of the start or end tag whose name starts at `from`, when the tag is plain: no
// '<' in it, at most one attribute (so no name can repeat) and its value, if any, quoted by the
// only two quotes of the tag, so that the first '>' is the tag's end. kNpos otherwise.
// `last_close` is the text's last '>', which ends every scan started before it.
std::size_t SkipPlainTag(std::string_view text, std::size_t from, std::size_t last_close) {
  if (last_close == kNpos || from > last_close) return kNpos;
  const auto [end, counts] = ScanTag(text, from);
  if (end - from >= (std::size_t{1} << kTagFieldBits)) return kNpos;
  constexpr std::uint64_t kNoAttribute = 0;
  constexpr std::uint64_t kDoubleQuoted =
      (std::uint64_t{1} << kTagFieldBits) | (std::uint64_t{2} << (2 * kTagFieldBits));
  constexpr std::uint64_t kSingleQuoted =
      (std::uint64_t{1} << kTagFieldBits) | (std::uint64_t{2} << (3 * kTagFieldBits));
  return counts == kNoAttribute || counts == kDoubleQuoted || counts == kSingleQuoted ? end + 1
                                                                                      : kNpos;
}

// The next '<' from `from` on, which in a document without blanks between tags is right there.
std::size_t FindMarkup(std::string_view text, std::size_t from) {
  return from < text.size() && text[from] == '<' ? from : text.find('<', from);
}

// Past the end of the construct that `close` closes, searched from `from`, or kNpos.
std::size_t SkipPast(std::string_view text, std::size_t from, std::string_view close) {
  const std::size_t end = text.find(close, from);
  return end == kNpos ? kNpos : end + close.size();
}

// The looks at the text before it is parsed, in one sweep of blocks that stay in the cache:
// each block's characters are checked, then its markup is scanned while the block is still
// there. The scan tells whether a text that parses needs none of the checks of the parsed tree:
// it holds no reference to decode, no tag with more than one attribute, no '<' in an attribute
// value, no carriage return in a processing instruction and no document type. That spares
// large plain documents a walk over every node; anything the scan does not follow gets the
// full check, which also names the fault.
class TextSweep {
 public:
  TextSweep(std::string_view text, TextMap* map, TagKernel kernel)
      : text_(text), last_close_(text.rfind('>')), map_(map), kernel_(kernel) {}

  // The first character XML does not allow or invalid UTF-8, if any.
  std::optional<ParseFailure> Run() {
    if (StartsWithUtf8Bom(text_)) {
      for (std::size_t i = 0; i < 3; ++i) {
        map_->MarkNoCharacter(i);
      }
      next_character_ = 3;
    }
    constexpr std::size_t kBlock = std::size_t{1} << 16;
    for (std::size_t block = 0; block < text_.size(); block += kBlock) {
      const std::size_t end = std::min(text_.size(), block + kBlock);
      if (auto failure = CheckCharacters(end)) return failure;
      if (plain_) ScanMarkup(block, end);
    }
    return std::nullopt;
  }

  // After Run found no fault.
  bool Plain() const { return plain_; }
  bool CheckNames() const { return check_names_; }
  bool LineControls() const { return line_controls_; }

 private:
  // The input must be UTF-8 holding only characters XML 1.0 allows. A valid UTF-8 sequence
  // holds no ASCII byte, so each run of non-ASCII bytes is checked on its own. Checks from where
  // the last call stopped to `limit`; a run that starts before it is checked whole.
  std::optional<ParseFailure> CheckCharacters(std::size_t limit) {
    const std::string_view text = text_.substr(0, limit);
    for (std::size_t i = FindNonPlainByte(text_, text, next_character_, map_, &line_controls_);
         i != kNpos;) {
      const auto b = static_cast<unsigned char>(text_[i]);
      if (b < 0x80) return ForbiddenCharacter(i, b);
      std::size_t end = i;
      while (end < text_.size() && static_cast<unsigned char>(text_[end]) >= 0x80) {
        ++end;
      }
      const std::string_view run = text_.substr(i, end - i);
      const std::size_t malformed = automation::FindInvalidUtf8(run);
      if (malformed != kNpos) {
        return FailAt(parse_error_code::kInvalidUtf8, "Invalid UTF-8 byte sequence", i + malformed);
      }
      const std::size_t noncharacter = FindNoncharacter(run);
      if (noncharacter != kNpos) {
        return ForbiddenCharacter(i + noncharacter,
                                  run[noncharacter + 2] == '\xBE' ? 0xFFFE : 0xFFFF);
      }
      for (std::size_t k = i; k < end; ++k) {
        if ((static_cast<unsigned char>(text_[k]) & 0xC0) == 0x80) map_->MarkNoCharacter(k);
      }
      if (!check_names_ && InMarkupName(i)) {
        check_names_ = true;
        plain_ = false;
      }
      next_character_ = end;
      i = end < limit ? FindNonPlainByte(text_, text, end, map_, &line_controls_) : kNpos;
    }
    next_character_ = std::max(next_character_, limit);
    return std::nullopt;
  }

  // Scans the markup that starts before `limit`; a construct that starts there is followed to
  // its end. Runs of plain tags are passed a chunk at a time by the kernel; what it is in doubt
  // of is followed construct by construct until past the chunk that held the doubt.
  void ScanMarkup(std::size_t block, std::size_t limit) {
    if (text_.substr(block, limit - block).find('&') != kNpos) {
      plain_ = false;
      return;
    }
    const std::string_view text = text_.substr(0, limit);
    for (std::size_t tags_from = 0;;) {
      if (next_markup_ >= tags_from && next_markup_ < limit) {
        const PlainTagRun run = SkipPlainTags(text_, next_markup_, limit, kernel_);
        next_markup_ = run.end;
        tags_from = run.stop;
      }
      const std::size_t open = FindMarkup(text, next_markup_);
      if (open == kNpos) break;
      const std::size_t next = SkipConstruct(open);
      if (next == kNpos) {
        plain_ = false;
        return;
      }
      next_markup_ = next;
    }
    // The text that runs on past the block is looked at up to its end, and the next block's
    // look starts two bytes early, so that a "]]>" across their border is seen.
    if (next_markup_ < limit && HoldsCdataEnd(next_markup_, limit)) {
      plain_ = false;
      return;
    }
    next_markup_ = std::max(next_markup_, limit - std::min<std::size_t>(limit, 2));
  }

  // Past the plain construct at `open`, and the text before it, or kNpos.
  std::size_t SkipConstruct(std::size_t open) const {
    if (open > next_markup_ && HoldsCdataEnd(next_markup_, open)) return kNpos;
    const std::string_view markup = text_.substr(open);
    // Mostly a start or end tag: its second byte tells it from the rest.
    const char second = markup.size() > 1 ? markup[1] : '\0';
    if (second != '!' && second != '?') return SkipPlainTag(text_, open + 1, last_close_);
    if (markup.starts_with("<!--")) {
      const std::size_t next = SkipPast(text_, open + 4, "-->");
      return next != kNpos && IsPlainComment(open + 4, next - 3) ? next : kNpos;
    }
    if (markup.starts_with("<![CDATA[")) return SkipPast(text_, open + 9, "]]>");
    if (markup.starts_with("<?")) {
      const std::size_t next = SkipPast(text_, open + 2, "?>");
      return next != kNpos && text_.substr(open, next - open).find('\r') == kNpos ? next : kNpos;
    }
    return kNpos;
  }

  // Whether the text between `from` and `to` holds "]]>", which text may not.
  bool HoldsCdataEnd(std::size_t from, std::size_t to) const {
    return text_.substr(from, to - from).find("]]>") != kNpos;
  }

  // A comment's text may not hold "--" nor end with '-'.
  bool IsPlainComment(std::size_t from, std::size_t to) const {
    const std::string_view comment = text_.substr(from, to - from);
    return comment.find("--") == kNpos && !comment.ends_with('-');
  }

  // Whether the character at `at` may lie in a name of markup (an element, attribute or
  // processing instruction target): it follows a '<' with no '>' between outside quotes (an
  // attribute value may hold '>'), and it is outside quotes itself. When in doubt it does: a
  // '<' further back than the look reaches counts as a name, to be safe.
  bool InMarkupName(std::size_t at) const {
    constexpr std::size_t kLook = 256;
    const std::size_t from = at > kLook ? at - kLook : 0;
    const std::string_view window = text_.substr(from, at - from);
    const std::size_t open = window.rfind('<');
    if (open == kNpos) return true;
    char quote = '\0';
    for (const char c : window.substr(open + 1)) {
      if (quote != '\0') {
        if (c == quote) quote = '\0';
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        return false;
      }
    }
    return quote == '\0';
  }

  std::string_view text_;
  std::size_t last_close_;
  TextMap* map_;
  TagKernel kernel_;
  std::size_t next_character_ = 0;
  std::size_t next_markup_ = 0;
  bool plain_ = true;
  bool check_names_ = false;
  bool line_controls_ = false;
};

}  // namespace

Prescan PrescanText(std::string_view text, TextMap* map, TagKernel kernel) {
  TextSweep sweep(text, map, kernel);
  Prescan prescan;
  prescan.failure = sweep.Run();
  prescan.plain = !prescan.failure && sweep.Plain();
  prescan.check_names = sweep.CheckNames();
  prescan.line_controls = sweep.LineControls();
  return prescan;
}

}  // namespace xml
