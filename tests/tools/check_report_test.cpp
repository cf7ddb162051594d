// What `qnxml check` prints for each kind of finding, its summary and its JSON.
#include "check_report.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using Kind = qnxml::LoadFinding::Kind;
using qnxml::LoadFinding;
using qnxml_cli::CheckReport;

// One finding and the exact line FindingLine must give for it when the file is called f.xml.
struct LineCase {
  const char* name;
  LoadFinding finding;
  std::string line;
};

const std::vector<LineCase>& LineCases() {
  static const std::vector<LineCase> cases = {
      {"ValueRefused",
       {Kind::kValueRefused, "Radius", 4, 9, u"Radius", u"x", 13, u"Type mismatch"},
       "f.xml:4:9: value \"x\" of Radius refused, Radius left as it was (error 13: Type "
       "mismatch)"},
      {"ValueNotRestored",
       {Kind::kValueRefused, "UserData", 5, 2, u"UserData", u"sample", 0,
        u"A value of this kind is not restored"},
       "f.xml:5:2: value \"sample\" of UserData refused, UserData left as it was (A value of "
       "this kind is not restored)"},
      {"UnknownMember",
       {Kind::kUnknownMember, "Bogus", 12, 3, u"Bogus", u"1", 438,
        u"Object doesn't support this property or method"},
       "f.xml:12:3: no member Bogus; element <Bogus> skipped (error 438: Object doesn't "
       "support this property or method)"},
      {"UnresolvedReference",
       {Kind::kUnresolvedReference, "Layer", 7, 21, u"Layer", u"Gone", 0, u""},
       "f.xml:7:21: Layer refers to \"Gone\", which the file does not define; not restored"},
      {"UnknownElement",
       {Kind::kUnknownElement, "qnGrid", 2, 1, u"", u"", 0, u"An element of no known kind"},
       "f.xml:2:1: <qnGrid>: element of no known kind; skipped"},
      {"EntityFailed",
       {Kind::kEntityFailed, "qnBogus", 30, 5, u"", u"", 91,
        u"Object variable or With block variable not set"},
       "f.xml:30:5: <qnBogus>: entity not loaded, nor the rest of its list (error 91: Object "
       "variable or With block variable not set)"},
      {"ParseError",
       {Kind::kParseError, "", 3, 17, u"", u"", -1072894207, u"unexpected end of the file"},
       "f.xml:3:17: not well-formed, nothing loaded (error -1072894207: unexpected end of the "
       "file)"},
      {"PlaceNotKnown",
       {Kind::kUnknownMember, "Bogus", 0, 0, u"Bogus", u"", 0, u""},
       "f.xml: no member Bogus; element <Bogus> skipped"},
  };
  return cases;
}

// GoogleTest finds this overload through the argument's type and prints the case's name in a
// failure instead of the raw bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* out) {
  *out << c.name;
}

class CheckReportLine : public testing::TestWithParam<LineCase> {};

TEST_P(CheckReportLine, SaysWhatWhereAndWhy) {
  EXPECT_EQ(CheckReport::FindingLine("f.xml", GetParam().finding), GetParam().line);
}

// The case's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, CheckReportLine, testing::ValuesIn(LineCases()),
                         [](const testing::TestParamInfo<LineCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

TEST(CheckReport, CleanWhenNothingWasSkipped) {
  CheckReport report("f.xml");
  report.SetResult(0, "");
  EXPECT_TRUE(report.Clean());
  EXPECT_EQ(report.Text(), "f.xml: loads whole, nothing skipped\n");
}

TEST(CheckReport, FindingsThenTheSummary) {
  CheckReport report("f.xml");
  report.OnFinding(LineCases()[0].finding);
  report.OnFinding(LineCases()[3].finding);
  report.SetResult(0, "");
  EXPECT_FALSE(report.Clean());
  // Findings come out in the order they were reported, one to a line, with the summary last. Two
  // of them take the plural; a single one reads "1 finding".
  EXPECT_EQ(report.Text(), LineCases()[0].line + "\n" + LineCases()[3].line + "\n" +
                               "f.xml: loaded with 2 findings\n");
}

TEST(CheckReport, AFailedLoadIsNotCleanEvenWithoutFindings) {
  CheckReport report("f.xml");
  // A nonzero result alone makes the report unclean. The summary then gives the number, the text
  // in brackets and the count, here 0.
  report.SetResult(91, "91:Object variable or With block variable not set");
  EXPECT_FALSE(report.Clean());
  EXPECT_EQ(report.Text(),
            "f.xml: load failed with result 91 (91:Object variable or With block variable not "
            "set); 0 findings\n");
}

TEST(CheckReport, JsonHoldsTheSameFindings) {
  CheckReport report("f.xml");
  report.OnFinding(LineCases()[0].finding);
  // The member's second character is U+00FF, outside ASCII, to show that names reach the JSON as
  // valid UTF-8: it comes back below as the two bytes C3 BF.
  report.OnFinding({Kind::kUnknownMember, "qnLine", 5, 2, u"B\xFF", u"", 0, u""});
  report.SetResult(0, "");
  const auto json = nlohmann::json::parse(report.Json());
  EXPECT_EQ(json["file"], "f.xml");
  EXPECT_EQ(json["result"], 0);
  // The load's result is 0, yet two findings mean that something was left out, so the file does
  // not count as complete.
  EXPECT_EQ(json["complete"], false);
  ASSERT_EQ(json["findings"].size(), 2u);
  const auto& first = json["findings"][0];
  EXPECT_EQ(first["kind"], "value-refused");
  EXPECT_EQ(first["line"], 4);
  EXPECT_EQ(first["column"], 9);
  EXPECT_EQ(first["element"], "Radius");
  EXPECT_EQ(first["member"], "Radius");
  EXPECT_EQ(first["value"], "x");
  EXPECT_EQ(first["number"], 13);
  // The JSON message has to be the text Describe gives for the same finding, so the two forms of
  // the report cannot drift apart.
  EXPECT_EQ(first["message"], CheckReport::Describe(LineCases()[0].finding));
  EXPECT_EQ(json["findings"][1]["member"], "B\u00FF");
  EXPECT_EQ(json["summary"], "f.xml: loaded with 2 findings");
}

}  // namespace
