// Where the lines of a text start and which of its bytes begin no character, recorded before
// parsing in place rewrites the text, so that a fault found later is still placed by line and
// column in the text as written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace xml {

struct TextPosition {
  std::uint32_t line = 0;    // 1-based
  std::uint32_t column = 0;  // 1-based, in characters
};

// The line and column of byte `offset` of a UTF-8 text that has not been rewritten, counted from
// the text itself.
TextPosition PositionInText(std::string_view text, std::size_t offset);

class TextMap {
 public:
  explicit TextMap(std::size_t size) : size_(size) {}

  // A line feed, a carriage return that no line feed follows, or the carriage return of a CR LF
  // (whose line feed is then marked as a byte that begins no character).
  void MarkLineBreak(std::size_t offset) { Mark(line_breaks_, offset); }
  // A UTF-8 continuation byte, a byte order mark, the line feed of a CR LF.
  void MarkNoCharacter(std::size_t offset) { Mark(no_characters_, offset); }

  // The line and column of byte `offset` (at most the text's size) of the text as written.
  // Lookups in increasing order count on from the last one, so placing every element of a
  // document costs one pass over the map.
  TextPosition PositionOf(std::size_t offset) const;
  // The byte of the text as written that byte `index` of a value starting at `offset` came
  // from, when parsing folded each CR LF of the value into one byte.
  std::size_t UnfoldedOffset(std::size_t offset, std::size_t index) const;

 private:
  struct FreeBits {
    void operator()(std::uint64_t* bits) const;
  };
  using Bits = std::unique_ptr<std::uint64_t[], FreeBits>;

  // The bits are allocated on the first mark: a text without line breaks or non-ASCII
  // characters costs nothing.
  void Mark(Bits& bits, std::size_t offset) {
    if (!bits) Allocate(bits);
    bits[offset / 64] |= std::uint64_t{1} << (offset % 64);
  }
  void Allocate(Bits& bits) const;
  static bool Test(const Bits& bits, std::size_t offset) {
    return bits && ((bits[offset / 64] >> (offset % 64)) & 1) != 0;
  }
  // Set bits in [from, to).
  static std::size_t Count(const Bits& bits, std::size_t from, std::size_t to);

  // The last lookup: its offset, the line breaks before it, where its line starts and the bytes
  // of that line before it that begin no character.
  struct Cursor {
    std::size_t offset = 0;
    std::size_t breaks = 0;
    std::size_t line_start = 0;
    std::size_t no_characters = 0;
  };

  std::size_t size_;
  Bits line_breaks_;
  Bits no_characters_;
  mutable Cursor cursor_;
};

}  // namespace xml
