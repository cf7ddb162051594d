// What `qnxml check` prints for each kind of finding, its severity, order and summary, and its
// JSON.
#include "check_report.h"

#include <malloc.h>

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own count of the heap, which malloc's statistics do not see.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using Kind = qnxml::LoadFinding::Kind;
using qnxml::LoadFinding;
using qnxml_cli::CheckReport;

// One finding with the exact line expected for it. The finding's values stand in the order kind,
// element, line, column, member, value, error number, description, so a new row must keep that
// order.
struct LineCase {
  // Both the key for FindingOf and the end of the generated test's name: it must be unique and
  // hold only letters, digits and underscores, as gtest demands of parameter names.
  const char* name;
  LoadFinding finding;
  // The whole line, without a newline at its end.
  std::string line;
};

// The table serves twice: as the parameters of CheckReportLine and, through FindingOf, as the
// stock of findings for the tests below. Changing a row's kind can therefore also change the
// counts and summaries expected further down.
const std::vector<LineCase>& LineCases() {
  static const std::vector<LineCase> cases = {
      {"ValueRefused",
       {Kind::kValueRefused, "Radius", 4, 9, u"Radius", u"x", 13, u"Type mismatch"},
       "f.xml:4:9: error: value \"x\" of Radius refused, Radius left as it was (error 13: Type "
       "mismatch)"},
      {"NotCarriedIsANote",
       {Kind::kNotCarried, "UserData", 5, 2, u"UserData", u"sample", 0,
        u"A value of this kind is not restored"},
       "f.xml:5:2: note: value \"sample\" of UserData is of a kind the format does not carry "
       "back; UserData left as it was"},
      // The description says which values went in; the line does not claim none did.
      {"InsertAttributesPartlySet",
       {Kind::kValueRefused, "InsertAttributes", 8, 3, u"InsertAttributes", u"[a,b,c]", 9,
        u"Subscript out of range; the first 2 values were set, the others left as they were"},
       "f.xml:8:3: error: value \"[a,b,c]\" of InsertAttributes refused (error 9: Subscript out "
       "of range; the first 2 values were set, the others left as they were)"},
      {"UnknownMember",
       {Kind::kUnknownMember, "Bogus", 12, 3, u"Bogus", u"1", 438,
        u"Object doesn't support this property or method"},
       "f.xml:12:3: error: no member Bogus; element <Bogus> skipped (error 438: Object doesn't "
       "support this property or method)"},
      {"UnresolvedReference",
       {Kind::kUnresolvedReference, "Layer", 7, 21, u"Layer", u"Gone", 0, u""},
       "f.xml:7:21: error: Layer refers to \"Gone\", which the file does not define; not "
       "restored"},
      {"UnknownElement",
       {Kind::kUnknownElement, "qnGrid", 2, 1, u"", u"", 0, u"An element of no known kind"},
       "f.xml:2:1: error: <qnGrid>: element of no known kind; skipped"},
      {"EntityFailed",
       {Kind::kEntityFailed, "qnLine", 30, 5, u"", u"", 5, u"Invalid procedure call"},
       "f.xml:30:5: error: <qnLine>: entity not loaded, nor the rest of its list (error 5: "
       "Invalid procedure call)"},
      {"UnknownEntityKind",
       {Kind::kEntityFailed, "qnBogus", 30, 5, u"", u"", 91,
        u"Object variable or With block variable not set"},
       "f.xml:30:5: error: <qnBogus>: no entity of this kind; not loaded, nor the rest of its "
       "list (error 91: Object variable or With block variable not set)"},
      {"TableTagAmongEntities",
       {Kind::kEntityFailed, "qnLight", 3, 12, u"", u"", 91,
        u"Object variable or With block variable not set"},
       "f.xml:3:12: error: <qnLight>: no entity of this kind; not loaded, nor the rest of its "
       "list (error 91: Object variable or With block variable not set)"},
      {"ParseError",
       {Kind::kParseError, "", 3, 17, u"", u"", -1072894194, u"The document ends unexpectedly."},
       "f.xml:3:17: error: not well-formed, nothing loaded (error -1072894194: The document "
       "ends unexpectedly.)"},
      {"FileNotFound",
       {Kind::kParseError, "", 0, 0, u"", u"", -1072894207, u"The file 'f.xml' cannot be found."},
       "f.xml: error: cannot be found, nothing loaded"},
      {"FileUnreadable",
       {Kind::kParseError, "", 0, 0, u"", u"", -1072894206,
        u"The file 'f.xml' cannot be read: Permission denied."},
       "f.xml: error: cannot be read, nothing loaded (error -1072894206: The file 'f.xml' "
       "cannot be read: Permission denied.)"},
      {"PlaceNotKnown",
       {Kind::kUnknownMember, "Bogus", 0, 0, u"Bogus", u"", 0, u""},
       "f.xml: error: no member Bogus; element <Bogus> skipped"},
  };
  return cases;
}

