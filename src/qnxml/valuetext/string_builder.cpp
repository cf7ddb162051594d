/*
 * Keeps a text in one string beside two byte counts: the bytes used and a reported capacity that
 * grows by chunks. The counts are bookkeeping of their own, separate from the string's real
 * allocation, which ReserveStorage manages. Operations that lengthen the text work out the new end
 * and capacity with overflow checks, and store them only once the characters are in place. Where
 * the new end fits the capacity already counted, Append and CommitWritten take a shortcut without
 * those checks.
 */
#include "qnxml/valuetext/string_builder.h"

#include <algorithm>
#include <cwctype>
#include <limits>
#include <new>
#include <utility>

#include "automation/conversions.h"
#include "automation/error.h"

namespace qnxml {
namespace {

using automation::CheckedAdd;
using automation::CheckedInt32;
using automation::CheckedMul;

// The first allocation is big enough for a typical list value.
constexpr std::size_t kFirstStorageChars = 64;

bool IsSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}

// Case folding by the locale's rules; surrogate halves compare exactly.
char16_t FoldCase(char16_t c) {
  // ASCII letters fold the same way in every locale here, without a library call.
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  if (IsSurrogate(c)) return c;
  const std::wint_t folded = std::towlower(static_cast<std::wint_t>(c));
  // A result that does not fit one UTF-16 unit is dropped and the character stands for itself.
  return folded <= 0xFFFF ? static_cast<char16_t>(folded) : c;
}

bool EqualFolded(char16_t a, char16_t b) {
  return a == b || FoldCase(a) == FoldCase(b);
}

void RaiseSubscriptOutOfRange() {
  automation::Raise(automation::Error::SubscriptOutOfRange());
}

}  // namespace

void cStringBuilder::ChunkSize(std::int32_t iChunkSize) {
  // Doubling is checked before anything is stored, so a refused size leaves the old one. Capacity
  // already counted stays as it is; only later growth and trimming use the new step.
  const std::int32_t chunk_bytes = CheckedMul(iChunkSize, 2);
  if (chunk_bytes <= 0) automation::Raise(automation::Error::InvalidProcedureCall());
  m_lChunkBytes = chunk_bytes;
}

std::u16string cStringBuilder::ToString() && {
  std::u16string text = std::move(m_sBuffer);
  // A moved-from string has unspecified contents, so it is replaced to agree with the zero counts.
  m_sBuffer = std::u16string();
  m_lUsedBytes = 0;
  m_lCapacityBytes = 0;
  return text;
}

// The largest text that passes has 1073741823 characters, ending at byte 2147483646; one more
// overflows the doubling.
std::int32_t cStringBuilder::EndBytesAfter(std::size_t added_chars) const {
  if (added_chars > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    automation::Raise(automation::Error::Overflow());
  }
  const std::int32_t added_bytes = CheckedMul(static_cast<std::int32_t>(added_chars), 2);
  return CheckedAdd(m_lUsedBytes, added_bytes);
}

std::int32_t cStringBuilder::CapacityFor(std::int32_t end_bytes) const {
  if (m_lCapacityBytes >= end_bytes) return m_lCapacityBytes;
  // As many chunks as a chunk-by-chunk loop would add; the last addition is the checked one.
  const std::int64_t missing = std::int64_t{end_bytes} - m_lCapacityBytes;
  // Division rounded up. From capacity 0 with 16384-byte chunks, an end at byte 20000 gives 36383
  // / 16384 = 2 chunks, so the capacity becomes 32768.
  const std::int64_t chunks = (missing + m_lChunkBytes - 1) / m_lChunkBytes;
  return CheckedInt32(m_lCapacityBytes + chunks * m_lChunkBytes);
}

void cStringBuilder::ReserveStorage(std::size_t chars) {
  if (chars <= m_sBuffer.capacity()) return;
  try {
    // At least doubling the storage keeps repeated short appends from reallocating each time:
    // asking for 65 characters with room for 64 reserves 128.
    m_sBuffer.reserve(std::max({chars, 2 * m_sBuffer.capacity(), kFirstStorageChars}));
  } catch (const std::bad_alloc&) {
    automation::Raise(automation::Error::OutOfMemory());
  }
}

std::int32_t cStringBuilder::EndBytesInRoom(std::size_t added_chars) const {
  // Below 2^30 characters the sum cannot overflow 64 bits; the capacity bounds it to 32.
  constexpr std::size_t kLargeChars = std::size_t{1} << 30;
  if (added_chars >= kLargeChars) return -1;
  const std::int64_t end_bytes = m_lUsedBytes + 2 * static_cast<std::int64_t>(added_chars);
  return end_bytes <= m_lCapacityBytes ? static_cast<std::int32_t>(end_bytes) : -1;
}

// written_from must be the text's length before the write, because m_lUsedBytes still describes
// that shorter text and the new end is counted from it.
void cStringBuilder::CommitWritten(std::size_t written_from) {
  const std::int32_t in_room = EndBytesInRoom(m_sBuffer.size() - written_from);
  if (in_room >= 0) {
    m_lUsedBytes = in_room;
    return;
  }
  try {
    const std::int32_t end_bytes = EndBytesAfter(m_sBuffer.size() - written_from);
    m_lCapacityBytes = CapacityFor(end_bytes);
    m_lUsedBytes = end_bytes;
  } catch (...) {
    m_sBuffer.resize(written_from);
    throw;
  }
}

