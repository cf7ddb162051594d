#include "qnxml/valuetext/value_decoders.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "automation/conversions.h"
#include "automation/error.h"
#include "automation/number_text.h"
#include "automation/safearray.h"

namespace qnxml {
namespace {

using automation::Variant;

constexpr std::u16string_view kListBrackets = u"[]";

bool IsIn(std::u16string_view set, char16_t c) {
  return set.find(c) != std::u16string_view::npos;
}

// The pieces of `text` with the characters of `deleted` taken out, cut at `separator`, in
// order. The empty text (after deletion) has no pieces; otherwise k separators give k + 1.
class Pieces {
 public:
  Pieces(std::u16string_view text, std::u16string_view deleted, char16_t separator)
      : text_(text), deleted_(deleted), separator_(separator) {
    const bool empty =
        std::all_of(text.begin(), text.end(), [&](char16_t c) { return IsIn(deleted, c); });
    if (!empty)
      count_ = static_cast<std::size_t>(std::count(text.begin(), text.end(), separator)) + 1;
  }

  std::size_t Count() const { return count_; }

  // The next piece; valid until the next call. Call at most Count() times.
  std::u16string_view Next() {
    const std::size_t end = std::min(text_.find(separator_, position_), text_.size());
    const std::u16string_view raw = text_.substr(position_, end - position_);
    position_ = end + 1;
    if (std::none_of(raw.begin(), raw.end(), [&](char16_t c) { return IsIn(deleted_, c); })) {
      return raw;
    }
    scratch_.clear();
    for (char16_t c : raw) {
      if (!IsIn(deleted_, c)) scratch_.push_back(c);
    }
    return scratch_;
  }

 private:
  std::u16string_view text_;
  std::u16string_view deleted_;
  char16_t separator_;
  std::size_t count_ = 0;
  std::size_t position_ = 0;
  std::u16string scratch_;
};

std::uint32_t ArrayCount(std::size_t count) {
  if (count > std::numeric_limits<std::uint32_t>::max()) {
    automation::Raise(automation::Error::OutOfMemory());
  }
  return static_cast<std::uint32_t>(count);
}

// The bracket characters a list deletes; in UTF-16 or UTF-8 text alike.
struct ListBracket {
  template <class Char>
  bool operator()(Char c) const {
    return c == Char{'['} || c == Char{']'};
  }
};

// The bracket characters a table deletes: its "]" characters stay, they end the rows.
struct TableBracket {
  template <class Char>
  bool operator()(Char c) const {
    return c == Char{'{'} || c == Char{'}'} || c == Char{'['};
  }
};

// Doubles collected before the list's length is known: the first few without an allocation.
class DoubleCollector {
 public:
  void Add(double value) {
    if (count_ < kInline) {
      inline_[count_] = value;
    } else {
      if (count_ == kInline) spilled_.assign(inline_, inline_ + kInline);
      spilled_.push_back(value);
    }
    ++count_;
  }

  std::size_t Count() const { return count_; }
  const double* Data() const { return count_ <= kInline ? inline_ : spilled_.data(); }

 private:
  static constexpr std::size_t kInline = 16;
  double inline_[kInline];
  std::vector<double> spilled_;
  std::size_t count_ = 0;
};

// The number of one piece; `raw` is the piece as it stands, deleted characters included. Most
// pieces hold none and are read in place, the others from a compacted copy.
template <class Char, class IsDeleted>
double NumberOfPiece(std::basic_string_view<Char> raw, bool has_deleted, IsDeleted is_deleted) {
  if (!has_deleted) return automation::DoubleFromString(raw);
  // Brackets mostly stand at the ends of a piece: cut off there, the rest is read in place.
  std::size_t first = 0;
  std::size_t last = raw.size();
  while (first < last && is_deleted(raw[first]))
    ++first;
  while (last > first && is_deleted(raw[last - 1]))
    --last;
  const std::basic_string_view<Char> inner = raw.substr(first, last - first);
  if (std::none_of(inner.begin(), inner.end(), is_deleted)) {
    return automation::DoubleFromString(inner);
  }
  constexpr std::size_t kStackChars = 64;
  Char stack[kStackChars];
  std::basic_string<Char> heap;
  Char* kept = stack;
  if (raw.size() > kStackChars) {
    heap.resize(raw.size());
    kept = heap.data();
  }
  std::size_t length = 0;
  for (const Char c : raw) {
    if (!is_deleted(c)) kept[length++] = c;
  }
  return automation::DoubleFromString(std::basic_string_view<Char>(kept, length));
}

// Every piece of the text read and handed to `add`, in order. The caller has made sure the
// text keeps something after the deletion. A piece that is a plain decimal between brackets, as
// nearly all are, is read where it stands in the same pass that finds its end; any other is cut
// at its comma and read as a whole.
template <class Char, class IsDeleted, class Add>
void ForEachNumber(std::basic_string_view<Char> sText, IsDeleted is_deleted, Add add) {
  const std::size_t size = sText.size();
  for (std::size_t start = 0;;) {
    std::size_t i = start;
    while (i < size && is_deleted(sText[i]))
      ++i;
    double value = 0;
    if (const std::size_t read = automation::ReadPlainDecimal(sText.substr(i), &value)) {
      i += read;
      while (i < size && is_deleted(sText[i]))
        ++i;
      if (i == size || sText[i] == Char{','}) {
        add(value);
        if (i == size) return;
        start = i + 1;
        continue;
      }
    }
    const std::size_t comma = std::min(sText.find(Char{','}, start), size);
    add(NumberOfPiece(sText.substr(start, comma - start), true, is_deleted));
    if (comma == size) return;
    start = comma + 1;
  }
}

// A text with nothing left after the deletion raises 9 before any piece is read.
template <class Char, class IsDeleted>
Variant DoubleListOf(std::basic_string_view<Char> sText, IsDeleted is_deleted) {
  if (std::all_of(sText.begin(), sText.end(), is_deleted)) {
    automation::Raise(automation::Error::SubscriptOutOfRange());
  }
  DoubleCollector values;
  ForEachNumber(sText, is_deleted, [&](double value) { values.Add(value); });
  Variant list = automation::MakeArray(automation::VT_VARIANT, ArrayCount(values.Count()));
  Variant* elements = list.AsArray()->VariantData();
  const double* numbers = values.Data();
  for (std::size_t i = 0; i < values.Count(); ++i) {
    elements[i] = Variant::Double(numbers[i]);
  }
  return list;
}

// Leading blanks (U+0020) of the text that is left after deleting a table's brackets.
template <class Char>
std::size_t LeadingBlanks(std::basic_string_view<Char> text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == Char{' '} || TableBracket()(text[i])))
    ++i;
  return i;
}

