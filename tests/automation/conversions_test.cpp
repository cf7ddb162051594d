/*
 * Checks the conversions between Variants, numbers and text against fixed tables and against
 * std::to_chars and std::from_chars. The table tests pin chosen texts, limits and error numbers,
 * while the random tests draw from generators with fixed seeds and compare each result with an
 * oracle built in the test. Refusals go through ExpectError, which compares the number of the
 * raised Error. Two small dispatch objects, one with a default member and one without, stand in
 * wherever a Variant has to hold an object. The last fixture changes the locale of the whole
 * process and puts it back, so the test that uses it leaves nothing behind for others.
 */
#include "automation/conversions.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <limits>
#include <locale>
#include <random>
#include <string>

#include "automation/counting_object.h"
#include "automation/dispatch_object.h"
#include "automation/error.h"
#include "automation/safearray.h"
#include "automation/unicode.h"

namespace automation {
namespace {

// Passes only when `action` throws an Error carrying `number`. An exception of another type is not
// caught here and leaves the helper, so it fails the test instead of counting as a refusal.
template <class F>
void ExpectError(std::int32_t number, F&& action) {
  try {
    action();
    // Reached only when the action returned normally; it records a failure without returning, so
    // the checks after this call still run.
    ADD_FAILURE() << "no error raised, expected " << number;
  } catch (const Error& error) {
    EXPECT_EQ(error.Number(), number) << error.what();
  }
}

// An object whose default member (dispatch identifier 0) is its caption.
class Captioned final : public DispatchObject {
 public:
  explicit Captioned(Variant caption) : DispatchObject(Klass()), caption_(std::move(caption)) {}
  void SetCaption(Variant caption) { caption_ = std::move(caption); }
  // The description is a function-local static, built on the first call and shared by all
  // instances; the constructor may therefore pass it to the base before any member exists.
  static const DispatchClass& Klass() {
    static const DispatchClass klass(ClassDescription{
        u"ICaptioned",
        u"Captioned",
        {0x11111111, 1, 1, {1}},
        {0x11111111, 1, 2, {1}},
        MemberListBuilder<Captioned>()
            .Get(u"Caption", Intrinsic(VT_VARIANT), [](Captioned& self) { return self.caption_; })
            .WithId(DISPID_VALUE)
            .Build()});
    return klass;
  }

