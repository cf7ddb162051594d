/*
 * Checks how an Error holds a number, source and description, and how it converts to and from
 * HRESULT values. Most tests walk a table of cases, with SCOPED_TRACE naming the row that failed.
 * The first tests pin the standard texts and numbers, which the later conversion tests rely on
 * when they compare descriptions. The last ones check that Raise throws and that the checked
 * 32-bit arithmetic raises error 6 exactly where a result leaves the range.
 */
#include "automation/error.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace automation {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

TEST(ErrorTest, StandardDescriptions) {
  struct Case {
    std::int32_t number;
    const char16_t* description;
  };
  const Case cases[] = {
      {5, u"Invalid procedure call or argument"},
      {6, u"Overflow"},
      {7, u"Out of memory"},
      {9, u"Subscript out of range"},
      {13, u"Type mismatch"},
      {28, u"Out of stack space"},
      {91, u"Object variable or With block variable not set"},
      {94, u"Invalid use of Null"},
      {424, u"Object required"},
      {429, u"ActiveX component can't create object"},
      {438, u"Object doesn't support this property or method"},
      {450, u"Wrong number of arguments or invalid property assignment"},
      {1004, u"Application-defined or object-defined error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(StandardDescription(c.number), c.description);
    // An Error built from the number alone takes the standard description and leaves the source
    // empty, which is the state WithDefaultSource later fills.
    const Error error(c.number);
    EXPECT_EQ(error.Number(), c.number);
    EXPECT_EQ(error.Source(), u"");
    EXPECT_EQ(error.Description(), c.description);
  }
}

// Each factory is tied to its literal number, so two factories that swapped numbers would fail
// here even though callers would still compile.
TEST(ErrorTest, NamedFactoriesCarryTheirNumbers) {
  EXPECT_EQ(Error::InvalidProcedureCall().Number(), 5);
  EXPECT_EQ(Error::Overflow().Number(), 6);
  EXPECT_EQ(Error::OutOfMemory().Number(), 7);
  EXPECT_EQ(Error::SubscriptOutOfRange().Number(), 9);
  EXPECT_EQ(Error::TypeMismatch().Number(), 13);
  EXPECT_EQ(Error::OutOfStackSpace().Number(), 28);
  EXPECT_EQ(Error::ObjectNotSet().Number(), 91);
  EXPECT_EQ(Error::InvalidUseOfNull().Number(), 94);
  EXPECT_EQ(Error::NotSupported().Number(), 438);
}

TEST(ErrorTest, KeepsNumberSourceAndDescription) {
  const Error error(1004, u"Drawing", u"Layer \u00ABA\u00BB is locked");
  EXPECT_EQ(error.Number(), 1004);
  EXPECT_EQ(error.Source(), u"Drawing");
  EXPECT_EQ(error.Description(), u"Layer \u00ABA\u00BB is locked");
  // what() is the number, a colon and the description in UTF-8, without the source. The literal is
  // split after \xAB because the letter A that follows is a hex digit and would be read as part of
  // the escape.
  EXPECT_STREQ(error.what(),
               "1004: Layer \xC2\xAB"
               "A\xC2\xBB is locked");

  // The copy has to bring its own usable what() text, as a thrown exception may be copied on its
  // way to the handler.
  const Error copy = error;
  EXPECT_EQ(copy.Description(), error.Description());
  EXPECT_STREQ(copy.what(), error.what());
}

TEST(ErrorTest, WithDefaultSourceFillsOnlyAnEmptySource) {
  const Error anonymous(13);
  // The filled error is a new value that keeps the number and description; the error it is called
  // on is const. A source that is already set wins over the default, as the second half shows with
  // "Drawing".
  const Error filled = anonymous.WithDefaultSource(u"qnXML");
  EXPECT_EQ(filled.Source(), u"qnXML");
  EXPECT_EQ(filled.Number(), 13);
  EXPECT_EQ(filled.Description(), u"Type mismatch");
  const Error named(13, u"Drawing");
  EXPECT_EQ(named.WithDefaultSource(u"qnXML").Source(), u"Drawing");
}

TEST(ErrorTest, ToHResultIsInTheControlFacility) {
  struct Case {
    std::int32_t number;
    std::uint32_t hr;
  };
  // The status is 0x800A0000 plus the number: 438 is 0x1B6, giving 0x800A01B6, and 1004 is 0x3EC,
  // giving 0x800A03EC.
  const Case cases[] = {{5, 0x800A0005},  {6, 0x800A0006},   {9, 0x800A0009},   {13, 0x800A000D},
                        {91, 0x800A005B}, {438, 0x800A01B6}, {1004, 0x800A03EC}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    const Error error(c.number, u"src", u"desc");
    EXPECT_EQ(static_cast<std::uint32_t>(error.ToHResult()), c.hr);
    // The way back takes the number out of the status again. Source and description are passed in
    // a second time because a status has no room for them.
    const Error back = Error::FromHResult(error.ToHResult(), u"src", u"desc");
    EXPECT_EQ(back.Number(), c.number);
    EXPECT_EQ(back.Source(), u"src");
    EXPECT_EQ(back.Description(), u"desc");
  }
  // A failure status as the number stays that status.
  EXPECT_EQ(Error(E_FAIL).ToHResult(), E_FAIL);
}

TEST(ErrorTest, FromHResultMapsDispatchFailures) {
  struct Case {
    HResult hr;
    std::int32_t number;
  };
  // Several statuses share one number, so this mapping cannot be undone: DISP_E_UNKNOWNNAME
  // becomes 438, and 438 would go out as 0x800A01B6.
  const Case cases[] = {
      {DISP_E_MEMBERNOTFOUND, 438}, {DISP_E_UNKNOWNNAME, 438}, {DISP_E_TYPEMISMATCH, 13},
      {DISP_E_BADVARTYPE, 13},      {DISP_E_OVERFLOW, 6},      {DISP_E_BADINDEX, 9},
      {DISP_E_BADPARAMCOUNT, 450},  {DISP_E_NONAMEDARGS, 450}, {DISP_E_PARAMNOTOPTIONAL, 449},
      {E_OUTOFMEMORY, 7},           {E_INVALIDARG, 5},         {E_NOINTERFACE, 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    const Error error = Error::FromHResult(c.hr);
    EXPECT_EQ(error.Number(), c.number);
    EXPECT_EQ(error.Description(), StandardDescription(c.number));
  }
  // A failure outside the table keeps the whole status as its number, with a general description,
  // so that ToHResult gives back the same status.
  const Error other = Error::FromHResult(E_FAIL);
  EXPECT_EQ(other.Number(), E_FAIL);
  EXPECT_EQ(other.Description(), u"Automation error");
  EXPECT_EQ(other.ToHResult(), E_FAIL);
}

TEST(ErrorTest, RaiseThrowsTheError) {
  try {
    Raise(Error(9, u"List", u"Row 4 does not exist"));
    // Reached only if Raise returns. Without it the test would pass when nothing is thrown.
    FAIL() << "Raise returned";
  } catch (const Error& error) {
    EXPECT_EQ(error.Number(), 9);
    EXPECT_EQ(error.Source(), u"List");
    EXPECT_EQ(error.Description(), u"Row 4 does not exist");
  }
  try {
    Raise(91);
    FAIL() << "Raise returned";
  } catch (const Error& error) {
    EXPECT_EQ(error.Number(), 91);
    EXPECT_EQ(error.Description(), u"Object variable or With block variable not set");
  }
}

TEST(ErrorTest, CheckedArithmeticRaisesOverflowAtTheEdges) {
  struct Case {
    const char* name;
    std::int32_t (*op)(std::int32_t, std::int32_t);
    std::int32_t a;
    std::int32_t b;
    bool overflows;
    // Compared only when overflows is false; the overflowing rows hold 0 as a filler.
    std::int32_t result;
  };
  // The rows sit on both sides of each limit. 46340 squared is 2147395600 and fits, while 46341
  // squared is 2147488281 and passes 2147483647. The negative side reaches one further, so -1 -
  // kMin is exactly kMax, but 0 - kMin and -1 * kMin are 2147483648 and must raise.
  const Case cases[] = {
      {"add max", CheckedAdd, kMax, 0, false, kMax},
      {"add past max", CheckedAdd, kMax, 1, true, 0},
      {"add min", CheckedAdd, kMin, 0, false, kMin},
      {"add past min", CheckedAdd, kMin, -1, true, 0},
      {"add opposite", CheckedAdd, kMax, kMin, false, -1},
      {"sub to min", CheckedSub, kMin + 1, 1, false, kMin},
      {"sub past min", CheckedSub, kMin, 1, true, 0},
      {"sub min from zero", CheckedSub, 0, kMin, true, 0},
      {"sub min from minus one", CheckedSub, -1, kMin, false, kMax},
      {"mul largest square", CheckedMul, 46340, 46340, false, 2147395600},
      {"mul past max", CheckedMul, 46341, 46341, true, 0},
      {"mul to min", CheckedMul, 65536, -32768, false, kMin},
      {"mul past min", CheckedMul, 65536, 32768, true, 0},
      {"mul negate min", CheckedMul, -1, kMin, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.overflows) {
      // A try block instead of EXPECT_THROW, because the number has to be checked as well as the
      // type.
      try {
        c.op(c.a, c.b);
        // ADD_FAILURE records the failure and lets the remaining rows run; FAIL would leave the
        // test.
        ADD_FAILURE() << "no overflow";
      } catch (const Error& error) {
        EXPECT_EQ(error.Number(), 6);
      }
    } else {
      EXPECT_EQ(c.op(c.a, c.b), c.result);
    }
  }
  EXPECT_EQ(CheckedInt32(std::int64_t{kMin}), kMin);
  // The limit is widened to 64 bits before 1 is added, since the sum would overflow in 32 bits
  // before the call.
  EXPECT_THROW(CheckedInt32(std::int64_t{kMax} + 1), Error);
  EXPECT_THROW(CheckedInt32(std::int64_t{kMin} - 1), Error);
}

}  // namespace
}  // namespace automation