// Searches the table from the top and gives the first row of that name, by reference and without a
// copy.
const LoadFinding& FindingOf(const char* name) {
  for (const LineCase& c : LineCases()) {
    if (std::string(c.name) == name) return c.finding;
  }
  // A misspelt name ends the test with an exception that carries the name, instead of testing some
  // other finding.
  throw std::logic_error(name);
}

// gtest finds this overload through LineCase's namespace and uses it to show the parameter;
// without it a failure would show the struct's raw bytes.
void PrintTo(const LineCase& c, std::ostream* out) {
  *out << c.name;
}

// Adds nothing to the gtest base but the parameter type and the suite name that TEST_P and
// INSTANTIATE_TEST_SUITE_P must share.
class CheckReportLine : public testing::TestWithParam<LineCase> {};

TEST_P(CheckReportLine, SaysWhatWhereAndWhy) {
  EXPECT_EQ(CheckReport::FindingLine("f.xml", GetParam().finding), GetParam().line);
}

// Makes one test per row, named after it: the first is
// Kinds/CheckReportLine.SaysWhatWhereAndWhy/ValueRefused. A single row can thus be run or seen to
// fail by itself.
INSTANTIATE_TEST_SUITE_P(Kinds, CheckReportLine, testing::ValuesIn(LineCases()),
                         [](const testing::TestParamInfo<LineCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

// What passes, with and without --strict, and the summary that says why.
TEST(CheckReport, NotesPassUnlessStrictErrorsAndFailedLoadsNever) {
  struct Case {
    const char* what;
    // Names of LineCases rows, told to the report in this order; a name may appear twice.
    std::vector<const char*> findings;
    // The load's result and message as SetResult takes them; in these cases 0 goes with an empty
    // message.
    std::int32_t result;
    std::string message;
    bool passes;
    bool passes_strict;
    // The last line of the text, without its newline.
    std::string summary;
  };
  // The cases cover both ways to fail, by an error among the findings and by a result other than 0
  // even with no findings at all. They also pin the wording of the counts: "1 note" but "2 notes",
  // and a severity with no findings is left out, as in "loaded with 2 errors".
  const Case cases[] = {
      {"nothing", {}, 0, "", true, true, "f.xml: loads whole, nothing skipped"},
      {"a note", {"NotCarriedIsANote"}, 0, "", true, false, "f.xml: loads whole, with 1 note"},
      {"an error and notes",
       {"NotCarriedIsANote", "ValueRefused", "NotCarriedIsANote"},
       0,
       "",
       false,
       false,
       "f.xml: loaded with 1 error and 2 notes"},
      {"errors",
       {"ValueRefused", "UnknownMember"},
       0,
       "",
       false,
       false,
       "f.xml: loaded with 2 errors"},
      {"a failed load without findings",
       {},
       91,
       "91:Object variable or With block variable not set",
       false,
       false,
       "f.xml: load failed with result 91 (91:Object variable or With block variable not set)"},
      {"a failed load with a note",
       {"NotCarriedIsANote", "UnknownEntityKind"},
       91,
       "91:Object variable or With block variable not set",
       false,
       false,
       "f.xml: load failed with result 91 (91:Object variable or With block variable not set); "
       "1 error and 1 note"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CheckReport report("f.xml");
    for (const char* name : c.findings)
      report.OnFinding(FindingOf(name));
    report.SetResult(c.result, c.message);
    EXPECT_EQ(report.Passed(), c.passes);
    // Strict differs from the plain answer only in the case of a lone note: there Passed() is true
    // and Passed(true) false.
    EXPECT_EQ(report.Passed(true), c.passes_strict);
    const std::string text = report.Text();
    // The newline before the summary makes it match as a whole last line, not as the tail of a
    // longer one. With no findings there is no line before it, so the text must equal the summary.
    EXPECT_TRUE(text.ends_with("\n" + c.summary + "\n") || text == c.summary + "\n") << text;
  }
}

// A finding told late (a reference resolved after the last element) is printed at its place;
// one without a place stays after the finding told before it.
TEST(CheckReport, FindingsInFileOrder) {
  CheckReport report("f.xml");
  report.OnFinding({Kind::kUnknownMember, "B", 10, 4, u"B", u"", 0, u""});
  report.OnFinding({Kind::kUnknownElement, "#text", 0, 0, u"", u"", 13, u"Type mismatch"});
  report.OnFinding({Kind::kUnknownMember, "C", 20, 1, u"C", u"", 0, u""});
  report.OnFinding({Kind::kUnresolvedReference, "Layer", 10, 2, u"Layer", u"L", 0, u""});
  report.OnFinding({Kind::kUnresolvedReference, "Layer", 3, 7, u"Layer", u"M", 0, u""});
  report.SetResult(0, "");
  EXPECT_EQ(report.Text(),
            "f.xml:3:7: error: Layer refers to \"M\", which the file does not define; not "
            "restored\n"
            "f.xml:10:2: error: Layer refers to \"L\", which the file does not define; not "
            "restored\n"
            "f.xml:10:4: error: no member B; element <B> skipped\n"
            "f.xml: error: <#text>: element of no known kind; skipped (error 13: Type mismatch)\n"
            "f.xml:20:1: error: no member C; element <C> skipped\n"
            "f.xml: loaded with 5 errors\n");
  // The JSON must follow the same sorted order as the text: M, told last, comes first, and C comes
  // last.
  const auto json = nlohmann::json::parse(report.Json());
  ASSERT_EQ(json["findings"].size(), 5u);
  EXPECT_EQ(json["findings"][0]["value"], "M");
  EXPECT_EQ(json["findings"][4]["element"], "C");
}

TEST(CheckReport, JsonHoldsTheSameFindingsWithTheirSeverity) {
  CheckReport report("f.xml");
  report.OnFinding(FindingOf("ValueRefused"));
  report.OnFinding(FindingOf("NotCarriedIsANote"));
  // In a char16_t literal \xFF is the single character U+00FF. The JSON must carry it as UTF-8,
  // since a bare byte FF would make the parser below throw.
  report.OnFinding({Kind::kUnknownMember, "qnLine", 5, 2, u"B\xFF", u"", 0, u""});
  report.SetResult(0, "");
  const auto json = nlohmann::json::parse(report.Json());
  EXPECT_EQ(json["file"], "f.xml");
  EXPECT_EQ(json["result"], 0);
  // The result is 0, yet the load is not complete, because two of the three findings are errors.
  EXPECT_EQ(json["complete"], false);
  EXPECT_EQ(json["errors"], 2);
  EXPECT_EQ(json["notes"], 1);
  ASSERT_EQ(json["findings"].size(), 3u);
  const auto& first = json["findings"][0];
  EXPECT_EQ(first["severity"], "error");
  EXPECT_EQ(first["kind"], "value-refused");
  EXPECT_EQ(first["line"], 4);
  EXPECT_EQ(first["column"], 9);
  EXPECT_EQ(first["element"], "Radius");
  EXPECT_EQ(first["member"], "Radius");
  EXPECT_EQ(first["value"], "x");
  EXPECT_EQ(first["number"], 13);
  // Compared with Describe rather than a literal, so a change of wording needs no edit here.
  EXPECT_EQ(first["message"], CheckReport::Describe(FindingOf("ValueRefused")));
  EXPECT_EQ(json["findings"][1]["severity"], "note");
  EXPECT_EQ(json["findings"][1]["kind"], "not-carried");
  EXPECT_EQ(json["findings"][2]["member"], "B\u00FF");
  EXPECT_EQ(json["summary"], "f.xml: loaded with 2 errors and 1 note");
}

// A note alone leaves the file complete: it loads whole.
TEST(CheckReport, JsonOfNotesOnlyIsComplete) {
  CheckReport report("f.xml");
  report.OnFinding(FindingOf("NotCarriedIsANote"));
  report.SetResult(0, "");
  const auto json = nlohmann::json::parse(report.Json());
  EXPECT_EQ(json["complete"], true);
  EXPECT_EQ(json["errors"], 0);
  EXPECT_EQ(json["notes"], 1);
}

// The bytes the heap holds for the program now.
std::size_t AllocatedBytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// A file of millions of findings: each takes a few numbers, its texts are kept once.
TEST(CheckReport, AFindingTakesAFewBytesNotItsTexts) {
  // Enough findings for the average to hide one-time costs, such as the texts copied into the
  // local finding below.
  constexpr std::uint32_t kFindings = 200'000;
  CheckReport report("f.xml");
  const LoadFinding first{
      Kind::kUnknownElement, "x", 1, 17, u"", u"", 0, u"An element of no known kind: skipped"};
  // Told before the first measurement, so that the texts the report keeps once are not charged to
  // the findings that follow.
  report.OnFinding(first);
  const std::size_t before = AllocatedBytes();
  LoadFinding finding = first;
  for (std::uint32_t i = 1; i < kFindings; ++i) {
    // Gives each finding its own place, in rising order: 21, 25, 29 and so on, while all texts
    // stay the same.
    finding.column = 17 + 4 * i;
    report.OnFinding(finding);
  }
  const std::size_t grown = AllocatedBytes() - before;
  // The description alone has 36 characters, 72 bytes as UTF-16, so keeping a copy of it with each
  // finding would exceed the limit of 48.
  EXPECT_LT(grown / kFindings, 48u) << grown << " bytes for " << kFindings << " findings";
  // Shows that the small size does not come from dropping or merging findings: the first one and
  // the 199,999 from the loop all count.
  EXPECT_EQ(report.Errors(), kFindings);
}

}  // namespace