 private:
  // May itself hold an object, which is how the tests build chains and cycles of default members.
  Variant caption_;
};

// An object without a default member.
class Plain final : public DispatchObject {
 public:
  Plain() : DispatchObject(Klass()) {}
  static const DispatchClass& Klass() {
    // Size is given no WithId(DISPID_VALUE), so there is no default member to fall back on. The
    // second name, "PlainThing", is the one TypeName is expected to report.
    static const DispatchClass klass(ClassDescription{
        u"IPlain",
        u"PlainThing",
        {0x22222222, 1, 1, {1}},
        {0x22222222, 1, 2, {1}},
        MemberListBuilder<Plain>()
            .Get(u"Size", Intrinsic(VT_I4), [](Plain&) { return Variant::Long(3); })
            .Build()});
    return klass;
  }
};

TEST(ConversionsTest, StringFromDoubleWritesFifteenDigitsGeneral) {
  struct Case {
    double value;
    const char16_t* text;
  };
  // Pins where the notation changes: fifteen digits before the point are still written out (1e14),
  // a sixteenth turns to an exponent (1e15 gives "1E+15"), and below 0.0001 the exponent form
  // starts, with at least two exponent digits ("1E-05"). 0.1 + 0.2 is slightly more than 0.3 in
  // binary, and the rounding to 15 digits hides the difference.
  const Case cases[] = {
      {0.1, u"0.1"},
      {1.0 / 3.0, u"0.333333333333333"},
      {2.0 / 3.0, u"0.666666666666667"},
      {1e15, u"1E+15"},
      {1e14, u"100000000000000"},
      {123456789012345.0, u"123456789012345"},
      {0.00001, u"1E-05"},
      {0.0001, u"0.0001"},
      {123456789012345678.0, u"1.23456789012346E+17"},
      {-2.5, u"-2.5"},
      {0.0, u"0"},
      {-0.0, u"0"},
      {100.0, u"100"},
      {1e100, u"1E+100"},
      {-1.5e-300, u"-1.5E-300"},
      {0.1 + 0.2, u"0.3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StringFromDouble(c.value), c.text) << c.value;
  }
  // Starts from a text that is not empty, so an AppendDouble that overwrote its target would be
  // noticed.
  std::u16string out = u"x=";
  AppendDouble(0.25, out);
  EXPECT_EQ(out, u"x=0.25");
}

// The text AppendDouble must give for every double: the general format with 15 significant
// digits straight from to_chars, "E" for the exponent, "0" for both zeros, "nan" for every NaN.
std::u16string ReferenceDoubleText(double value) {
  // Compares equal for -0.0 too, which to_chars would write as "-0".
  if (value == 0) return u"0";
  if (std::isnan(value)) return u"nan";
  // Ample for the longest result: a sign, 15 digits, a point and an exponent such as "e-308" make
  // 22 characters, so the error code of to_chars needs no look.
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  std::u16string text;
  // The digits are ASCII and widen one to one; only the exponent letter changes. "inf" holds no
  // 'e' and passes through as it is.
  for (const char* p = buffer; p != result.ptr; ++p)
    text.push_back(*p == 'e' ? u'E' : static_cast<char16_t>(*p));
  return text;
}

// The ASSERT returns from this helper only, so a calling loop goes on to its next value after a
// mismatch. The message gives the exact value in hexadecimal and its bits, since neighbouring
// doubles may print alike in decimal.
void ExpectReferenceText(double value) {
  ASSERT_EQ(StringFromDouble(value), ReferenceDoubleText(value))
      << std::hexfloat << value << " bits " << std::bit_cast<std::uint64_t>(value);
}

TEST(ConversionsTest, StringFromDoubleMatchesFifteenDigitRoundingAtTheEdges) {
  // Many of these lie where rounding decides the notation: 999999999999999.4 rounds to fifteen
  // nines and stays plain, while 999999999999999.6 rounds up to 1E+15. Likewise
  // 0.00009999999999999999 has sixteen nines and becomes 0.0001, so the form must be chosen after
  // rounding, not from the unrounded value.
  const double limits[] = {std::numeric_limits<double>::min(),
                           std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<double>::epsilon(),
                           9.99999999999999e14,
                           999999999999999.4,
                           999999999999999.6,
                           1e15,
                           0.0001,
                           0.00009999999999999999,
                           9.999999999999995e-5,
                           1e-5,
                           5e-324,
                           2.2250738585072014e-308,
                           2.2250738585072009e-308,
                           0.1 + 0.2,
                           123456789012345.6,
                           1234567890123456.0};
  for (const double limit : limits) {
    for (double value : {limit, -limit}) {
      // The value and its neighbours, a few ulps either way.
      double below = value;
      // The two walks start at the same value and move apart. From the largest double the upward
      // walk arrives at infinity and stays there, and from the smallest subnormal the downward
      // walk crosses zero, so those texts are compared as well.
      double above = value;
      for (int step = 0; step < 4; ++step) {
        ExpectReferenceText(below);
        ExpectReferenceText(above);
        below = std::nextafter(below, -std::numeric_limits<double>::infinity());
        above = std::nextafter(above, std::numeric_limits<double>::infinity());
      }
    }
  }
  // The range runs past both ends of double on purpose: pow gives 0 for the lowest powers and
  // infinity above 308. Each power's two neighbours then fall just under and just over a change in
  // the number of digits.
  for (int power = -330; power <= 310; ++power) {
    const double value = std::pow(10.0, power);
    ExpectReferenceText(value);
    ExpectReferenceText(std::nextafter(value, 0.0));
    ExpectReferenceText(std::nextafter(value, std::numeric_limits<double>::infinity()));
  }
}

TEST(ConversionsTest, StringFromDoubleMatchesFifteenDigitRoundingForRandomBits) {
  // The fixed seed makes a failure repeatable. Raw bit patterns spread the values evenly over all
  // exponents, subnormals included; about one pattern in 2048, some hundred of the 200000, has the
  // top exponent and is a NaN or, very rarely, an infinity.
  std::mt19937_64 random(20240611);
  for (int i = 0; i < 200000; ++i) {
    ExpectReferenceText(std::bit_cast<double>(random()));
  }
}

TEST(ConversionsTest, StringFromDoubleMatchesFifteenDigitRoundingForRandomDecimals) {
  // Decimal texts of 1 to 17 digits, as drawings hold them: coordinates, angles, scales.
  std::mt19937_64 random(77);
  std::uniform_int_distribution<int> digit_count(1, 17);
  std::uniform_int_distribution<int> digit(0, 9);
  std::uniform_int_distribution<int> exponent(-25, 25);
  for (int i = 0; i < 200000; ++i) {
    std::string text = (random() & 1) ? "-" : "";
    const int digits = digit_count(random);
    for (int k = 0; k < digits; ++k)
      text.push_back(static_cast<char>('0' + digit(random)));
    // Taking off half the digit count keeps the values centred around 1: ten digits with a drawn
    // exponent of 3 end in "e-2". The exponent written stays between -33 and 25, so from_chars can
    // neither overflow nor underflow.
    text += "e" + std::to_string(exponent(random) - digits / 2);
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    ExpectReferenceText(value);
  }
}

TEST(ConversionsTest, StringFromSingleWritesSevenDigits) {
  EXPECT_EQ(StringFromSingle(0.1f), u"0.1");
  EXPECT_EQ(StringFromSingle(1.0f / 3.0f), u"0.3333333");
  // Eight digits stand before the point, one more than a Single shows, so 16777216 is rounded to
  // seven and takes an exponent.
  EXPECT_EQ(StringFromSingle(16777216.0f), u"1.677722E+07");
  // Written as a subtraction because 2147483648 does not fit an int, so negating that literal
  // would not give an int.
  EXPECT_EQ(StringFromLong(-2147483647 - 1), u"-2147483648");
}

TEST(ConversionsTest, StringFromVariantOfEachKind) {
  struct Case {
    const char* name;
    Variant value;
    const char16_t* text;
  };
  // Currency counts ten-thousandths, so 20000 is "2". In a date the whole part counts days from
  // 12/30/1899 and the fraction is the time of day whatever the sign: -1.25 is one day back at
  // 6:00 AM, not 6:00 PM two days back. 1.999999999 lies under a millisecond before midnight and
  // rounds into the next day, whose midnight is not written. A decimal is given as scale, sign,
  // high part and low 64 bits, so a high part of 1 alone is 2 to the 64th.
  const Case cases[] = {
      {"empty", Variant(), u""},
      {"true", Variant::Boolean(true), u"True"},
      {"false", Variant::Boolean(false), u"False"},
      {"integer", Variant::Integer(-12), u"-12"},
      {"long", Variant::Long(2147483647), u"2147483647"},
      {"single", Variant::Single(2.5f), u"2.5"},
      {"double", Variant::Double(1.0 / 3.0), u"0.333333333333333"},
      {"currency", Variant::FromCurrency({123456789}), u"12345.6789"},
      {"currency whole", Variant::FromCurrency({20000}), u"2"},
      {"currency negative", Variant::FromCurrency({-15000}), u"-1.5"},
      {"date", Variant::Date(0), u"12/30/1899"},
      {"date and time", Variant::Date(2.5), u"1/1/1900 12:00:00 PM"},
      {"date before the epoch", Variant::Date(-1.25), u"12/29/1899 6:00:00 AM"},
      {"date rounding to midnight", Variant::Date(1.999999999), u"1/1/1900"},
      {"date in a leap year", Variant::Date(36585.75), u"2/29/2000 6:00:00 PM"},
      {"string", Variant::String(u"as is"), u"as is"},
      {"decimal", Variant::FromDecimal({2, false, 0, 12345}), u"123.45"},
      {"decimal negative", Variant::FromDecimal({3, true, 0, 1500}), u"-1.5"},
      {"decimal wide", Variant::FromDecimal({0, false, 1, 0}), u"18446744073709551616"},
      {"byte", Variant::Byte(255), u"255"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StringFromVariant(c.value), c.text);
    // The three ways to a text must agree; the ">" shows that AppendVariantText keeps what was
    // there.
    std::u16string appended = u">";
    AppendVariantText(c.value, appended);
    EXPECT_EQ(appended, u">" + std::u16string(c.text));
    std::u16string scratch;
    EXPECT_EQ(TextOfVariant(c.value, scratch), c.text);
  }
  Variant target = Variant::Long(7);
  EXPECT_EQ(StringFromVariant(Variant::ByRef(&target)), u"7");
  std::u16string scratch;
  EXPECT_EQ(TextOfVariant(Variant::ByRef(&target), scratch), u"7");
  // A string, by reference or not, is seen where it is stored.
  Variant text = Variant::String(u"a longer text than fits inline");
  // Compares addresses, not characters: a copy, in `scratch` or elsewhere, would have the same
  // text but another address.
  EXPECT_EQ(TextOfVariant(Variant::ByRef(&text), scratch).data(), text.AsString().data());
}

// The error tells the cases apart: 94 for Null, 13 for an array even when it is empty, 91 for an
// object reference that is null, and 6 for a date outside the range that has a text.
TEST(ConversionsTest, StringFromVariantRefusesValuesWithoutText) {
  ExpectError(94, [] { StringFromVariant(Variant::Null()); });
  ExpectError(13, [] { StringFromVariant(MakeDoubleArray({1})); });
  ExpectError(13, [] { StringFromVariant(MakeVariantArray({})); });
  ExpectError(91, [] { StringFromVariant(Variant::Object(nullptr)); });
  ExpectError(6, [] { StringFromVariant(Variant::Date(1e300)); });
  // A NaN compares false with both ends of a range, so a check that only looks for values too low
  // or too high would let it through.
  ExpectError(6, [] { StringFromVariant(Variant::Date(std::nan(""))); });
  std::u16string scratch;
  ExpectError(94, [&] { TextOfVariant(Variant::Null(), scratch); });
  ExpectError(13, [&] { TextOfVariant(MakeDoubleArray({1}), scratch); });
}

TEST(ConversionsTest, ObjectsGiveTheTextOfTheirDefaultMember) {
  const auto captioned = MakeObject<Captioned>(Variant::Double(1.5));
  EXPECT_EQ(StringFromVariant(Variant::Object(captioned->AsDispatch())), u"1.5");
  EXPECT_EQ(DoubleFromVariant(Variant::Object(captioned->AsDispatch())), 1.5);

  // The default member yields another object here, so the conversion has to follow two steps
  // before it meets the 1.5.
  const auto nested = MakeObject<Captioned>(Variant::Object(captioned->AsDispatch()));
  EXPECT_EQ(StringFromVariant(Variant::Object(nested->AsDispatch())), u"1.5");

  const auto plain = MakeObject<Plain>();
  ExpectError(438, [&] { StringFromVariant(Variant::Object(plain->AsDispatch())); });
}

TEST(ConversionsTest, DefaultMembersThatLeadBackEndWithOutOfStackSpace) {
  // `a` has to start empty because `b` takes it as its caption; SetCaption then closes the ring
  // from `a` to `b` and back. No plain value is ever reached, so the conversions must stop by
  // themselves and raise 28 rather than exhaust the real stack.
  const auto a = MakeObject<Captioned>(Variant());
  const auto b = MakeObject<Captioned>(Variant::Object(a->AsDispatch()));
  a->SetCaption(Variant::Object(b->AsDispatch()));
  const Variant value = Variant::Object(a->AsDispatch());
  ExpectError(28, [&] { StringFromVariant(value); });
  ExpectError(28, [&] { DoubleFromVariant(value); });
  ExpectError(28, [&] { ChangeType(value, VT_BSTR); });
  a->SetCaption(Variant());  // break the cycle
}

TEST(ConversionsTest, DoubleFromStringAcceptsNumberTexts) {
  struct Case {
    const char16_t* text;
    double value;
  };
  // A number too small for a double reads as 0 instead of raising, and a zero mantissa stays 0
  // whatever its exponent. Hexadecimal values take the narrower type that holds them: &HFFFF fits
  // 16 bits and is -1, while &H10000 needs a Long and is 65536.
  const Case cases[] = {
      {u"1.5", 1.5},
      {u"  1.5  ", 1.5},
      {u"\t-2\t", -2},
      {u"+3", 3},
      {u".5", 0.5},
      {u"5.", 5},
      {u"1e3", 1000},
      {u"1E-2", 0.01},
      {u"-1.5E+2", -150},
      {u"007", 7},
      {u"1e-400", 0},
      {u"0.0000e999", 0},
      {u"1.7976931348623157e308", std::numeric_limits<double>::max()},
      // The largest Double as it is written with 15 digits reads back as itself.
      {u"1.79769313486232E+308", std::numeric_limits<double>::max()},
      {u"-1.79769313486232E+308", -std::numeric_limits<double>::max()},
      // D as the exponent letter, as the runtime writes Double literals.
      {u"1D2", 100},
      {u"1d-2", 0.01},
      {u" -2.5D+3 ", -2500},
      // Hexadecimal and octal literals: an Integer or a Long, two's complement.
      {u"&H10", 16},
      {u"&h1f", 31},
      {u"&O17", 15},
      {u" &o777 ", 511},
      {u"&H7FFF", 32767},
      {u"&H8000", -32768},
      {u"&HFFFF", -1},
      {u"&H10000", 65536},
      {u"&H7FFFFFFF", 2147483647},
      {u"&HFFFFFFFF", -1},
      {u"&O37777777777", -1},
  };
  // Both overloads, UTF-16 and UTF-8, must give the same value for a text.
  for (const auto& c : cases) {
    EXPECT_EQ(DoubleFromString(c.text), c.value) << ToUtf8(c.text);
    EXPECT_EQ(DoubleFromString(ToUtf8(c.text)), c.value) << ToUtf8(c.text);
  }
}

// Plain decimals of up to 17 digits, the point anywhere: each must read as from_chars reads it,
// to the bit, the sign of zero included.
TEST(ConversionsTest, DoubleFromStringReadsRandomPlainDecimalsExactly) {
  std::mt19937_64 random(4242);
  std::uniform_int_distribution<int> digit_count(1, 17);
  std::uniform_int_distribution<int> digit(0, 9);
  for (int i = 0; i < 200000; ++i) {
    std::string text = (random() & 1) ? "-" : "";
    const int digits = digit_count(random);
    // Runs from 0 to `digits`, and either end means no point: with five digits, 2 gives a text
    // like "12.345", while 0 and 5 leave a whole number.
    const int point = static_cast<int>(random() % static_cast<std::uint64_t>(digits + 1));
    for (int k = 0; k < digits; ++k) {
      if (k == point && k > 0) text.push_back('.');
      // A quarter of the draws are forced to 0, so about a third of all digits are zeros and runs
      // of leading or trailing zeros come up often.
      text.push_back(static_cast<char>('0' + (random() % 4 == 0 ? 0 : digit(random))));
    }
    double expected = 0;
    // The digits are read without the sign and negated afterwards, so that a "-0.00" is expected
    // to be -0.0.
    const char* begin = text.data() + (text[0] == '-' ? 1 : 0);
    std::from_chars(begin, text.data() + text.size(), expected);
    if (text[0] == '-') expected = -expected;
    const std::u16string wide(text.begin(), text.end());
    // Bits are compared because == holds between 0.0 and -0.0. The ASSERT ends the test at the
    // first mismatch, which keeps one fault from printing thousands of texts.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(DoubleFromString(wide)),
              std::bit_cast<std::uint64_t>(expected))
        << text;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(DoubleFromString(std::string_view(text))),
              std::bit_cast<std::uint64_t>(expected))
        << text;
  }
  EXPECT_TRUE(std::signbit(DoubleFromString(u"-0.0")));
  EXPECT_FALSE(std::signbit(DoubleFromString(u"+0")));
}

// The plain decimal a reader finds at the start of a longer text: what it reads (sign, digits,
// a point with digits after it, at most 15 digits in all) and its value, to the bit, however
// the text goes on and however near its end the digits stand; 0 for anything else.
TEST(ConversionsTest, ReadPlainDecimalReadsThePrefixAsFromCharsReadsIt) {
  std::mt19937_64 random(2424);
  // Tails that test where reading stops: "1234567" lengthens the number and may push it past 15
  // digits, ".5" may add a fraction or a second point, and "e3" has to be left unread, not taken
  // as an exponent.
  const char* const tails[] = {"", ",", "]", ",12]", ".5", "e3", "x", "1234567", "  "};
  for (int i = 0; i < 200000; ++i) {
    std::string text = (random() % 3 == 0) ? "-" : (random() % 5 == 0 ? "+" : "");
    // From 0 to 17 digits, so texts without a digit and texts over the limit of 15 both occur.
    const int digits = static_cast<int>(random() % 18);
    // One value more than there are places for a point: 0 puts it before the first digit, `digits`
    // after the last (added below the loop), and `digits + 1` leaves it out.
    const int point = static_cast<int>(random() % static_cast<std::uint64_t>(digits + 2));
    for (int k = 0; k < digits; ++k) {
      if (k == point) text.push_back('.');
      text.push_back(static_cast<char>('0' + random() % 10));
    }
    if (point == digits) text.push_back('.');
    text += tails[random() % std::size(tails)];

    // The oracle: the longest [+-]digits[.digits] at the start, then from_chars on it.
    std::size_t end = text[0] == '-' || text[0] == '+' ? 1 : 0;
    // An empty text is fine up to here, as text[0] of an empty std::string is '\0'. The sign is
    // stepped over because from_chars does not accept a '+'.
    const std::size_t first_digit = end;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
      ++end;
    std::size_t count = end - first_digit;
    bool plain = count > 0;
    // A point commits the number to a fraction: "12.x" is refused as a whole and not read as 12.
    // In "1.2.5" the scan stops at the second point, leaving "1.2" and an end of 3.
    if (plain && end < text.size() && text[end] == '.') {
      const std::size_t fraction = ++end;
      while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
      plain = end > fraction;
      count += end - fraction;
    }
    // Counts digits only, leading zeros among them but not the sign or the point. A sixteenth
    // digit refuses the text altogether instead of cutting it short.
    plain = plain && count <= 15;
    double expected = 0;
    std::from_chars(text.data() + first_digit, text.data() + end, expected);
    if (text[0] == '-') expected = -expected;

    double read = 0;
    // The result is the number of characters read, sign included: "-1.5,12]" gives 4. The value is
    // compared only for plain texts, so nothing is required of `read` after a refusal.
    ASSERT_EQ(ReadPlainDecimal(std::string_view(text), &read), plain ? end : 0) << text;
    if (plain) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(read), std::bit_cast<std::uint64_t>(expected)) << text;
    }
    const std::u16string wide(text.begin(), text.end());
    double read_wide = 0;
    ASSERT_EQ(ReadPlainDecimal(std::u16string_view(wide), &read_wide), plain ? end : 0) << text;
    if (plain) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(read_wide), std::bit_cast<std::uint64_t>(expected))
          << text;
    }
  }
}

