/*
 * Reads list and table texts with ParseDoubleArray, ParseStringArray and ParseDoubleMatrix and
 * compares the unpacked values, or the error number raised, with what each case states. Texts for
 * the two number readers are mostly given both as UTF-16 and as UTF-8, and the two must agree. In
 * a list, commas split and brackets are dropped wherever they stand, while in a table each "]"
 * ends a row. Later tests use DoubleFromString as the measure for single pieces, send values
 * through FormatValue and back, and finish with very long texts.
 */
#include "qnxml/valuetext/value_decoders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "automation/conversions.h"
#include "automation/number_text.h"
#include "automation/safearray.h"
#include "automation/unicode.h"
#include "qnxml/valuetext/value_encoder.h"
#include "valuetext_test_support.h"

namespace qnxml {
namespace {

using automation::Variant;
using qnxml_test::DoublesOf;
using qnxml_test::ErrorNumberOf;
using qnxml_test::RowsOf;
using Rows = std::vector<std::vector<double>>;

// The checks here are non-fatal, so the strings are still returned after a mismatch. A null array
// and an array with bounds 0 to -1 both give no strings; a test that must tell them apart has to
// look at the bounds itself.
std::vector<std::u16string> StringsOf(const Variant& list) {
  std::vector<std::u16string> strings;
  EXPECT_EQ(list.Type(), automation::VT_ARRAY | automation::VT_BSTR);
  const automation::SafeArray* array = list.AsArray();
  if (!array) return strings;
  EXPECT_EQ(array->Dims(), 1);
  EXPECT_EQ(array->LBound(1), 0);
  for (std::int32_t i = 0; i <= array->UBound(1); ++i) {
    strings.push_back(array->Get({i}).AsString());
  }
  return strings;
}

struct DoubleCase {
  std::u16string text;
  std::vector<double> values;
};

// Each case type has its own plain PrintTo that calls this, because a template PrintTo would
// compete with the generic one in gtest.
template <class Case>
void PrintCase(const Case& c, std::ostream* os) {
  *os << '"' << automation::ToUtf8(c.text) << '"';
}
void PrintTo(const DoubleCase& c, std::ostream* os) {
  PrintCase(c, os);
}

class ParseDoubleArrayTest : public ::testing::TestWithParam<DoubleCase> {};

// A parsed document's values are read as UTF-8: the same texts give the same lists.
TEST_P(ParseDoubleArrayTest, GivesAVariantListOfDoubles) {
  EXPECT_EQ(DoublesOf(ParseDoubleArray(GetParam().text)), GetParam().values);
  EXPECT_EQ(DoublesOf(ParseDoubleArray(automation::ToUtf8(GetParam().text))), GetParam().values);
}

// "[1[2]" loses its brackets before it is read and becomes the single number 12. "&H10" is 16 and
// "&O17" is 8 + 7 = 15, while "&HFFFF" is a 16-bit literal and reads as -1. A number too small for
// a Double becomes 0, unlike one too large, which is an error.
INSTANTIATE_TEST_SUITE_P(Texts, ParseDoubleArrayTest,
                         ::testing::Values(DoubleCase{u"[1,2.5,0]", {1, 2.5, 0}},
                                           DoubleCase{u"1,2", {1, 2}},  // brackets are not required
                                           DoubleCase{u"5", {5}},
                                           DoubleCase{u"[[1,2],[3]]", {1, 2, 3}},  // nor checked
                                           DoubleCase{u"[1]]]", {1}}, DoubleCase{u"[1[2]", {12}},
                                           DoubleCase{u"[ 1 , 2 ]", {1, 2}},
                                           DoubleCase{u"[\t7\t]", {7}},
                                           DoubleCase{u"[-1.5E+3,+1E-05,.5]", {-1500, 1e-5, 0.5}},
                                           DoubleCase{u"[0.333333333333333]", {0.333333333333333}},
                                           DoubleCase{u"[1e-999]", {0}},
                                           // The runtime's literals: radix prefixes, D exponents.
                                           DoubleCase{u"[&H10,&O17,1D2,1d-2]", {16, 15, 100, 0.01}},
                                           DoubleCase{u"[ &HFFFF ]", {-1}}));

// Pieces with brackets inside, some longer than any short buffer.
INSTANTIATE_TEST_SUITE_P(BracketedPieces, ParseDoubleArrayTest,
                         ::testing::Values(DoubleCase{u"[" + std::u16string(100, u' ') + u"4" +
                                                          std::u16string(100, u' ') + u"]",
                                                      {4}},
                                           DoubleCase{u"[" + std::u16string(80, u'0') + u"1[]]",
                                                      {1}},
                                           DoubleCase{u"[1,2[,3]", {1, 2, 3}}));

TEST(ParseDoubleArrayTest, ReadsListsOfAnyLength) {
  for (const std::size_t count : {1, 15, 16, 17, 40, 1000}) {
    SCOPED_TRACE(count);
    std::u16string text = u"[";
    std::vector<double> expected;
    for (std::size_t i = 0; i < count; ++i) {
      // The comma goes before every value but the first, since a trailing one would add an empty
      // piece and fail the read. Values of the form i.5 are exact in binary, so the lists can be
      // compared for equality.
      if (i) text += u",";
      text += automation::StringFromLong(static_cast<std::int32_t>(i)) + u".5";
      expected.push_back(static_cast<double>(i) + 0.5);
    }
    text += u"]";
    EXPECT_EQ(DoublesOf(ParseDoubleArray(text)), expected);
  }
}

TEST(ParseDoubleArrayTest, ALongListFailsAtItsFirstBadPiece) {
  std::u16string text = u"[";
  for (int i = 0; i < 30; ++i)
    text += u"1,";
  // Both last pieces are bad: "x" raises 13 and "5e999" would raise 6. Getting 13 shows that the
  // earlier one decides, even after 30 good values.
  text += u"x,5e999]";
  EXPECT_EQ(ErrorNumberOf([&] { (void)ParseDoubleArray(text); }), 13);
}

// Used for lists and tables alike; error is the number that must be raised for the UTF-16 and the
// UTF-8 form of text.
struct FailureCase {
  std::u16string text;
  std::int32_t error;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  PrintCase(c, os);
}

class ParseDoubleArrayFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ParseDoubleArrayFailureTest, RaisesTheErrorOfTheFirstBadPiece) {
  EXPECT_EQ(ErrorNumberOf([] { (void)ParseDoubleArray(GetParam().text); }), GetParam().error);
  const std::string utf8 = automation::ToUtf8(GetParam().text);
  EXPECT_EQ(ErrorNumberOf([&] { (void)ParseDoubleArray(utf8); }), GetParam().error);
}

// The error depends on what is left without the brackets. "[]" leaves nothing at all and raises 9,
// "[ ]" leaves one blank piece that is no number and raises 13, and so does the empty piece after
// the comma in "[1,]". A number beyond the range of a Double raises 6.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseDoubleArrayFailureTest,
    ::testing::Values(FailureCase{u"[]", 9}, FailureCase{u"", 9}, FailureCase{u"[[]]]", 9},
                      FailureCase{u"[1,,2]", 13}, FailureCase{u"[1,]", 13}, FailureCase{u"[,]", 13},
                      FailureCase{u"[ ]", 13}, FailureCase{u"[a]", 13}, FailureCase{u"{1}", 13},
                      FailureCase{u"[1;2]", 13}, FailureCase{u"[1,2 3]", 13},
                      FailureCase{u"[1,2,x]", 13}, FailureCase{u"[1,5e999]", 6},
                      // Only ASCII blanks and digits belong to a number.
                      FailureCase{u"[1\u00A0]", 13}, FailureCase{u"[\uFF11]", 13},
                      FailureCase{u"[1\u3000,2]", 13}));

