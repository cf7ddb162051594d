/*
 * Checks cStringBuilder, a text buffer whose capacity grows by whole chunks, counted in
 * characters. Fixed cases pin down the bounds and error numbers of editing and searching, the
 * chunk arithmetic near the 32-bit limit, and when storage is kept or given back. Edit positions
 * count from 0, while Find counts from 1 and returns 0 for no match. Failed edits must leave text,
 * length and capacity unchanged. The last test replays random edits on the builder and on
 * BuilderModel, a plain string with the same growth rule, and compares the two after each step.
 */
#include "qnxml/valuetext/string_builder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <string>

#include "automation/conversions.h"
#include "automation/safearray.h"
#include "automation/unicode.h"
#include "valuetext_test_support.h"

namespace qnxml {
namespace {

using qnxml_test::ErrorNumberOf;
using qnxml_test::ErrorOf;
using Compare = cStringBuilder::CompareMode;

// The chunk size a new builder is expected to have, in characters. Most capacity expectations here
// are multiples of it.
constexpr std::int32_t kChunk = 8192;

// The text goes through Append, so a non-empty text leaves a capacity of whole default chunks.
cStringBuilder BuilderWith(std::u16string_view text) {
  cStringBuilder builder;
  builder.Append(text);
  return builder;
}

TEST(StringBuilderTest, NewInstanceHasNoTextNoCapacityAndTheDefaultChunk) {
  const cStringBuilder builder;
  EXPECT_EQ(builder.Length(), 0);
  EXPECT_EQ(builder.Capacity(), 0);
  EXPECT_EQ(builder.ChunkSize(), kChunk);
  EXPECT_EQ(builder.ToString(), u"");
}

TEST(StringBuilderTest, FirstAppendTakesOneWholeChunk) {
  const cStringBuilder builder = BuilderWith(u"[");
  EXPECT_EQ(builder.Length(), 1);
  EXPECT_EQ(builder.Capacity(), kChunk);
  EXPECT_EQ(builder.ToString(), u"[");
}

TEST(StringBuilderTest, AppendLongerThanAChunkGrowsByWholeChunksInOneCall) {
  // 20000 characters need three chunks: two hold 16384, three hold 24576.
  const std::u16string text(20000, u'x');
  cStringBuilder builder = BuilderWith(text);
  EXPECT_EQ(builder.Capacity(), 3 * kChunk);
  EXPECT_EQ(builder.ToString(), text);
  // Adds the missing 4576 characters. Growth depends on the length exceeding the capacity, so an
  // exact fit must not take a fourth chunk, but the next single character does.
  builder.Append(std::u16string(3 * kChunk - 20000, u'y'));  // exactly full: no growth
  EXPECT_EQ(builder.Capacity(), 3 * kChunk);
  builder.Append(u"z");
  EXPECT_EQ(builder.Capacity(), 4 * kChunk);
}

TEST(StringBuilderTest, AppendOfTheEmptyStringChangesNothing) {
  cStringBuilder builder;
  builder.Append(u"");
  // An empty append must not reserve the first chunk either.
  EXPECT_EQ(builder.Capacity(), 0);
  builder.Append(u"ab");
  builder.AppendByVal(u"");
  EXPECT_EQ(builder.ToString(), u"ab");
}

TEST(StringBuilderTest, RemovingTheLastCharacterKeepsTheCapacity) {
  cStringBuilder builder = BuilderWith(u"[");
  builder.Remove(builder.Length() - 1, 1);
  EXPECT_EQ(builder.Length(), 0);
  EXPECT_EQ(builder.ToString(), u"");
  EXPECT_EQ(builder.Capacity(), kChunk);
}

// One edit of the text abc with its expected outcome. The edit is a function, so Remove, Insert
// and InsertByVal share a single table and a single test body.
struct EditCase {
  const char* name;
  std::function<void(cStringBuilder&)> edit;
  std::u16string text;  // afterwards; the original text when the edit fails
  std::int32_t error;   // 0 when the edit succeeds
};

class StringBuilderEditTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(StringBuilderEditTest, EditsWithinTheTextOrFailsChangingNothing) {
  const EditCase& c = GetParam();
  cStringBuilder builder = BuilderWith(u"abc");
  if (c.error == 0) {
    c.edit(builder);
  } else {
    // ErrorOf yields the raised error, or no value when nothing was raised, so the presence check
    // has to come before the error is read.
    const auto error = ErrorOf([&] { c.edit(builder); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->Number(), c.error);
    EXPECT_EQ(error->Source(), u"");
    EXPECT_EQ(error->Description(), automation::StandardDescription(c.error));
  }
  EXPECT_EQ(builder.ToString(), c.text);
  EXPECT_EQ(builder.Length(), static_cast<std::int32_t>(c.text.size()));
  // Holds for successes and failures alike: the longest result has 5 characters and fits the first
  // chunk, and removing text gives no storage back.
  EXPECT_EQ(builder.Capacity(), kChunk);
}

// An index may equal the length, so Remove(3, 0) succeeds and Insert(3, ...) appends. Otherwise
// index and count must stay within the text: Remove(2, 2) would end at 4, past length 3, and
// raises 9. Remove(1, 2147483647) raises 6 instead, because the sum of index and count no longer
// fits 32 bits. The final function names each case in the test output, so the names must be unique
// and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Bounds, StringBuilderEditTest,
    ::testing::Values(
        EditCase{"RemoveNothingAtLength", [](cStringBuilder& b) { b.Remove(3, 0); }, u"abc", 0},
        EditCase{"RemoveOneAtLength", [](cStringBuilder& b) { b.Remove(3, 1); }, u"abc", 9},
        EditCase{"RemoveAtMinusOne", [](cStringBuilder& b) { b.Remove(-1, 0); }, u"abc", 9},
        EditCase{"RemoveBeyondLength", [](cStringBuilder& b) { b.Remove(4, 0); }, u"abc", 9},
        EditCase{"RemoveNegativeCount", [](cStringBuilder& b) { b.Remove(0, -1); }, u"abc", 9},
        EditCase{"RemovePastTheEnd", [](cStringBuilder& b) { b.Remove(2, 2); }, u"abc", 9},
        EditCase{"RemoveCountOverflows",
                 [](cStringBuilder& b) { b.Remove(1, std::numeric_limits<std::int32_t>::max()); },
                 u"abc", 6},
        EditCase{"RemoveMiddle", [](cStringBuilder& b) { b.Remove(1, 1); }, u"ac", 0},
        EditCase{"RemoveAll", [](cStringBuilder& b) { b.Remove(0, 3); }, u"", 0},
        EditCase{"InsertAtLengthAppends", [](cStringBuilder& b) { b.Insert(3, u"xy"); }, u"abcxy",
                 0},
        EditCase{"InsertAtFront", [](cStringBuilder& b) { b.Insert(0, u"xy"); }, u"xyabc", 0},
        EditCase{"InsertInside", [](cStringBuilder& b) { b.InsertByVal(1, u"xy"); }, u"axybc", 0},
        EditCase{"InsertPastLength", [](cStringBuilder& b) { b.Insert(4, u"x"); }, u"abc", 9},
        EditCase{"InsertAtMinusOne", [](cStringBuilder& b) { b.Insert(-1, u"x"); }, u"abc", 9}),
    [](const ::testing::TestParamInfo<EditCase>& edit) { return std::string(edit.param.name); });

TEST(StringBuilderTest, FindNeverMatchesWhatRemoveLeftBehind) {
  cStringBuilder builder = BuilderWith(u"abcdef");
  // Shortens the text to 3 characters but keeps the whole chunk. Find therefore has to stop at the
  // length, not at the capacity.
  builder.Remove(3, 3);
  EXPECT_EQ(builder.ToString(), u"abc");
  EXPECT_EQ(builder.Capacity(), kChunk);
  EXPECT_EQ(builder.Find(u"def"), 0);
  EXPECT_EQ(builder.Find(u"cd"), 0);  // would run into the spare part
  EXPECT_EQ(builder.Find(u"c"), 3);
  EXPECT_EQ(builder.Find(u" "), 0);  // the spare room is no text either
}

// One search of a fixed text: what to look for, the one-based start, the comparison, and the
// expected one-based position or 0.
struct FindCase {
  std::u16string needle;
  std::int32_t start;
  Compare compare;
  std::int32_t position;
};

// Shows the search in readable form when a case fails; the text is UTF-16 and has to be converted
// for the narrow stream.
void PrintTo(const FindCase& c, std::ostream* os) {
  *os << '"' << automation::ToUtf8(c.needle) << "\" from " << c.start
      << (c.compare == Compare::kBinary ? " binary" : " text");
}

class StringBuilderFindTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(StringBuilderFindTest, GivesTheOneBasedPositionOrZero) {
  const FindCase& c = GetParam();
  const cStringBuilder builder = BuilderWith(u"Hello World hello");  // 17 characters
  EXPECT_EQ(builder.Find(c.needle, c.start, c.compare), c.position);
}

// In Hello World hello the words start at 1, 7 and 13, and the last character is at 17. A start
// below 1 counts as 1. An empty needle is found at the start itself, up to 18, one past the last
// character; from 19 on the result is 0. The needle lo! fails because its third character would
// lie at 18.
INSTANTIATE_TEST_SUITE_P(
    Positions, StringBuilderFindTest,
    ::testing::Values(
        FindCase{u"hello", 1, Compare::kText, 1}, FindCase{u"hello", 1, Compare::kBinary, 13},
        FindCase{u"HELLO", 2, Compare::kText, 13}, FindCase{u"HELLO", 1, Compare::kBinary, 0},
        FindCase{u"World", 7, Compare::kBinary, 7}, FindCase{u"World", 8, Compare::kBinary, 0},
        FindCase{u"hello", 0, Compare::kText, 1}, FindCase{u"hello", -5, Compare::kText, 1},
        FindCase{u"o", 17, Compare::kBinary, 17}, FindCase{u"o", 18, Compare::kBinary, 0},
        FindCase{u"lo!", 1, Compare::kText, 0}, FindCase{u"", 5, Compare::kBinary, 5},
        FindCase{u"", 18, Compare::kText, 18}, FindCase{u"", 19, Compare::kText, 0},
        FindCase{u"x", std::numeric_limits<std::int32_t>::max(), Compare::kText, 0}));

TEST(StringBuilderTest, FindTakesTheDefaultsAndRefusesAnUnknownComparison) {
  const cStringBuilder builder = BuilderWith(u"aBc");
  EXPECT_EQ(builder.Find(u"bc"), 2);  // from 1, case-insensitive
  // The value 2 is neither binary nor text comparison and raises 5 instead of falling back to one
  // of them.
  EXPECT_EQ(ErrorNumberOf([&] { (void)builder.Find(u"b", 1, static_cast<Compare>(2)); }), 5);
}

TEST(StringBuilderTest, TheStringReplacesTheTextAndGivesStorageBackOnlyWhenEmpty) {
  cStringBuilder builder;
  builder.TheString(std::u16string(20000, u'a'));
  EXPECT_EQ(builder.Capacity(), 3 * kChunk);
  // A shorter text reuses the storage already held, so the capacity stays at three chunks.
  builder.TheString(u"short");
  EXPECT_EQ(builder.ToString(), u"short");
  EXPECT_EQ(builder.Capacity(), 3 * kChunk);
  builder.ChunkSize(100);
  // Setting the empty text drops the storage but not the chunk size, so the next text starts again
  // from capacity 0 and takes one chunk of 100.
  builder.TheString(u"");
  EXPECT_EQ(builder.Length(), 0);
  EXPECT_EQ(builder.Capacity(), 0);
  EXPECT_EQ(builder.ChunkSize(), 100);
  builder.TheString(u"abc");
  EXPECT_EQ(builder.Capacity(), 100);
}

TEST(StringBuilderTest, HeapMinimizeLeavesAtMostOneChunkOfSpareRoom) {
  cStringBuilder builder = BuilderWith(std::u16string(4 * kChunk, u'a'));
  // Length is now 8192 and capacity 32768, which leaves 24576 spare. Giving back two chunks brings
  // the spare room to exactly 8192, which is still allowed.
  builder.Remove(kChunk, 3 * kChunk);  // three chunks of spare room
  builder.HeapMinimize();
  EXPECT_EQ(builder.Capacity(), 2 * kChunk);
  EXPECT_EQ(builder.ToString(), std::u16string(kChunk, u'a'));

  // With length 8191 and capacity 16384 the spare room is 8193, one more than a chunk, so a
  // further chunk is given back.
  builder.Remove(0, 1);  // one chunk and one character spare
  builder.HeapMinimize();
  EXPECT_EQ(builder.Capacity(), kChunk);
  builder.HeapMinimize();  // one chunk less one character spare: nothing to give back
  EXPECT_EQ(builder.Capacity(), kChunk);
  EXPECT_EQ(builder.Length(), kChunk - 1);
}

TEST(StringBuilderTest, ChunkSizeIsCheckedWhenWritten) {
  struct Case {
    std::int32_t chunk;
    std::int32_t error;
  };
  // The limit comes from the size in bytes, two per character: 1073741823 gives 2147483646 and
  // fits, 1073741824 gives 2147483648 and raises 6. The same range check precedes the sign check:
  // -1073741824 doubles to exactly -2147483648, fits, and is then refused with 5, while
  // -1073741825 does not fit and raises 6.
  for (const Case c : {Case{1, 0}, Case{1073741823, 0}, Case{1073741824, 6},
                       Case{std::numeric_limits<std::int32_t>::max(), 6}, Case{0, 5}, Case{-1, 5},
                       Case{-1073741824, 5}, Case{-1073741825, 6}}) {
    SCOPED_TRACE(c.chunk);
    cStringBuilder builder;
    if (c.error == 0) {
      builder.ChunkSize(c.chunk);
      EXPECT_EQ(builder.ChunkSize(), c.chunk);
    } else {
      EXPECT_EQ(ErrorNumberOf([&] { builder.ChunkSize(c.chunk); }), c.error);
      // A refused value leaves the previous chunk size in force.
      EXPECT_EQ(builder.ChunkSize(), kChunk);
    }
  }
}

TEST(StringBuilderTest, CapacityNearTheLimitCostsNoStorage) {
  cStringBuilder builder;
  // The largest chunk size accepted. One character takes a whole chunk, so the capacity must be
  // reported as this full figure.
  builder.ChunkSize(1073741823);
  builder.Append(u"a");
  EXPECT_EQ(builder.Capacity(), 1073741823);
  EXPECT_EQ(builder.ToString(), u"a");
}

// A chunk so large that the next growth passes 2^31 - 1 bytes: every way of adding text fails
// with 6 before anything is copied.
TEST(StringBuilderTest, GrowthPastTheSigned32BitRangeRaisesOverflowAndKeepsTheText) {
  // Each entry needs more than the 8 characters available. TheString replaces the text, so its 9
  // characters alone must exceed the capacity; the others add to the 7 already there.
  const std::vector<std::pair<const char*, std::function<void(cStringBuilder&)>>> growers = {
      {"Append", [](cStringBuilder& b) { b.Append(u"123456789"); }},
      {"Insert", [](cStringBuilder& b) { b.Insert(0, u"123456789"); }},
      {"TheString", [](cStringBuilder& b) { b.TheString(u"123456789"); }},
      {"AppendDouble", [](cStringBuilder& b) { b.AppendDouble(0.333333333333333); }},
      {"AppendVariantText",
       [](cStringBuilder& b) { b.AppendVariantText(automation::Variant::String(u"123456789")); }},
  };
  for (const auto& [name, grow] : growers) {
    SCOPED_TRACE(name);
    cStringBuilder builder;
    builder.ChunkSize(8);
    builder.Append(u"abcdefg");  // 7 of 8 characters
    // The order matters: the text is stored under the small chunk, and the large one applies from
    // the next growth on. That growth would reach 8 + 1073741823 = 1073741831 characters, or
    // 2147483662 bytes, beyond 2147483647.
    builder.ChunkSize(1073741823);
    EXPECT_EQ(ErrorNumberOf([&] { grow(builder); }), 6);
    EXPECT_EQ(builder.ToString(), u"abcdefg");
    EXPECT_EQ(builder.Length(), 7);
    EXPECT_EQ(builder.Capacity(), 8);
  }
}

TEST(StringBuilderTest, AppendsNumbersAndValuesAsTheStandardConversionWritesThem) {
  cStringBuilder builder;
  builder.AppendDouble(1.0 / 3);
  builder.Append(u",");
  builder.AppendDouble(1e15);
  builder.Append(u",");
  builder.AppendVariantText(automation::Variant::Long(-7));
  builder.Append(u",");
  builder.AppendVariantText(automation::Variant::Boolean(true));
  builder.Append(u",");
  // An empty Variant converts to the empty string, so nothing follows the last comma. The total is
  // 17 + 5 + 2 + 4 characters of values and 4 commas, 32 in all.
  builder.AppendVariantText(automation::Variant());
  EXPECT_EQ(builder.ToString(), u"0.333333333333333,1E+15,-7,True,");
  EXPECT_EQ(builder.Length(), 32);
  EXPECT_EQ(builder.Capacity(), kChunk);
}

TEST(StringBuilderTest, AValueWithoutTextLeavesTheTextAsItWas) {
  cStringBuilder builder = BuilderWith(u"[1,");
  // Null has no text and raises 94, unlike the empty Variant; an array raises 13. Neither may
  // leave a partial value behind.
  EXPECT_EQ(ErrorNumberOf([&] { builder.AppendVariantText(automation::Variant::Null()); }), 94);
  EXPECT_EQ(ErrorNumberOf([&] {
              builder.AppendVariantText(automation::MakeVariantDoubleList({1, 2}));
            }),
            13);
  EXPECT_EQ(builder.ToString(), u"[1,");
  EXPECT_EQ(builder.Length(), 3);
}

TEST(StringBuilderTest, HandingTheTextOverLeavesANewBuilder) {
  cStringBuilder builder = BuilderWith(u"abc");
  builder.ChunkSize(10);
  // Calling ToString on an rvalue moves the text out. The builder stays usable afterwards: no
  // text, no capacity, but the chunk size it was given.
  const std::u16string text = std::move(builder).ToString();
  EXPECT_EQ(text, u"abc");
  EXPECT_EQ(builder.Length(), 0);
  EXPECT_EQ(builder.Capacity(), 0);
  EXPECT_EQ(builder.ChunkSize(), 10);
}

// The figures of a plain string and the chunk rule, replayed against the builder.
class BuilderModel {
 public:
  // Adds chunks to the present capacity until end fits, and does nothing when it already does.
  // After a chunk change the capacity need not be a multiple of the chunk: from 8192 with chunk
  // 100, an end of 8200 gives 8292.
  void Grow(std::size_t end) {
    while (capacity < end)
      capacity += chunk;
  }
  std::u16string text;
  std::size_t capacity = 0;
  std::size_t chunk = kChunk;
};

// Gives 0 to max_length characters, both ends included, so the empty text occurs too. The small
// alphabet, with letters in both cases, makes short needles match often and lets the two
// comparisons differ.
std::u16string RandomText(std::mt19937& random, std::size_t max_length) {
  static constexpr char16_t kAlphabet[] = u"aAbB,[] ";
  std::uniform_int_distribution<std::size_t> length(0, max_length);
  // Indexes the 8 characters of the alphabet and leaves out its terminating null.
  std::uniform_int_distribution<std::size_t> pick(0, 7);
  std::u16string text(length(random), u' ');
  for (char16_t& c : text)
    c = kAlphabet[pick(random)];
  return text;
}

// Lower-cases ASCII letters alone, which is enough for the alphabet of RandomText; other letters
// would need a wider rule to model text comparison.
std::u16string Folded(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  return text;
}

TEST(StringBuilderTest, RandomEditsMatchAPlainStringModel) {
  // The fixed seed repeats the same run with the same standard library, so a failing step can be
  // reproduced. Adding or reordering draws changes all later steps.
  std::mt19937 random(20240611);
  cStringBuilder builder;
  BuilderModel model;
  // Draws from low to high, both included. The bounds are 64-bit and the result is narrowed, so
  // they must lie within 32 bits.
  auto number = [&](std::int64_t low, std::int64_t high) {
    return static_cast<std::int32_t>(
        std::uniform_int_distribution<std::int64_t>(low, high)(random));
  };
  for (int step = 0; step < 20000; ++step) {
    SCOPED_TRACE(step);
    const auto length = static_cast<std::int32_t>(model.text.size());
    // Two of the eight values append, which keeps the text growing against removals and
    // replacements. Each branch applies one operation to both sides.
    switch (number(0, 7)) {
      case 0:
      case 1: {
        const std::u16string piece = RandomText(random, number(0, 9) == 0 ? 3000 : 12);
        builder.Append(piece);
        model.Grow(model.text.size() + piece.size());
        model.text += piece;
        break;
      }
      case 2: {
        // Reaches two positions beyond either end, so refused inserts occur as well. In that case
        // the model is left alone, and the checks after the switch confirm that the builder did
        // not change.
        const std::int32_t index = number(-2, length + 2);
        const std::u16string piece = RandomText(random, 12);
        if (index < 0 || index > length) {
          ASSERT_EQ(ErrorNumberOf([&] { builder.Insert(index, piece); }), 9);
        } else {
          builder.Insert(index, piece);
          model.Grow(model.text.size() + piece.size());
          model.text.insert(static_cast<std::size_t>(index), piece);
        }
        break;
      }
      case 3: {
        const std::int32_t index = number(-1, length + 1);
        const std::int32_t count = number(-1, 40);
        // The numbers are small enough that index + count cannot overflow, so 9 is the one error
        // to expect here. Removal leaves the model's capacity as it is.
        if (index < 0 || index > length || count < 0 || index + count > length) {
          ASSERT_EQ(ErrorNumberOf([&] { builder.Remove(index, count); }), 9);
        } else {
          builder.Remove(index, count);
          model.text.erase(static_cast<std::size_t>(index), static_cast<std::size_t>(count));
        }
        break;
      }
      case 4: {
        const std::u16string text = RandomText(random, number(0, 3) == 0 ? 0 : 200);
        builder.TheString(text);
        // Tests the text itself, since the random length can also turn out to be 0. An empty text
        // resets the capacity; any other grows it from its present value.
        if (text.empty()) {
          model.capacity = 0;
        } else {
          model.Grow(text.size());
        }
        model.text = text;
        break;
      }
      case 5:
        builder.HeapMinimize();
        // Gives back chunks while more than one is spare. With 100 characters, capacity 950 and
        // chunk 300, it goes to 650 and then 350, where 250 are spare. The capacity cannot fall
        // below the length, so the unsigned subtraction does not wrap.
        while (model.capacity - model.text.size() > model.chunk)
          model.capacity -= model.chunk;
        break;
      case 6: {
        const std::int32_t chunk = number(1, 300);
        builder.ChunkSize(chunk);
        // Changes the step for later growth and shrinking; the current capacity stays.
        model.chunk = static_cast<std::size_t>(chunk);
        break;
      }
      default: {
        const std::u16string needle = RandomText(random, 3);
        const std::int32_t start = number(-1, length + 2);
        const bool binary = number(0, 1) == 0;
        // Turns the one-based start into an offset, with 0 and below meaning the beginning. An
        // offset equal to the length is still searched, so an empty needle is found there, as
        // position length + 1.
        const std::size_t from = start <= 0 ? 0 : static_cast<std::size_t>(start - 1);
        const std::size_t found = from > model.text.size()
                                      ? std::u16string::npos
                                      : (binary ? model.text : Folded(model.text))
                                            .find(binary ? needle : Folded(needle), from);
        const std::int32_t expected =
            found == std::u16string::npos ? 0 : static_cast<std::int32_t>(found + 1);
        ASSERT_EQ(builder.Find(needle, start, binary ? Compare::kBinary : Compare::kText),
                  expected);
        break;
      }
    }
    // These assertions end the test at the first difference, because later steps would compare two
    // sides that no longer match.
    ASSERT_EQ(builder.Length(), static_cast<std::int32_t>(model.text.size()));
    ASSERT_EQ(builder.Capacity(), static_cast<std::int32_t>(model.capacity));
    // The whole text is compared at every 64th step to limit the cost, and once more after the
    // loop.
    if (step % 64 == 0) {
      ASSERT_EQ(builder.ToString(), model.text);
    }
  }
  EXPECT_EQ(builder.ToString(), model.text);
}

}  // namespace
}  // namespace qnxml