TEST(ConversionsTest, DoubleFromStringRefusesOtherTexts) {
  struct Case {
    const char16_t* text;
    std::int32_t number;
  };
  // Two kinds of refusal: 13 for a text that is no number and 6 for a number out of range. The
  // form is judged first, so "1e999x" is 13 though "1e999" is 6. &H100000000 and &O40000000000 are
  // both 2 to the 32nd, one more than 32 bits hold. The last digit of 1.79769313486233E+308 puts
  // it beyond the 15-digit text of the largest double, which is still accepted. Wide digits and
  // no-break spaces count as neither digits nor blanks.
  const Case cases[] = {
      {u"", 13},
      {u"   ", 13},
      {u"1,5", 13},
      {u"abc", 13},
      {u"1e", 13},
      {u"0x10", 13},
      {u"&H", 13},
      {u"&O", 13},
      {u"&HG", 13},
      {u"&O8", 13},
      {u"&H-1", 13},
      {u"-&H10", 13},
      {u"&H1.5", 13},
      {u"&H 1", 13},
      {u"&B1", 13},
      {u"&10", 13},
      {u"D2", 13},
      {u"1D", 13},
      {u"1DD2", 13},
      {u"1E2D3", 13},
      {u"&H100000000", 6},
      {u"&O40000000000", 6},
      {u"&HFFFFFFFFFFFFFFFFFFFF", 6},
      {u"1D999", 6},
      // Only the texts that numbers which are not finite are written as read as them.
      {u"Inf", 13},
      {u"+inf", 13},
      {u"infinity", 13},
      {u"NaN", 13},
      {u"nan(1)", 13},
      {u"- inf", 13},
      {u"1 2", 13},
      {u"--1", 13},
      {u"+-1", 13},
      {u".", 13},
      {u"1e999x", 13},
      {u"１", 13},
      {u"1\u00A0", 13},
      {u"\u00A01", 13},
      {u"1e999", 6},
      {u"-1e999", 6},
      {u"2e308", 6},
      {u"1.79769313486233E+308", 6},
      {u"123456789012345678901234567890e300", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text));
    ExpectError(c.number, [&] { DoubleFromString(c.text); });
    ExpectError(c.number, [&] { DoubleFromString(ToUtf8(c.text)); });
  }
}

