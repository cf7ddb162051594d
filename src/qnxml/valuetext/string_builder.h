// A growable text buffer that reports its room in whole chunks. The text is stored once and
// appended in place; the spare room after it is a count, not characters, so a fresh builder
// that takes a few short pieces costs one small allocation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "automation/variant.h"

namespace qnxml {

class cStringBuilder {
 public:
  enum class CompareMode : std::int32_t {
    kBinary = 0,  // code units compared exactly
    kText = 1,    // case-insensitive, by the rules of the user's locale
  };

  cStringBuilder() = default;

  // Characters in the text.
  std::int32_t Length() const { return m_lUsedBytes / 2; }
  // Characters the buffer holds, at least Length(); it grows and shrinks by whole chunks.
  std::int32_t Capacity() const { return m_lCapacityBytes / 2; }
  std::int32_t ChunkSize() const { return m_lChunkBytes / 2; }
  // Raises 6 when the chunk in bytes leaves the signed 32-bit range, 5 for a chunk of 0 or
  // less (growth by such a chunk would never finish).
  void ChunkSize(std::int32_t iChunkSize);

  std::u16string ToString() const& { return m_sBuffer; }
  // Hands the text over and leaves the builder as if new (the chunk size stays).
  std::u16string ToString() &&;

  // Replaces the text; the empty string gives the storage back (Capacity 0), any other text
  // keeps a larger buffer as it is.
  void TheString(std::u16string_view sThis);

  void Append(std::u16string_view sThis);
  void AppendByVal(std::u16string sThis) { Append(sThis); }
  // The standard conversion's text of a number or a value, written straight into the text.
  // An error (13 for an array, 94 for Null, ...) leaves the text as it was.
  void AppendDouble(double value);
  void AppendVariantText(const automation::Variant& vValue);

  // Puts sThis before the character at zero-based iIndex; 0 <= iIndex <= Length() or error 9.
  void Insert(std::int32_t iIndex, std::u16string_view sThis);
  void InsertByVal(std::int32_t iIndex, std::u16string sThis) { Insert(iIndex, sThis); }
  // Deletes lLen characters from zero-based iIndex; outside the text raises 9. The capacity
  // does not change.
  void Remove(std::int32_t iIndex, std::int32_t lLen);

  // One-based position of the first occurrence at or after lStartIndex (1 when 0 or less)
  // that lies wholly within the text; 0 when there is none.
  std::int32_t Find(std::u16string_view sToFind, std::int32_t lStartIndex = 1,
                    CompareMode compare = CompareMode::kText) const;

  // Gives back spare room beyond one chunk.
  void HeapMinimize();

 private:
  // Byte offset at which a text grown by `added_chars` would end; raises 6 past 2^31 - 1.
  std::int32_t EndBytesAfter(std::size_t added_chars) const;
  // The capacity after adding whole chunks until a text ending at byte `end_bytes` fits;
  // raises 6 when it would pass 2^31 - 1.
  std::int32_t CapacityFor(std::int32_t end_bytes) const;
  // Makes room in the storage for `chars` characters, in few allocations; 7 when out of memory.
  void ReserveStorage(std::size_t chars);
  // The byte offset at which a text grown by `added_chars` would end when that fits the room
  // already counted, so that no check can fail; -1 otherwise.
  std::int32_t EndBytesInRoom(std::size_t added_chars) const;
  // Accounts for characters already written after byte m_lUsedBytes; on overflow takes them
  // back out and raises 6.
  void CommitWritten(std::size_t written_from);

  std::u16string m_sBuffer;            // the text itself; the spare room is not stored
  std::int32_t m_lChunkBytes = 16384;  // growth step
  std::int32_t m_lUsedBytes = 0;       // 2 x the text's length
  std::int32_t m_lCapacityBytes = 0;   // whole chunks, >= m_lUsedBytes
};

}  // namespace qnxml