struct StringCase {
  std::u16string text;
  std::vector<std::u16string> strings;
};

void PrintTo(const StringCase& c, std::ostream* os) {
  PrintCase(c, os);
}

class ParseStringArrayTest : public ::testing::TestWithParam<StringCase> {};

TEST_P(ParseStringArrayTest, GivesTheBracketFreePiecesAsTheyAre) {
  EXPECT_EQ(StringsOf(ParseStringArray(GetParam().text)), GetParam().strings);
}

// Nothing is trimmed or refused here: "[ 1 , 2 ]" keeps its blanks and braces stay part of the
// text. A single comma separates two empty strings, while a text with nothing but brackets gives
// an empty list, where the number reader raises 9.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseStringArrayTest,
    ::testing::Values(StringCase{u"[1,2.5,0]", {u"1", u"2.5", u"0"}},
                      StringCase{u"[ 1 , 2 ]", {u" 1 ", u" 2 "}},
                      StringCase{u"[a,b,c]", {u"a", u"b", u"c"}}, StringCase{u"[]", {}},
                      StringCase{u"", {}}, StringCase{u"]][[", {}},
                      StringCase{u"a,,b", {u"a", u"", u"b"}}, StringCase{u",", {u"", u""}},
                      StringCase{u"[x[y]z]", {u"xyz"}}, StringCase{u"{a}", {u"{a}"}},
                      StringCase{u"[ ]", {u" "}}));