TEST(ConversionsTest, NumbersThatAreNotFiniteReadBackAsWritten) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double value;
    const char16_t* text;
  };
  // Negating the NaN sets its sign bit, which must not show in the text.
  const Case cases[] = {{kInf, u"inf"}, {-kInf, u"-inf"}, {kNan, u"nan"}, {-kNan, u"nan"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text));
    EXPECT_EQ(StringFromDouble(c.value), c.text);
    for (const double read : {DoubleFromString(c.text), DoubleFromString(ToUtf8(c.text)),
                              DoubleFromString(u"  " + std::u16string(c.text) + u"\t")}) {
      // A NaN is not equal even to itself, so EXPECT_EQ could never pass for it.
      if (std::isnan(c.value)) {
        EXPECT_TRUE(std::isnan(read));
      } else {
        EXPECT_EQ(read, c.value);
      }
    }
  }
  // Older saves wrote a NaN with its sign bit set so.
  EXPECT_TRUE(std::isnan(DoubleFromString(u"-nan")));
  // A put of such a text into a Single or a Double member converts it; integers refuse it.
  EXPECT_EQ(ChangeType(Variant::String(u"-inf"), automation::VT_R4).AsSingle(),
            -std::numeric_limits<float>::infinity());
  EXPECT_EQ(ChangeType(Variant::String(u"inf"), automation::VT_R8).AsDouble(), kInf);
  EXPECT_TRUE(std::isnan(ChangeType(Variant::String(u"nan"), automation::VT_R4).AsSingle()));
  // The text is a valid number that an integer cannot hold, hence 6 and not 13.
  ExpectError(6, [] { ChangeType(Variant::String(u"inf"), automation::VT_I4); });
  // A finite value too large for a Single must raise instead of turning into infinity, even though
  // the text "-inf" is accepted above.
  ExpectError(6, [] { ChangeType(Variant::Double(1e300), automation::VT_R4); });
}

