// cStringBuilder under arbitrary sequences of edits, against a plain string as the model. After
// every operation the builder holds the model's text; an operation fails exactly when the model
// says it is out of range, with the model's error number, and then changes nothing.
//
// The input is a sequence of operations: an opcode byte, then its arguments. A number argument
// is one byte read as a signed 8-bit value, except 0x7F for the largest and 0x80 for the
// smallest 32-bit value. A text argument is a length byte (0 to 15) and as many bytes, each one
// character: ASCII as it is, and the bytes 0x80 and above a handful of other characters
// (letters with case beyond ASCII, surrogate halves, U+FFFF).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "automation/error.h"
#include "automation/unicode.h"
#include "qnxml/valuetext/string_builder.h"

namespace {

using qnxml::cStringBuilder;
namespace errnum = automation::errnum;

// Keeps every text small, so that each input runs fast.
constexpr std::size_t kMaxLength = 4096;

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Empty() const { return position_ >= size_; }

  std::uint8_t Byte() { return Empty() ? 0 : data_[position_++]; }

  std::int32_t Number() {
    const std::uint8_t b = Byte();
    if (b == 0x7F) return std::numeric_limits<std::int32_t>::max();
    if (b == 0x80) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int8_t>(b);
  }

  std::u16string Text() {
    const std::size_t length = Byte() % 16;
    std::u16string text;
    for (std::size_t i = 0; i < length; ++i)
      text.push_back(Character(Byte()));
    return text;
  }