// The row that starts at `start` when it is plain decimals between brackets, cut at commas
// and ended by "]", as nearly every row is: its numbers appended to `numbers` in the one pass
// that finds its end, and the position after its "]" returned. npos for any other row, which
// may have left some of its numbers for the caller to take back.
template <class Char>
std::size_t ReadPlainRow(std::basic_string_view<Char> text, std::size_t start,
                         std::vector<double>& numbers) {
  const Char* p = text.data() + start;
  const Char* const end = text.data() + text.size();
  const auto skip_brackets = [&] {
    while (p != end && TableBracket()(*p))
      ++p;
  };
  skip_brackets();
  for (;;) {
    double value = 0;
    const std::size_t read = automation::ReadPlainDecimal(
        std::basic_string_view<Char>(p, static_cast<std::size_t>(end - p)), &value);
    if (read == 0) return text.npos;
    p += read;
    // Mostly a comma and the next number follow at once.
    if (p != end && *p == Char{','} && p + 1 != end && !TableBracket()(p[1])) {
      numbers.push_back(value);
      ++p;
      continue;
    }
    skip_brackets();
    if (p == end) return text.npos;
    numbers.push_back(value);
    if (*p == Char{']'}) return static_cast<std::size_t>(p + 1 - text.data());
    if (*p++ != Char{','}) return text.npos;
    skip_brackets();
  }
}

// The row that starts at `start`, read by the general rule: the text up to the next "]". Its
// numbers appended to `numbers`, the position after its "]" returned; npos when no "]" follows,
// for that text is not read.
template <class Char>
std::size_t ReadRow(std::basic_string_view<Char> text, std::size_t start,
                    std::vector<double>& numbers) {
  const std::size_t end = text.find(Char{']'}, start);
  if (end == text.npos) return text.npos;
  const std::basic_string_view<Char> row = text.substr(start, end - start);
  if (std::all_of(row.begin(), row.end(), TableBracket())) {
    automation::Raise(automation::Error::SubscriptOutOfRange());
  }
  ForEachNumber(row, TableBracket(), [&](double value) { numbers.push_back(value); });
  return end + 1;
}

template <class Char>
Variant DoubleMatrixOf(std::basic_string_view<Char> sText) {
  // Blanks at the end belong to the text after the last "]", which is not read; blanks at the
  // start are cut off the first row.
  const std::basic_string_view<Char> text = sText.substr(LeadingBlanks(sText));
  // One pass reads every number into one run, then the rows are made at once from it: the list
  // appending them one by one gives (Empty without rows).
  std::vector<double> numbers;
  std::vector<std::uint32_t> lengths;
  for (std::size_t start = 0;;) {
    const std::size_t before = numbers.size();
    std::size_t next = ReadPlainRow(text, start, numbers);
    if (next == text.npos) {
      numbers.resize(before);
      next = ReadRow(text, start, numbers);
      if (next == text.npos) break;
    }
    lengths.push_back(ArrayCount(numbers.size() - before));
    start = next;
  }
  if (lengths.empty()) return Variant();
  return automation::MakeVariantDoubleRows(lengths, numbers);
}

}  // namespace

Variant ParseDoubleArray(std::u16string_view sText) {
  return DoubleListOf(sText, ListBracket());
}

Variant ParseDoubleArray(std::string_view utf8) {
  return DoubleListOf(utf8, ListBracket());
}

Variant ParseStringArray(std::u16string_view sText) {
  Pieces pieces(sText, kListBrackets, u',');
  Variant list = automation::MakeArray(automation::VT_BSTR, ArrayCount(pieces.Count()));
  automation::SafeArray& array = *list.AsArray();
  for (std::size_t i = 0; i < pieces.Count(); ++i) {
    const std::int32_t index[] = {static_cast<std::int32_t>(i)};
    array.Put(index, Variant::String(std::u16string(pieces.Next())));
  }
  return list;
}

Variant ParseDoubleMatrix(std::u16string_view sText) {
  return DoubleMatrixOf(sText);
}

Variant ParseDoubleMatrix(std::string_view utf8) {
  return DoubleMatrixOf(utf8);
}

}  // namespace qnxml