TEST(ConversionsTest, IntegerTextsRoundHalfToEven) {
  struct Case {
    const char16_t* text;
    std::int32_t value;
  };
  // Only exact halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4, but 2.51 is past the
  // half and gives 3.
  const Case longs[] = {
      {u"2.5", 2},
      {u"3.5", 4},
      {u"-2.5", -2},
      {u"-3.5", -4},
      {u"2.51", 3},
      {u" 42 ", 42},
      {u"2147483647", 2147483647},
      {u"-2147483648", -2147483647 - 1},
  };
  for (const auto& c : longs) {
    EXPECT_EQ(LongFromString(c.text), c.value) << ToUtf8(c.text);
  }
  ExpectError(6, [] { LongFromString(u"2147483648"); });
  // The range has to be checked after rounding: the half goes to the even 2147483648, one more
  // than a Long holds.
  ExpectError(6, [] { LongFromString(u"2147483647.5"); });
  ExpectError(6, [] { LongFromString(u"-2147483649"); });
  ExpectError(13, [] { LongFromString(u"two"); });

  EXPECT_EQ(IntegerFromString(u"32767"), 32767);
  EXPECT_EQ(IntegerFromString(u"-32768"), -32768);
  EXPECT_EQ(IntegerFromString(u"0.5"), 0);
  EXPECT_EQ(IntegerFromString(u"1.5"), 2);
  ExpectError(6, [] { IntegerFromString(u"32768"); });
  ExpectError(6, [] { IntegerFromString(u"-32769"); });
  ExpectError(13, [] { IntegerFromString(u""); });

  EXPECT_EQ(ByteFromString(u"255"), 255);
  ExpectError(6, [] { ByteFromString(u"256"); });
  ExpectError(6, [] { ByteFromString(u"-1"); });
}