 private:
  static char16_t Character(std::uint8_t b) {
    static constexpr char16_t kOthers[] = {0x00C4, 0x00E4, 0x0130, 0x0131, 0x03A3, 0x03C3,
                                           0xD800, 0xDC00, 0xFFFF, 0x00DF, 0x212A, 0x0000};
    if (b < 0x80) return b;
    return kOthers[b % std::size(kOthers)];
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

[[noreturn]] void Fail(const char* what, const std::u16string& model) {
  std::fprintf(stderr, "fuzz_string_builder: %s\n  model: %s\n", what,
               automation::ToUtf8(model).c_str());
  std::abort();
}

void Expect(bool condition, const char* what, const std::u16string& model) {
  if (!condition) Fail(what, model);
}

// Runs `op` on the builder; it must raise `expected` (nullopt: nothing). Returns whether it
// succeeded.
template <class Op>
bool Run(Op&& op, std::optional<std::int32_t> expected, const std::u16string& model) {
  try {
    std::forward<Op>(op)();
  } catch (const automation::Error& error) {
    Expect(expected.has_value(), "an operation in range raised", model);
    Expect(error.Number() == *expected, "an operation raised another error", model);
    return false;
  }
  Expect(!expected.has_value(), "an operation out of range did not raise", model);
  return true;
}

std::optional<std::int32_t> InsertFault(std::int32_t index, const std::u16string& model) {
  if (index < 0 || index > static_cast<std::int32_t>(model.size()))
    return errnum::kSubscriptOutOfRange;
  return std::nullopt;
}

std::optional<std::int32_t> RemoveFault(std::int32_t index, std::int32_t length,
                                        const std::u16string& model) {
  const auto size = static_cast<std::int64_t>(model.size());
  if (index < 0 || index > size || length < 0) return errnum::kSubscriptOutOfRange;
  // The end is computed in 32 bits, as the classic arithmetic does.
  const std::int64_t end = std::int64_t{index} + length;
  if (end > std::numeric_limits<std::int32_t>::max()) return errnum::kOverflow;
  if (end > size) return errnum::kSubscriptOutOfRange;
  return std::nullopt;
}

std::optional<std::int32_t> ChunkFault(std::int32_t chunk) {
  const std::int64_t bytes = std::int64_t{chunk} * 2;
  if (bytes > std::numeric_limits<std::int32_t>::max() ||
      bytes < std::numeric_limits<std::int32_t>::min()) {
    return errnum::kOverflow;
  }
  if (chunk <= 0) return errnum::kInvalidProcedureCall;
  return std::nullopt;
}

char16_t Folded(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  const std::wint_t folded = std::towlower(c);
  return folded <= 0xFFFF ? static_cast<char16_t>(folded) : c;
}

// One-based position of the first match at or after `start`, by trying every position.
std::int32_t ModelFind(const std::u16string& text, const std::u16string& needle, std::int32_t start,
                       bool fold) {
  const std::size_t from = start <= 0 ? 0 : static_cast<std::size_t>(start) - 1;
  for (std::size_t at = from; at + needle.size() <= text.size(); ++at) {
    bool same = true;
    for (std::size_t i = 0; i < needle.size() && same; ++i) {
      const char16_t a = text[at + i];
      const char16_t b = needle[i];
      same = a == b || (fold && Folded(a) == Folded(b));
    }
    if (same) return static_cast<std::int32_t>(at + 1);
  }
  return 0;
}

class Session {
 public:
  void Step(Input& in) {
    switch (in.Byte() % 10) {
      case 0:
        Append(in.Text(), false);
        break;
      case 1:
        Append(in.Text(), true);
        break;
      case 2: {
        const std::int32_t index = in.Number();
        Insert(index, in.Text(), false);
        break;
      }
      case 3: {
        const std::int32_t index = in.Number();
        Insert(index, in.Text(), true);
        break;
      }
      case 4: {
        const std::int32_t index = in.Number();
        Remove(index, in.Number());
        break;
      }
      case 5:
        TheString(in.Text());
        break;
      case 6: {
        const std::u16string needle = in.Text();
        const std::int32_t start = in.Number();
        Find(needle, start, in.Byte() % 3);
        break;
      }
      case 7:
        HeapMinimize();
        break;
      case 8:
        ChunkSize(in.Number());
        break;
      case 9:
        HandOver();
        break;
    }
    CheckState();
  }

 private:
  bool Fits(std::size_t added) const { return model_.size() + added <= kMaxLength; }

  void Append(const std::u16string& text, bool by_value) {
    if (!Fits(text.size())) return;
    const bool done = Run([&] { by_value ? builder_.AppendByVal(text) : builder_.Append(text); },
                          std::nullopt, model_);
    if (done) model_ += text;
  }

  void Insert(std::int32_t index, const std::u16string& text, bool by_value) {
    if (!Fits(text.size())) return;
    const bool done =
        Run([&] { by_value ? builder_.InsertByVal(index, text) : builder_.Insert(index, text); },
            InsertFault(index, model_), model_);
    if (done) model_.insert(static_cast<std::size_t>(index), text);
  }

  void Remove(std::int32_t index, std::int32_t length) {
    const std::int32_t capacity = builder_.Capacity();
    const bool done =
        Run([&] { builder_.Remove(index, length); }, RemoveFault(index, length, model_), model_);
    if (done) model_.erase(static_cast<std::size_t>(index), static_cast<std::size_t>(length));
    Expect(builder_.Capacity() == capacity, "Remove changed the capacity", model_);
  }

  void TheString(const std::u16string& text) {
    Run([&] { builder_.TheString(text); }, std::nullopt, model_);
    model_ = text;
    if (text.empty()) Expect(builder_.Capacity() == 0, "no text keeps storage", model_);
  }

  void Find(const std::u16string& needle, std::int32_t start, int mode) {
    const auto compare = static_cast<cStringBuilder::CompareMode>(mode);
    const bool valid = mode == 0 || mode == 1;
    std::int32_t found = -1;
    Run([&] { found = builder_.Find(needle, start, compare); },
        valid ? std::nullopt : std::optional<std::int32_t>(errnum::kInvalidProcedureCall), model_);
    if (valid) {
      Expect(found == ModelFind(model_, needle, start, mode == 1), "Find gave another position",
             model_);
    }
  }

  void HeapMinimize() {
    builder_.HeapMinimize();
    if (builder_.Capacity() > builder_.Length()) {
      Expect(builder_.Capacity() - builder_.Length() <= builder_.ChunkSize(),
             "HeapMinimize left more than a chunk of spare room", model_);
    }
  }

  void ChunkSize(std::int32_t chunk) {
    if (Run([&] { builder_.ChunkSize(chunk); }, ChunkFault(chunk), model_)) chunk_ = chunk;
  }

  void HandOver() {
    const std::u16string text = std::move(builder_).ToString();
    Expect(text == model_, "the handed over text is not the model", model_);
    model_.clear();
    Expect(builder_.Capacity() == 0, "a builder that handed its text over keeps storage", model_);
  }

  void CheckState() const {
    Expect(builder_.ToString() == model_, "the text is not the model", model_);
    Expect(builder_.Length() == static_cast<std::int32_t>(model_.size()),
           "the length is not the model's", model_);
    Expect(builder_.Capacity() >= builder_.Length(), "the capacity is below the length", model_);
    Expect(builder_.ChunkSize() == chunk_, "the chunk size changed", model_);
  }

  cStringBuilder builder_;
  std::u16string model_;
  std::int32_t chunk_ = builder_.ChunkSize();
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  Session session;
  while (!in.Empty())
    session.Step(in);
  return 0;
}