// The bounds are read directly because StringsOf gives the same result for a null array. Callers
// that loop from LBound to UBound need the array to exist.
TEST(ParseStringArrayTest, AnEmptyListHasUpperBoundMinusOne) {
  const Variant list = ParseStringArray(u"[]");
  ASSERT_EQ(list.Type(), automation::VT_ARRAY | automation::VT_BSTR);
  EXPECT_EQ(list.AsArray()->LBound(1), 0);
  EXPECT_EQ(list.AsArray()->UBound(1), -1);
}

struct MatrixCase {
  std::u16string text;
  Rows rows;  // none: the empty Variant
};

void PrintTo(const MatrixCase& c, std::ostream* os) {
  PrintCase(c, os);
}

class ParseDoubleMatrixTest : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(ParseDoubleMatrixTest, GivesAListOfRowsOrTheEmptyVariant) {
  for (const Variant& table : {ParseDoubleMatrix(GetParam().text),
                               ParseDoubleMatrix(automation::ToUtf8(GetParam().text))}) {
    // A case without rows expects a Variant that holds no array, so RowsOf is not applied to it.
    if (GetParam().rows.empty()) {
      EXPECT_EQ(table.Type(), automation::VT_EMPTY);
    } else {
      EXPECT_EQ(RowsOf(table), GetParam().rows);
    }
  }
}

// A row is whatever stands before a "]", so "{1,2}" has none and gives the empty Variant without
// an error. The outer braces are optional, as "[1]" shows, and blanks or a further "{" between
// rows do no harm.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseDoubleMatrixTest,
    ::testing::Values(MatrixCase{u"{[1,2][3,4]}", {{1, 2}, {3, 4}}},
                      MatrixCase{u"{[1,2,3][4,5,6]}", {{1, 2, 3}, {4, 5, 6}}},
                      MatrixCase{u"{[5]}", {{5}}}, MatrixCase{u"[1]", {{1}}}, MatrixCase{u"{}", {}},
                      MatrixCase{u"", {}}, MatrixCase{u"   ", {}},
                      MatrixCase{u"{1,2}", {}},           // no "]": no row
                      MatrixCase{u"{[1,2]3}", {{1, 2}}},  // the text after the last "]" is not read
                      MatrixCase{u"{ [1,2] [3,4] }", {{1, 2}, {3, 4}}},
                      MatrixCase{u"{[1,2]{[3]}}", {{1, 2}, {3}}},
                      MatrixCase{u"{[&H10,1D2][&O17]}", {{16, 100}, {15}}}));

class ParseDoubleMatrixFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ParseDoubleMatrixFailureTest, OneBadRowFailsTheTable) {
  EXPECT_EQ(ErrorNumberOf([] { (void)ParseDoubleMatrix(GetParam().text); }), GetParam().error);
  const std::string utf8 = automation::ToUtf8(GetParam().text);
  EXPECT_EQ(ErrorNumberOf([&] { (void)ParseDoubleMatrix(utf8); }), GetParam().error);
}

// In "{[1,2],[3]}" the second row is read from ",[3", whose first piece is empty, hence 13. An
// empty row raises 9 whether it comes first or last, and good rows beside it do not save the
// table.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseDoubleMatrixFailureTest,
    ::testing::Values(FailureCase{u"{[][1,2]}", 9}, FailureCase{u"{[1,2][]}", 9},
                      FailureCase{u"]", 9},
                      // Blanks at the start are cut before the rows are read: an empty row.
                      FailureCase{u"{ [] [1] }", 9},
                      FailureCase{u"{[1] [ ]}", 13},  // a blank row inside is a piece
                      FailureCase{u"{[1,2],[3]}", 13}, FailureCase{u"{[1,x][2]}", 13}));

// Each piece reads as the number reader reads it with the brackets taken out, whether it is
// read where it stands (a plain decimal) or handed to the reader whole: a piece that starts
// like a plain decimal and goes on otherwise must not be cut short.
TEST(ValueDecodersPieceTest, EveryPieceReadsAsTheNumberReaderReadsItWithoutBrackets) {
  struct Piece {
    std::u16string text;
    std::u16string without_brackets;
  };
  // Pieces may contain "[" but no "]", because in the table text built from them a "]" would end
  // the row early.
  const Piece pieces[] = {
      {u"12", u"12"},
      {u"-0.25", u"-0.25"},
      {u"+5", u"+5"},
      {u"1.", u"1."},
      {u".5", u".5"},
      {u"-.5", u"-.5"},
      {u"1.5e3", u"1.5e3"},
      {u"12a", u"12a"},
      {u" 1", u" 1"},
      {u"1 ", u"1 "},
      {u"1[2", u"12"},
      {u"[3[", u"3"},
      {u"1.2.3", u"1.2.3"},
      {u"-", u"-"},
      {u"", u""},
      {u"inf", u"inf"},
      {u"0x1", u"0x1"},
      {u"1.[5", u"1.5"},
      {u"123456789012345", u"123456789012345"},
      {u"1234567890123456", u"1234567890123456"},
      {u"0.12345678901234567", u"0.12345678901234567"},
      {u"9.99999999999999", u"9.99999999999999"},
  };
  for (const Piece& piece : pieces) {
    SCOPED_TRACE(automation::ToUtf8(piece.text));
    // The neighbours 7 and 8 show that a piece is neither cut short nor read into the next one.
    // For "1[2" the list is "[7,1[2,8]" and must give 7, 12, 8.
    const std::u16string list = u"[7," + piece.text + u",8]";
    const std::u16string table = u"{[7][7," + piece.text + u",8]}";
    double expected = 0;
    // Stays 0 when the reader accepts the piece. The expected number or error is computed here
    // rather than written into the table, so the decoders are held to whatever DoubleFromString
    // does.
    std::int32_t error = 0;
    try {
      expected = automation::DoubleFromString(piece.without_brackets);
    } catch (const automation::Error& raised) {
      error = raised.Number();
    }
    // A piece the reader refuses must raise the same number through all four routes. There is no
    // value to compare after that, so the loop goes on.
    if (error) {
      EXPECT_EQ(ErrorNumberOf([&] { (void)ParseDoubleArray(list); }), error);
      EXPECT_EQ(ErrorNumberOf([&] { (void)ParseDoubleArray(automation::ToUtf8(list)); }), error);
      EXPECT_EQ(ErrorNumberOf([&] { (void)ParseDoubleMatrix(table); }), error);
      EXPECT_EQ(ErrorNumberOf([&] { (void)ParseDoubleMatrix(automation::ToUtf8(table)); }), error);
      continue;
    }
    // Compared for exact equality, so a decimal read where it stands has to round just as the
    // reader rounds it.
    const std::vector<double> row{7, expected, 8};
    EXPECT_EQ(DoublesOf(ParseDoubleArray(list)), row);
    EXPECT_EQ(DoublesOf(ParseDoubleArray(automation::ToUtf8(list))), row);
    EXPECT_EQ(RowsOf(ParseDoubleMatrix(table)), (Rows{{7}, row}));
    EXPECT_EQ(RowsOf(ParseDoubleMatrix(automation::ToUtf8(table))), (Rows{{7}, row}));
  }
}