TEST(ConversionsTest, BooleanFromStringTakesWordsAndNumbers) {
  struct Case {
    const char16_t* text;
    bool value;
  };
  // The words are matched whole, without regard to case or surrounding blanks, and any other text
  // must read as a number, where all but zero is true.
  const Case cases[] = {{u"True", true}, {u"false", false}, {u" TRUE ", true}, {u"0", false},
                        {u"-1", true},   {u"2.5", true},    {u"0.0", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(BooleanFromString(c.text), c.value) << ToUtf8(c.text);
  }
  ExpectError(13, [] { BooleanFromString(u"yes"); });
  ExpectError(13, [] { BooleanFromString(u""); });
  ExpectError(13, [] { BooleanFromString(u"Truth"); });
}

TEST(ConversionsTest, ChangeTypeBetweenKinds) {
  // True is -1 as a number, all bits set, and the text "True" keeps that value on its way to a
  // Double.
  EXPECT_EQ(ChangeType(Variant::Boolean(true), VT_I4).AsLong(), -1);
  EXPECT_EQ(ChangeType(Variant::String(u"True"), VT_R8).AsDouble(), -1);
  EXPECT_EQ(ChangeType(Variant::Double(2.5), VT_I2).AsInteger(), 2);
  EXPECT_EQ(ChangeType(Variant(), VT_I4).AsLong(), 0);
  EXPECT_EQ(ChangeType(Variant(), VT_BSTR).AsString(), u"");
  // 1.23456 is 12345.6 ten-thousandths and is rounded to 12346, not cut to 12345.
  EXPECT_EQ(ChangeType(Variant::Double(1.23456), VT_CY).AsCurrency(), Currency{12346});
  EXPECT_EQ(ChangeType(Variant::Long(0), VT_BOOL).AsBool(), VARIANT_FALSE);
  EXPECT_EQ(ChangeType(Variant::String(u"12"), VT_UI1).AsByte(), 12);

  Variant target = Variant::Integer(5);
  // The reference is followed and the result is a plain Double of its own type, not a reference to
  // `target`.
  const Variant converted = ChangeType(Variant::ByRef(&target), VT_R8);
  EXPECT_EQ(converted.Type(), VT_R8);
  EXPECT_EQ(converted.AsDouble(), 5);

  ExpectError(94, [] { ChangeType(Variant::Null(), VT_I4); });
  ExpectError(94, [] { ChangeType(Variant::Null(), VT_BSTR); });
  ExpectError(13, [] { ChangeType(Variant::Long(1), VT_DISPATCH); });
  ExpectError(13, [] { ChangeType(MakeDoubleArray({1}), VT_R8); });
  ExpectError(6, [] { ChangeType(Variant::Double(1e39), VT_R4); });
  ExpectError(6, [] { ChangeType(Variant::Long(256), VT_UI1); });
  ExpectError(6, [] { ChangeType(Variant::Double(1e300), VT_CY); });
  // VT_VARIANT asks for no particular kind, so even an array, refused for VT_R8 above, comes back
  // with its type unchanged.
  EXPECT_EQ(ChangeType(MakeDoubleArray({1}), VT_VARIANT).Type(), VT_ARRAY | VT_R8);
}

TEST(ConversionsTest, TypeNameOfEachKind) {
  // Lives on the stack and is declared before `cases`, so it is destroyed after the Variants that
  // point to it.
  automation_test::CountingObject anonymous;
  const auto plain = MakeObject<Plain>();
  struct Case {
    Variant value;
    const char16_t* name;
  };
  // An array is named after its element type with "()" added, and a null object is "Nothing" while
  // Null and an empty Variant keep names of their own.
  const Case cases[] = {
      {Variant::Long(1), u"Long"},
      {Variant::Integer(1), u"Integer"},
      {Variant::Double(1), u"Double"},
      {Variant::Single(1), u"Single"},
      {Variant::String(u""), u"String"},
      {Variant::Boolean(false), u"Boolean"},
      {Variant(), u"Empty"},
      {Variant::Null(), u"Null"},
      {Variant::FromCurrency({}), u"Currency"},
      {Variant::Date(0), u"Date"},
      {Variant::Byte(0), u"Byte"},
      {Variant::FromDecimal({}), u"Decimal"},
      {Variant::ErrorCode(0), u"Error"},
      {Variant::Object(nullptr), u"Nothing"},
      {Variant::Object(plain->AsDispatch()), u"PlainThing"},
      {Variant::Object(&anonymous), u"Object"},
      {MakeDoubleArray({1}), u"Double()"},
      {MakeVariantArray({}), u"Variant()"},
      {MakeArray(VT_BSTR, 1), u"String()"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TypeName(c.value), c.name) << ToUtf8(c.name);
  }
  Variant target = Variant::Double(1);
  EXPECT_EQ(TypeName(Variant::ByRef(&target)), u"Double");
}

// Switches the process to a locale that writes "1,5" for the time of one test.
class CommaLocaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
      // Returns null and changes nothing when the name is not installed, so the loop moves on to
      // the next one.
      if (std::setlocale(LC_ALL, name)) {
        try {
          // Sets the C++ global locale as well, so that code formatting through streams is put to
          // the test along with code that uses the C functions.
          std::locale::global(std::locale(name));
        } catch (const std::runtime_error&) {
          // The C++ library may not know a name that setlocale took; the next name is tried, and
          // `active_` stays null until both have switched.
          continue;
        }
        active_ = name;
        break;
      }
    }
    if (!active_) {
      GTEST_SKIP() << "no comma locale installed (de_DE.UTF-8 or fr_FR.UTF-8); run "
                      "tests/automation/ensure-comma-locale.sh as root";
    }
  }
  // Also runs after a skip, so a C locale set before std::locale failed is undone too. Left in
  // place, the comma would reach the tests that run later in the same process.
  void TearDown() override {
    std::setlocale(LC_ALL, "C");
    std::locale::global(std::locale::classic());
  }

  const char* active_ = nullptr;
};

