/*
 * Turns byte offsets into lines and columns, either by walking the text or from two bitmaps with
 * one bit per byte. PositionOf counts bits on from the cursor of the last lookup, so marks must be
 * complete before the first lookup: one added behind the cursor would be missed. Lookups change
 * that cursor though they are const, so threads may not share a map without locking.
 */
#include "xml/text_map.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <limits>
#include <new>

namespace xml {

void TextMap::FreeBits::operator()(std::uint64_t* bits) const {
  std::free(bits);
}

// The extra word gives offset `size_` itself a bit, which UnfoldedOffset may test when it looks
// one byte ahead.
void TextMap::Allocate(Bits& bits) const {
  // calloc: the pages of a large map are zero until written, so only its used parts cost.
  bits.reset(static_cast<std::uint64_t*>(std::calloc(size_ / 64 + 1, sizeof(std::uint64_t))));
  if (!bits) throw std::bad_alloc();
}

std::size_t TextMap::Count(const Bits& bits, std::size_t from, std::size_t to) {
  if (!bits || from >= to) return 0;
  std::size_t count = 0;
  for (std::size_t offset = from; offset < to;) {
    const std::size_t word = offset / 64;
    const std::size_t first = offset % 64;
    const std::size_t last = std::min<std::size_t>(64, first + (to - offset));
    std::uint64_t value = bits[word] >> first;
    // A full word skips the mask because shifting by 64 is undefined. Counting [60, 70) takes 4
    // bits of word 0, then 6 of word 1.
    if (last - first < 64) value &= (std::uint64_t{1} << (last - first)) - 1;
    count += static_cast<std::size_t>(std::popcount(value));
    offset += last - first;
  }
  return count;
}

TextPosition PositionInText(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t i = 0; i < offset; ++i) {
    const char c = text[i];
    if (c == '\n' || (c == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
      ++line;
      column = 1;
    } else if (c != '\r' && (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++column;
    }
  }
  constexpr std::size_t kMost = std::numeric_limits<std::uint32_t>::max();
  return {static_cast<std::uint32_t>(std::min(line, kMost)),
          static_cast<std::uint32_t>(std::min(column, kMost))};
}

TextPosition TextMap::PositionOf(std::size_t offset) const {
  offset = std::min(offset, size_);
  if (offset < cursor_.offset) cursor_ = {};
  Cursor at = cursor_;
  const std::size_t new_breaks = Count(line_breaks_, at.offset, offset);
  if (new_breaks == 0) {
    at.no_characters += Count(no_characters_, at.offset, offset);
  } else {
    std::size_t last = offset;
    // A nonzero count guarantees a set bit in the range, so this backward search ends.
    while (!Test(line_breaks_, --last)) {
    }
    at.breaks += new_breaks;
    at.line_start = last + 1;
    at.no_characters = Count(no_characters_, at.line_start, offset);
  }
  at.offset = offset;
  cursor_ = at;
  const std::size_t column = offset - at.line_start - at.no_characters;
  constexpr std::size_t kMost = std::numeric_limits<std::uint32_t>::max();
  return {static_cast<std::uint32_t>(std::min(at.breaks + 1, kMost)),
          static_cast<std::uint32_t>(std::min(column + 1, kMost))};
}

// For "a\r\nb" at offset 10, index 2 steps to 11, then over both bytes of the CR LF to 13.
std::size_t TextMap::UnfoldedOffset(std::size_t offset, std::size_t index) const {
  // A CR LF is the only place where a line break is followed by a byte that begins no
  // character: after any other line break a UTF-8 continuation byte would be malformed.
  for (; index > 0 && offset < size_; --index) {
    offset += Test(line_breaks_, offset) && Test(no_characters_, offset + 1) ? 2 : 1;
  }
  return offset;
}

}  // namespace xml