TEST(ValueDecodersLocaleTest, NumbersAreReadWithThePointUnderACommaLocale) {
  // Kept in a variable so that it lives until the end of the test and the reads below run while it
  // is in force.
  const qnxml_test::CommaLocale comma;
  if (!comma.Active()) GTEST_SKIP() << "no locale with a decimal comma is installed";
  EXPECT_EQ(DoublesOf(ParseDoubleArray(u"[1.5,2]")), (std::vector<double>{1.5, 2}));
  EXPECT_EQ(RowsOf(ParseDoubleMatrix(u"{[0.5,1][2.25,3]}")), (Rows{{0.5, 1}, {2.25, 3}}));
  // The comma still separates under this locale: the pieces are "1" and "5;2", and the second is
  // no number.
  EXPECT_EQ(ErrorNumberOf([] { (void)ParseDoubleArray(u"[1,5;2]"); }), 13);
}

// What a written Double reads back as: rounded to 15 significant digits.
double Written(double value) {
  return automation::DoubleFromString(automation::StringFromDouble(value));
}

TEST(ValueTextRoundTripTest, ListsAndTablesComeBackAsWrittenRoundedTo15Digits) {
  // A fixed seed makes each run use the same values, so a failing trial can be repeated.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> mantissa(-1, 1);
  std::uniform_int_distribution<int> exponent(-20, 20);
  for (int trial = 0; trial < 50; ++trial) {
    SCOPED_TRACE(trial);
    // Rows run from 1 to 4 and columns from 1 to 5. As 4 and 5 share no factor, the first 20
    // trials already cover all 20 shapes.
    const std::uint32_t rows = 1 + static_cast<std::uint32_t>(trial % 4);
    const std::uint32_t columns = 1 + static_cast<std::uint32_t>(trial % 5);
    Variant table = automation::MakeArray(
        automation::VT_R8,
        {automation::SafeArrayBound{rows, 0}, automation::SafeArrayBound{columns, 0}});
    Rows expected(rows, std::vector<double>(columns));
    std::vector<double> first_row;
    for (std::uint32_t r = 0; r < rows; ++r) {
      for (std::uint32_t c = 0; c < columns; ++c) {
        // Gives both signs and magnitudes up to about 1e20 and far below 1, so the written text
        // varies widely in size.
        const double value = mantissa(random) * std::pow(10.0, exponent(random));
        table.AsArray()->Put({static_cast<std::int32_t>(r), static_cast<std::int32_t>(c)},
                             Variant::Double(value));
        expected[r][c] = Written(value);
        // Keeps the value before rounding, as it is still to be written by FormatValue; the result
        // is then compared with expected[0], which holds the rounded values.
        if (r == 0) first_row.push_back(value);
      }
    }
    // The table goes out as one array of two dimensions but comes back as a list of row arrays,
    // which is the form RowsOf unpacks.
    EXPECT_EQ(RowsOf(ParseDoubleMatrix(FormatValue(table))), expected);
    EXPECT_EQ(DoublesOf(ParseDoubleArray(FormatValue(automation::MakeDoubleArray(first_row)))),
              expected[0]);
  }
}