TEST_F(CommaLocaleTest, NumbersUseThePointWhateverTheLocale) {
  // Proves that the switch took effect: under a locale that writes a point, everything below would
  // pass without showing anything.
  char printed[16];
  std::snprintf(printed, sizeof printed, "%g", 1.5);
  ASSERT_STREQ(printed, "1,5") << "locale " << active_ << " does not use a comma";

  EXPECT_EQ(StringFromDouble(1.5), u"1.5");
  EXPECT_EQ(StringFromDouble(1e-5), u"1E-05");
  EXPECT_EQ(StringFromSingle(0.25f), u"0.25");
  EXPECT_EQ(StringFromVariant(Variant::FromCurrency({15000})), u"1.5");
  EXPECT_EQ(StringFromVariant(Variant::FromDecimal({1, false, 0, 15})), u"1.5");
  EXPECT_EQ(DoubleFromString(u"1.5"), 1.5);
  EXPECT_EQ(DoubleFromString(u"-2.5e3"), -2500);
  // The comma stays refused even where the locale itself would write it.
  ExpectError(13, [] { DoubleFromString(u"1,5"); });
  EXPECT_EQ(LongFromString(u"2.5"), 2);
  EXPECT_EQ(ChangeType(Variant::String(u"0.75"), VT_R4).AsSingle(), 0.75f);
}

}  // namespace
}  // namespace automation