void cStringBuilder::TheString(std::u16string_view sThis) {
  if (sThis.empty()) {
    m_sBuffer = std::u16string();
    m_lUsedBytes = 0;
    m_lCapacityBytes = 0;
    return;
  }
  if (sThis.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    automation::Raise(automation::Error::Overflow());
  }
  const std::int32_t end_bytes = CheckedMul(static_cast<std::int32_t>(sThis.size()), 2);
  // Computed from the present capacity, so a shorter text never lowers it. Both this and the
  // reservation can raise, and they come before the old text is touched.
  const std::int32_t capacity_bytes = CapacityFor(end_bytes);
  ReserveStorage(sThis.size());
  m_sBuffer.assign(sThis);
  m_lUsedBytes = end_bytes;
  m_lCapacityBytes = capacity_bytes;
}

void cStringBuilder::Append(std::u16string_view sThis) {
  const std::int32_t in_room = EndBytesInRoom(sThis.size());
  if (in_room >= 0) {
    ReserveStorage(m_sBuffer.size() + sThis.size());
    // Lists and tables append their brackets and separators one character at a time.
    if (sThis.size() == 1) {
      m_sBuffer.push_back(sThis.front());
    } else {
      m_sBuffer.append(sThis);
    }
    m_lUsedBytes = in_room;
    return;
  }
  // Reached when the counted room is too small. The checks and the reservation come first, so an
  // error leaves text and counts unchanged.
  const std::int32_t end_bytes = EndBytesAfter(sThis.size());
  const std::int32_t capacity_bytes = CapacityFor(end_bytes);
  ReserveStorage(m_sBuffer.size() + sThis.size());
  m_sBuffer.append(sThis);
  m_lUsedBytes = end_bytes;
  m_lCapacityBytes = capacity_bytes;
}

void cStringBuilder::AppendDouble(double value) {
  const std::size_t start = m_sBuffer.size();
  ReserveStorage(start + 32);  // the longest number text
  automation::AppendDouble(value, m_sBuffer);
  CommitWritten(start);
}

void cStringBuilder::AppendVariantText(const automation::Variant& vValue) {
  const std::size_t start = m_sBuffer.size();
  // The conversion may fail after writing part of its text, so the string is cut back to its old
  // length; the counts have not moved yet.
  try {
    automation::AppendVariantText(vValue, m_sBuffer);
  } catch (...) {
    m_sBuffer.resize(start);
    throw;
  }
  CommitWritten(start);
}

void cStringBuilder::Insert(std::int32_t iIndex, std::u16string_view sThis) {
  // An index equal to Length() is allowed and appends.
  if (iIndex < 0 || iIndex > Length()) RaiseSubscriptOutOfRange();
  const std::int32_t end_bytes = EndBytesAfter(sThis.size());
  const std::int32_t capacity_bytes = CapacityFor(end_bytes);
  ReserveStorage(m_sBuffer.size() + sThis.size());
  m_sBuffer.insert(static_cast<std::size_t>(iIndex), sThis);
  m_lUsedBytes = end_bytes;
  m_lCapacityBytes = capacity_bytes;
}

void cStringBuilder::Remove(std::int32_t iIndex, std::int32_t lLen) {
  if (iIndex < 0 || iIndex > Length()) RaiseSubscriptOutOfRange();
  if (lLen < 0 || CheckedAdd(iIndex, lLen) > Length()) RaiseSubscriptOutOfRange();
  m_sBuffer.erase(static_cast<std::size_t>(iIndex), static_cast<std::size_t>(lLen));
  // The removed characters become spare room: Remove(2, 3) takes out the characters at 2, 3 and 4
  // and lowers the used bytes by 6.
  m_lUsedBytes -= 2 * lLen;
}

std::int32_t cStringBuilder::Find(std::u16string_view sToFind, std::int32_t lStartIndex,
                                  CompareMode compare) const {
  if (compare != CompareMode::kBinary && compare != CompareMode::kText) {
    automation::Raise(automation::Error::InvalidProcedureCall());
  }
  // Turns the one-based start into an offset. Searching "abcabc" for "bc" from 3 starts at offset
  // 2, finds offset 4 and returns 5.
  const std::size_t from = lStartIndex <= 0 ? 0 : static_cast<std::size_t>(lStartIndex) - 1;
  const std::u16string_view text(m_sBuffer);
  // A start just past the last character goes on, since an empty search text is found there: in
  // "abc" from 4 the result is 4.
  if (from > text.size()) return 0;
  std::size_t found = std::u16string_view::npos;
  if (compare == CompareMode::kBinary) {
    found = text.find(sToFind, from);
  } else {
    const auto hit = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
                                 sToFind.begin(), sToFind.end(), EqualFolded);
    // The end iterator normally means no match, but for an empty search text starting at the end
    // it is the match itself.
    if (hit != text.end() || sToFind.empty()) found = static_cast<std::size_t>(hit - text.begin());
  }
  if (found == std::u16string_view::npos) return 0;
  return static_cast<std::int32_t>(found + 1);
}

void cStringBuilder::HeapMinimize() {
  const std::int32_t spare = m_lCapacityBytes - m_lUsedBytes;
  if (spare <= m_lChunkBytes) return;
  // The fewest whole chunks to take off so that at most one chunk of spare room is left:
  // ceil((spare - chunk) / chunk).
  const std::int32_t chunks = (spare - 1) / m_lChunkBytes;
  m_lCapacityBytes -= chunks * m_lChunkBytes;
  m_sBuffer.shrink_to_fit();
}

}  // namespace qnxml