TEST(ValueTextRoundTripTest, NumbersThatAreNotFiniteComeBack) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const std::u16string list =
      FormatValue(automation::MakeDoubleArray({kInf, -kInf, std::nan(""), 1}));
  EXPECT_EQ(list, u"[inf,-inf,nan,1]");
  for (const Variant& read : {ParseDoubleArray(list), ParseDoubleArray(automation::ToUtf8(list))}) {
    // Checked value by value, since NaN is unequal to itself and a comparison of whole vectors
    // would fail even for a correct read.
    const std::vector<double> values = DoublesOf(read);
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0], kInf);
    EXPECT_EQ(values[1], -kInf);
    EXPECT_TRUE(std::isnan(values[2]));
    EXPECT_EQ(values[3], 1);
  }
  // The table reader must know these words too, both at the start of a row and right before its
  // "]".
  const Variant table = ParseDoubleMatrix(u"{[inf,2][nan,-inf]}");
  EXPECT_EQ(DoublesOf(table.AsArray()->Get({0})).front(), kInf);
  EXPECT_EQ(DoublesOf(table.AsArray()->Get({1})).back(), -kInf);
}

TEST(ValueTextRoundTripTest, IntegersComeBackAsDoublesAndStringsAsThemselves) {
  const Variant longs = automation::MakeVariantArray(
      {Variant::Long(-7), Variant::Integer(3), Variant::Long(2147483647)});
  // Every 32-bit integer is exact as a Double, so even 2147483647 comes back without rounding,
  // though the Long and Integer types are lost.
  EXPECT_EQ(DoublesOf(ParseDoubleArray(FormatValue(longs))),
            (std::vector<double>{-7, 3, 2147483647}));
  // Blanks and the empty string in the middle must survive. None of the strings holds a comma or a
  // bracket, because reading splits at the one and drops the other.
  const Variant strings = automation::MakeVariantArray(
      {Variant::String(u" a "), Variant::String(u""), Variant::String(u"b")});
  EXPECT_EQ(StringsOf(ParseStringArray(FormatValue(strings))),
            (std::vector<std::u16string>{u" a ", u"", u"b"}));
}

// Sizes at which a pass that is not linear would not finish within the test's time limit.
TEST(ValueDecodersScaleTest, ReadsLongListsAndTablesWhole) {
  constexpr int kCount = 300000;
  std::u16string list = u"[";
  std::u16string table = u"{";
  for (int i = 0; i < kCount; ++i) {
    const std::u16string number = automation::StringFromLong(i);
    list += number + u",";
    table += u"[" + number + u",0.5]";
  }
  // Overwrites the comma after the last number. Were it left in place, the list would end in an
  // empty piece and the read would raise 13.
  list.back() = u']';
  table += u"}";

  const std::vector<double> values = DoublesOf(ParseDoubleArray(list));
  ASSERT_EQ(values.size(), static_cast<std::size_t>(kCount));
  // The last value is 299999; together with the count it shows that the read reached the end of
  // the text.
  EXPECT_EQ(values.back(), kCount - 1);
  EXPECT_EQ(StringsOf(ParseStringArray(list)).size(), static_cast<std::size_t>(kCount));

  const Variant rows = ParseDoubleMatrix(table);
  // Has to hold before the last row is fetched below by its index, kCount - 1.
  ASSERT_EQ(rows.AsArray()->Count(1), static_cast<std::uint32_t>(kCount));
  EXPECT_EQ(DoublesOf(rows.AsArray()->VariantData()[kCount - 1]),
            (std::vector<double>{kCount - 1, 0.5}));
}

}  // namespace
}  // namespace qnxml
