// ImportDXF on files written by hand: damaged ones give what is sound and name the rest with
// its line; a file that is no DXF is refused before the drawing is touched; texts come in as
// their code page and escapes mean them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "automation/call.h"
#include "automation/conversions.h"
#include "automation/unicode.h"
#include "drawing/drawing.h"
#include "qnxml/dxf/dxf_importer.h"
#include "qnxml/dxf/text_codec.h"
#include "support/message_boxes.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using automation::Variant;
using Kind = qnxml::LoadFinding::Kind;

// Keeps a copy of each finding in the order of arrival, which the tests compare as well. The
// importer is given this object's address, so it must outlive the import.
class Findings final : public qnxml::LoadObserver {
 public:
  void OnFinding(const qnxml::LoadFinding& finding) override { all.push_back(finding); }
  std::vector<qnxml::LoadFinding> all;
};

// Tags as "code\nvalue" pairs joined into an ASCII file.
std::string Tags(std::initializer_list<std::pair<int, std::string>> tags) {
  std::string text;
  for (const auto& [code, value] : tags)
    text += std::to_string(code) + "\n" + value + "\n";
  return text;
}

const std::string kLine = Tags({{0, "LINE"}, {8, "0"}, {10, "1"}, {20, "2"}, {11, "3"}, {21, "4"}});
const std::string kEntities = Tags({{0, "SECTION"}, {2, "ENTITIES"}});
const std::string kEnd = Tags({{0, "ENDSEC"}, {0, "EOF"}});

// One damaged or odd file with all that its import must give: the return value, the box, the
// entities and the findings. All four are compared in full, so a finding too many fails as surely
// as one too few.
struct Case {
  const char* name;
  // Written to the file byte for byte, so it may hold control characters and bytes above 127.
  std::string text;
  // What ImportDxfFile returns: 0 when the load ran through, even with findings, otherwise the
  // number that the box's text starts with.
  std::int32_t result;
  std::string box;                 // the message box's text, "" when none
  std::vector<std::string> kinds;  // of the model space's entities, in order
  std::vector<std::tuple<Kind, std::string, std::uint32_t>> findings;  // kind, DXF type, line
};

std::vector<Case> Cases() {
  return {
      {"TrashAfterEof", kEntities + kLine + kEnd + "\x01\xFFgarbage\n7\n", 0, "", {"qnLine"}, {}},
      {"Truncated",
       kEntities + kLine + Tags({{0, "CIRCLE"}, {8, "0"}, {10, "5"}}),
       321,
       "321:The file ends without EOF: it is cut off",
       {"qnLine"},
       {{Kind::kNotRestored, "CIRCLE", 17}, {Kind::kDamaged, "", 0}}},
      {"WrongGroupCode",
       kEntities + kLine + "0\nCIRCLE\nforty\n5\n" + kEnd,
       321,
       "321:line 19: a group code is expected",
       {"qnLine"},
       {{Kind::kNotRestored, "CIRCLE", 17}, {Kind::kDamaged, "", 17}}},
      {"DuplicateHandle",
       kEntities + Tags({{0, "LINE"}, {5, "1F"}, {8, "0"}}) + Tags({{0, "LINE"}, {5, "1F"}}) + kEnd,
       0,
       "",
       {"qnLine", "qnLine"},
       {{Kind::kApproximated, "LINE", 11}}},
      {"BlockWithoutName",
       Tags({{0, "SECTION"}, {2, "BLOCKS"}, {0, "BLOCK"}, {8, "0"}}) + kLine +
           Tags({{0, "ENDBLK"}, {0, "BLOCK"}, {2, "Kept"}}) + kLine +
           Tags({{0, "ENDBLK"}, {0, "ENDSEC"}}) + kEntities + kEnd,
       0,
       "",
       {},
       {{Kind::kNotRestored, "BLOCK", 5}}},
      {"UnknownType",
       kEntities + Tags({{0, "MLINE"}, {8, "0"}}) + kLine + kEnd,
       0,
       "",
       {"qnLine"},
       {{Kind::kNotRestored, "MLINE", 5}}},
      {"LayerOutsideTheTable",
       kEntities + Tags({{0, "LINE"}, {8, "Walls"}}) + Tags({{0, "CIRCLE"}, {8, "walls"}}) + kEnd,
       0,
       "",
       {"qnLine", "qnCircle"},
       {{Kind::kApproximated, "LINE", 5}, {Kind::kApproximated, "CIRCLE", 9}}},
      {"PaperSpaceWithoutLayout",
       Tags({{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, "AC1015"}, {0, "ENDSEC"}}) +
           kEntities + Tags({{0, "TEXT"}, {67, "1"}, {8, "0"}, {1, "sheet"}}) + kEnd,
       0,
       "",
       {},
       {{Kind::kApproximated, "TEXT", 15}}},
      // A paper-space block whose layout the file lost: its entities in a layout of their own.
      {"PaperBlockWithoutLayout",
       Tags({{0, "SECTION"},
             {2, "HEADER"},
             {9, "$ACADVER"},
             {1, "AC1015"},
             {0, "ENDSEC"},
             {0, "SECTION"},
             {2, "BLOCKS"},
             {0, "BLOCK"},
             {8, "0"},
             {2, "*Paper_Space0"}}) +
           Tags({{0, "LINE"}, {67, "1"}, {8, "0"}, {10, "1"}, {20, "2"}, {11, "3"}, {21, "4"}}) +
           Tags({{0, "ENDBLK"}, {0, "ENDSEC"}}) + kEntities + kEnd,
       0,
       "",
       {},
       {{Kind::kApproximated, "LINE", 21}}},
      // An entity that a layout's record owns is on that sheet, with or without its 67 flag.
      {"PaperFlagLeftOut",
       Tags({{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, "AC1015"}, {0, "ENDSEC"}}) +
           kEntities + Tags({{0, "LINE"}, {5, "A0"}, {330, "1F"}, {8, "0"}, {0, "ENDSEC"}}) +
           Tags({{0, "SECTION"},
                 {2, "OBJECTS"},
                 {0, "LAYOUT"},
                 {5, "30"},
                 {1, "Sheet"},
                 {330, "1F"},
                 {0, "ENDSEC"},
                 {0, "EOF"}}),
       0,
       "",
       {},
       {}},
      // A dimension style's ByBlock and ByLayer colours and scale 0 keep the defaults, said once,
      // instead of values the load refuses.
      {"DimensionStyleDefaults",
       Tags({{0, "SECTION"},
             {2, "TABLES"},
             {0, "TABLE"},
             {2, "DIMSTYLE"},
             {0, "DIMSTYLE"},
             {105, "1A"},
             {2, "Std"},
             {40, "0"},
             {176, "0"},
             {178, "256"},
             {0, "ENDTAB"},
             {0, "ENDSEC"}}) +
           kEntities + kEnd,
       0,
       "",
       {},
       {{Kind::kApproximated, "DIMSTYLE", 9}}},
      // Header values padded with spaces mean what they say.
      {"PaddedHeaderValues",
       Tags({{0, "SECTION"},
             {2, "HEADER"},
             {9, "$ACADVER"},
             {1, "AC1015 "},
             {9, "$DWGCODEPAGE"},
             {3, " ANSI_932 "},
             {0, "ENDSEC"}}) +
           kEntities + kLine + kEnd,
       0,
       "",
       {"qnLine"},
       {}},
      {"ExternalReference",
       Tags({{0, "SECTION"},
             {2, "BLOCKS"},
             {0, "BLOCK"},
             {2, "Site"},
             {70, "4"},
             {1, "site.dwg"},
             {0, "ENDBLK"},
             {0, "ENDSEC"}}) +
           kEntities + Tags({{0, "INSERT"}, {8, "0"}, {2, "Site"}}) + kEnd,
       0,
       "",
       {"qnInsert"},
       {{Kind::kApproximated, "BLOCK", 5}}},
      {"EntitiesOutsideBlocks",
       Tags({{0, "SECTION"}, {2, "BLOCKS"}, {0, "LINE"}, {8, "0"}, {0, "BLOCK"}, {2, "Kept"}}) +
           Tags({{0, "LINE"}, {8, "0"}, {0, "ENDBLK"}, {0, "CIRCLE"}, {8, "0"}, {0, "ENDSEC"}}) +
           kEntities + kEnd,
       0,
       "",
       {},
       {{Kind::kNotRestored, "LINE", 5}, {Kind::kNotRestored, "CIRCLE", 19}}},
      // Another application's extended data is named once, at the first object carrying it.
      {"ForeignExtendedData",
       kEntities + Tags({{0, "LINE"}, {8, "0"}, {1001, "OTHERAPP"}, {1000, "a"}}) +
           Tags({{0, "CIRCLE"}, {8, "0"}, {1001, "OTHERAPP"}, {1040, "1"}}) + kEnd,
       0,
       "",
       {"qnLine", "qnCircle"},
       {{Kind::kNotRestored, "XDATA", 9}}},
      {"ApplicationData",
       Tags({{0, "SECTION"}, {2, "OBJECTS"}, {0, "XRECORD"}, {5, "A1"}, {1, "a"}, {0, "ENDSEC"}}) +
           kEntities + kLine + kEnd,
       0,
       "",
       {"qnLine"},
       {{Kind::kNotRestored, "XRECORD", 5}}},
      // Hostile values: each comes in as far as it is sound, in bounded time and memory.
      {"GridPastTheLimit",
       Tags({{0, "SECTION"}, {2, "BLOCKS"}, {0, "BLOCK"}, {2, "B"}, {0, "ENDBLK"}, {0, "ENDSEC"}}) +
           kEntities + Tags({{0, "INSERT"}, {8, "0"}, {2, "B"}, {70, "100000"}, {71, "100000"}}) +
           kEnd,
       0,
       "",
       {"qnInsert"},
       {{Kind::kApproximated, "INSERT", 17}}},
      {"NoFiniteNumbers",
       kEntities + Tags({{0, "LINE"}, {8, "0"}, {10, "nan"}, {11, "1e999"}}) +
           Tags({{0, "CIRCLE"}, {8, "0"}, {40, "inf"}}) + Tags({{0, "POINT"}, {10, "ten"}}) + kEnd,
       0,
       "",
       {"qnLine", "qnCircle", "qnPoint"},
       {{Kind::kApproximated, "LINE", 5},
        {Kind::kApproximated, "CIRCLE", 13},
        {Kind::kApproximated, "POINT", 19}}},
      {"HugeAndNegativeCounts",
       kEntities + Tags({{0, "LWPOLYLINE"}, {8, "0"}, {90, "2147483647"}, {10, "0"}, {20, "0"}}) +
           Tags({{10, "1"}, {20, "1"}}) +
           Tags({{0, "HATCH"}, {8, "0"}, {2, "SOLID"}, {70, "1"}, {91, "2147483647"}}) +
           Tags({{92, "2"}, {72, "0"}, {73, "1"}, {93, "-3"}, {10, "0"}, {20, "0"}}) +
           Tags({{10, "1"}, {20, "0"}}) +
           Tags({{0, "SPLINE"}, {8, "0"}, {71, "3"}, {72, "2147483647"}, {73, "-4"}}) +
           Tags({{40, "0"}, {10, "0"}, {20, "0"}}) +
           Tags({{0, "LEADER"}, {8, "0"}, {76, "2147483647"}, {10, "0"}, {20, "0"}}) + kEnd,
       0,
       "",
       {"qnPolyline", "qnPolyhatch", "qnSpline", "qnLeader"},
       {{Kind::kApproximated, "HATCH", 19}}},
      {"HugeCoordinates",
       kEntities + Tags({{0, "LINE"}, {8, "0"}, {10, "-1e308"}, {20, "-1e308"}, {11, "1e308"}}) +
           kEnd,
       0,
       "",
       {"qnLine"},
       {}},
      // Sections and sequences that are not closed, twice over, or without handles.
      {"SectionsUnclosedAndTwice",
       kEntities + kLine + kEntities + Tags({{0, "CIRCLE"}, {8, "0"}, {40, "1"}, {0, "ENDSEC"}}) +
           kEntities + kLine + kEnd,
       0,
       "",
       {"qnLine", "qnCircle", "qnLine"},
       {}},
      {"SequenceWithoutEnd",
       kEntities + Tags({{0, "POLYLINE"}, {8, "0"}, {66, "1"}, {0, "VERTEX"}, {10, "0"}}) +
           Tags({{0, "VERTEX"}, {10, "1"}}) + kLine + kEnd,
       0,
       "",
       {"qnPolyline", "qnLine"},
       {}},
      {"EmptyHandles",
       kEntities + Tags({{0, "LINE"}, {5, ""}, {8, "0"}, {0, "LINE"}, {5, ""}, {8, "0"}}) + kEnd,
       0,
       "",
       {"qnLine", "qnLine"},
       {}},
  };
}

// Holds no state of its own: each test makes its own folder, drawing and observer, so the cases
// can run in any order.
class DxfImportDamage : public ::testing::TestWithParam<Case> {};

// Returns a list rather than counts, because the cases also fix the order of the entities. Blocks
// and layouts are not looked at, so an entity that went to a sheet shows here as an empty list.
std::vector<std::string> ModelKinds(automation::IDispatch* drawing) {
  const Variant document = automation::GetProperty(drawing, u"ActiveDocument");
  const Variant entities = automation::GetProperty(automation::ObjectOf(document), u"entities");
  std::vector<std::string> kinds;
  const std::int32_t count = automation::LongFromVariant(
      automation::GetProperty(automation::ObjectOf(entities), u"Count"));
  for (std::int32_t i = 0; i < count; ++i) {
    // The run-time type name, such as "qnLine", is what the cases list.
    kinds.push_back(automation::ToUtf8(automation::TypeName(
        automation::CallMethod(automation::ObjectOf(entities), u"Item", {Variant::Long(i)}))));
  }
  return kinds;
}

// One import is checked from four sides. The checks are EXPECTs, so a wrong return value still
// lets the box, the entities and the findings be compared, which shows how far the import got.
TEST_P(DxfImportDamage, TakesWhatIsSoundAndNamesTheRestWithItsLine) {
  const Case& c = GetParam();
  qntest::TempFolder folder;
  const fs::path file = folder.Path() / "damaged.dxf";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the import opens it. Binary mode keeps the bytes and line ends unchanged.
  std::ofstream(file, std::ios::binary) << c.text;
  auto drawing = drawing::CreateDrawing();
  Findings findings;
  qntest::MessageBoxes boxes;
  // A result other than 0 does not mean an empty drawing: Truncated returns 321 and must still
  // leave its LINE in the model space, as the check on the kinds asks.
  EXPECT_EQ(qnxml::dxf::ImportDxfFile(Variant::Object(drawing.Get()),
                                      automation::FromUtf8(file.string()), {&findings}),
            c.result);
  // The last box is the one compared, and a case without a box expects "". Asking first whether
  // the list is empty is needed, since back() on an empty one is undefined.
  EXPECT_EQ(boxes.Texts().empty() ? "" : automation::ToUtf8(boxes.Texts().back()), c.box);
  EXPECT_EQ(ModelKinds(drawing.Get()), c.kinds);
  // Findings are reduced to the three fields the cases give; the descriptions are left out here
  // and tested on their own further down.
  std::vector<std::tuple<Kind, std::string, std::uint32_t>> seen;
  for (const auto& finding : findings.all)
    seen.emplace_back(finding.kind, finding.tag, finding.line);
  EXPECT_EQ(seen, c.findings);
}

INSTANTIATE_TEST_SUITE_P(Files, DxfImportDamage, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           // The case's name becomes part of the test's name, so it must be unique
                           // and made of letters, digits and underscores.
                           return std::string(param.param.name);
                         });

// The finding names the application and the number of objects that carried its data.
// So is an entity's transparency, once for all the entities that have one.
TEST(DxfImport, CountsTheObjectsOfEachApplicationsExtendedData) {
  // The document is built straight from the text, with no file or drawing. The LINE carries data
  // of ONE and TWO, the CIRCLE of ONE again, and both have a 440. So ONE stands on 2 objects, TWO
  // on 1, and the transparency on 2.
  const qnxml::dxf::ImportedDocument imported = qnxml::dxf::DrawingDocumentFromDxf(
      kEntities + Tags({{0, "LINE"}, {440, "33554559"}, {1001, "ONE"}, {1000, "a"}}) +
      Tags({{1001, "TWO"}, {0, "CIRCLE"}, {440, "33554432"}, {1001, "ONE"}, {1040, "1"}}) + kEnd);
  ASSERT_TRUE(imported.document);
  // The descriptions carry the numbers of objects, so they are compared word for word, with
  // "objects" for 2 and "object" for 1. The applications come in the order of their first
  // appearance, the transparency after them.
  std::vector<std::u16string> descriptions;
  for (const auto& finding : imported.findings)
    descriptions.push_back(finding.description);
  EXPECT_EQ(descriptions, (std::vector<std::u16string>{
                              u"the extended data of application ONE, on 2 objects",
                              u"the extended data of application TWO, on 1 object",
                              u"the transparency (440) of entities, drawn opaque, on 2 objects"}));
  // These totals count findings, not objects: two applications give XDATA 2, although three pieces
  // of data were met, and the one transparency finding gives 1 for its two entities.
  EXPECT_EQ(imported.not_restored, (std::map<std::string, std::uint64_t>{{"XDATA", 2}}));
  EXPECT_EQ(imported.approximated, (std::map<std::string, std::uint64_t>{{"TRANSPARENCY", 1}}));
}

// An insert's attributes go to its block's definitions by tag, whatever their order: one the
// insert lacks keeps the definition's default, one the block does not define is named.
TEST(DxfImport, MatchesAttributesToDefinitionsByTag) {
  qntest::TempFolder folder;
  const fs::path file = folder.Path() / "attributes.dxf";
  // The plus signs bind before the shift, so the parts are joined into one text and written at
  // once. The block defines ONE and TWO; the insert brings EXTRA and "two", in another order and
  // in lower case.
  std::ofstream(file, std::ios::binary)
      << Tags({{0, "SECTION"}, {2, "BLOCKS"}, {0, "BLOCK"}, {2, "Door"}}) +
             Tags({{0, "ATTDEF"}, {8, "0"}, {40, "1"}, {1, "d1"}, {2, "ONE"}}) +
             Tags({{0, "ATTDEF"}, {8, "0"}, {40, "1"}, {1, "d2"}, {2, "TWO"}}) +
             Tags({{0, "ENDBLK"}, {0, "ENDSEC"}}) + kEntities +
             Tags({{0, "INSERT"}, {8, "0"}, {66, "1"}, {2, "Door"}}) +
             Tags({{0, "ATTRIB"}, {8, "0"}, {40, "1"}, {1, "x"}, {2, "EXTRA"}}) +
             Tags({{0, "ATTRIB"}, {8, "0"}, {40, "1"}, {1, "b"}, {2, "two"}}) +
             Tags({{0, "SEQEND"}}) + kEnd;
  auto drawing = drawing::CreateDrawing();
  // Handed to the import by address, to catch the one attribute that finds no definition.
  Findings findings;
  qntest::MessageBoxes boxes;
  ASSERT_EQ(qnxml::dxf::ImportDxfFile(Variant::Object(drawing.Get()),
                                      automation::FromUtf8(file.string()), {&findings}),
            0);
  const Variant document = automation::GetProperty(drawing.Get(), u"ActiveDocument");
  const Variant entities = automation::GetProperty(automation::ObjectOf(document), u"entities");
  // The insert is the first entity of the section, so it is item 0; its attributes belong to it
  // and are read through it.
  const Variant insert =
      automation::CallMethod(automation::ObjectOf(entities), u"Item", {Variant::Long(0)});
  std::vector<std::u16string> values;
  // Asked by the definitions' tags. ONE has no attribute in the file and gives its default "d1".
  // TWO gives "b", which the file writes under "two", so the match ignores case.
  for (const char16_t* tag : {u"ONE", u"TWO"}) {
    values.push_back(automation::CallMethod(automation::ObjectOf(insert), u"GetAttribValue",
                                            {Variant::String(tag)})
                         .AsString());
  }
  EXPECT_EQ(values, (std::vector<std::u16string>{u"d1", u"b"}));
  // Exactly one finding is expected, and the ASSERT keeps the lines below from reading an element
  // that is not there.
  ASSERT_EQ(findings.all.size(), 1u);
  EXPECT_EQ(findings.all[0].tag, "ATTRIB");
  EXPECT_EQ(findings.all[0].line, 45u);
  EXPECT_EQ(findings.all[0].description, u"its tag EXTRA is not defined by its block: left out");
}

// What is no DXF is refused at once, and the drawing keeps what it held.
TEST(DxfImport, RefusesWhatIsNoDxfBeforeTouchingTheDrawing) {
  // One drawing goes through all the refusals in turn, and its dump is compared after each, so the
  // case that changed it can be told from the trace.
  qntest::TempFolder folder;
  auto drawing = drawing::CreateDrawing();
  // The drawing is filled first; with an empty one, an import that cleared it before looking at
  // the file would go unnoticed.
  drawing::BuildSampleDrawing(drawing.Get());
  // The whole drawing as text, which makes "unchanged" a plain comparison of strings.
  const std::string before = drawing::DumpDrawing(drawing.Get());
  struct Refused {
    const char* name;
    std::string path;
    // The number depends on the reason: 321 for content that is not DXF, 53 for a file that is not
    // there, 75 for a path that cannot be read.
    std::int32_t result;
    std::string box;
  };
  // XML under the name of a DXF file: the content decides, not the ending.
  const fs::path xml = folder.Path() / "plan.dxf";
  std::ofstream(xml) << "<?xml version=\"1.0\"?><QuarnelXMLFile/>";
  const fs::path empty = folder.Path() / "empty.dxf";
  // Writing an empty text still creates the file, so this case differs from the missing one, which
  // is never created.
  std::ofstream(empty) << "";
  const fs::path missing = folder.Path() / "missing.dxf";
  // The whole message is compared, with the path in it. The directory's text ends in the system's
  // own wording of the error. /dev/zero never ends, so it must be refused after a limited read; an
  // import that first read the file to its end would not return.
  const std::vector<Refused> cases = {
      {"xml", xml.string(), 321, "The file '" + xml.string() + "' is not a DXF file."},
      {"empty", empty.string(), 321, "The file '" + empty.string() + "' is not a DXF file."},
      {"missing", missing.string(), 53, "The file '" + missing.string() + "' cannot be found."},
      {"directory", folder.Path().string(), 75,
       "The file '" + folder.Path().string() + "' cannot be read: Is a directory."},
      {"device", "/dev/zero", 321, "The file '/dev/zero' is not a DXF file."},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.name);
    // A new one for each case, so that one box is expected each time and none is left over from
    // the case before.
    qntest::MessageBoxes boxes;
    EXPECT_EQ(
        qnxml::dxf::ImportDxfFile(Variant::Object(drawing.Get()), automation::FromUtf8(c.path)),
        c.result);
    // Checked before the first box is read, since the list could be empty.
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(automation::ToUtf8(boxes.Texts()[0]), c.box);
    EXPECT_EQ(drawing::DumpDrawing(drawing.Get()), before);
  }
}

// Texts as the file means them: its code page before R2007, UTF-8 after, and the escapes.
TEST(DxfTextDecoder, DecodesCodePagesEscapesAndSpecialCodes) {
  // Each row gives the header's version and code page, the bytes as in the file, and the text they
  // must become.
  struct Decoded {
    const char* version;
    const char* code_page;
    std::string bytes;
    std::u16string text;
  };
  // The rows explain each other. The bytes 90 7D are U+56F3 under ANSI_932, and "\M+1907D" gives
  // the same character under ANSI_1252, so the digit after the plus picks the code page and the
  // four after it are the bytes. Likewise CD BC under ANSI_936 and "\M+5CDBC" both give U+56FE.
  // What cannot be decoded becomes U+FFFD, while an escape that is too short stays as it is
  // written.
  const std::vector<Decoded> cases = {
      {"AC1015", "ANSI_1252", "Caf\xE9 \x80", u"Caf\u00E9 \u20AC"},
      {"AC1015", "ANSI_1251", "\xD7\xE5\xF0", u"\u0427\u0435\u0440"},
      {"AC1009", "ANSI_932", "\x90\x7D\x96\xCA", u"\u56F3\u9762"},
      {"AC1015", "ANSI_936", "\xCD\xBC", u"\u56FE"},
      {"AC1015", "ANSI_949", "\xB5\xB5", u"\uB3C4"},
      {"AC1015", "ANSI_950", "\xB9\xCF", u"\u5716"},
      {"AC1015", "DOS850", "\x82", u"\u00E9"},
      {"AC1015", "ansi_932", "\x90\x7D", u"\u56F3"},  // in lower case
      // A lead byte with nothing after it, and a byte the code page leaves undefined.
      {"AC1015", "ANSI_932", "a\x90", u"a\uFFFD"},
      {"AC1015", "ANSI_1252", "\x81", u"\uFFFD"},
      // R2007 on: UTF-8 whatever the header says.
      {"AC1021", "ANSI_1252", "\xE5\x9B\xB3 \xC3\xA9", u"\u56F3 \u00E9"},
      {"AC1032", "ANSI_932", "\xFF", u"\uFFFD"},
      // Escapes: a UTF-16 unit, and a character of a code page by its number.
      {"AC1015", "ANSI_1252", "\\U+56F3x", u"\u56F3x"},
      {"AC1015", "ANSI_1252", "\\M+1907D", u"\u56F3"},
      {"AC1032", "", "\\M+5CDBC\\P", u"\u56FE\\P"},  // MTEXT's codes stay
      {"AC1015", "ANSI_1252", "\\U+12", u"\\U+12"},  // too short: text as it stands
  };
  for (const Decoded& c : cases) {
    SCOPED_TRACE(std::string(c.code_page) + " " + c.bytes);
    // A decoder is made for one version and code page, so each row gets its own.
    qnxml::dxf::TextDecoder decoder(c.version, c.code_page);
    // True in each row, also with DOS850, a name in lower case, and the empty name given with
    // AC1032.
    EXPECT_TRUE(decoder.KnowsCodePage());
    EXPECT_EQ(decoder.Decode(c.bytes), c.text);
  }
  // An unknown code page is reported but does not stop the decoding: the byte E9 still becomes
  // U+00E9 and not the replacement character.
  qnxml::dxf::TextDecoder unknown("AC1015", "ANSI_99999");
  EXPECT_FALSE(unknown.KnowsCodePage());
  EXPECT_EQ(unknown.Decode("\xE9"), u"\u00E9");

  // A separate step that works on text already decoded. %%c, %%d and %%p become the signs for
  // diameter, degree and plus-minus; %%u, %%o and %%k vanish, which leaves the two spaces around
  // them; %%% is one percent sign; %%065 is the character numbered 65, "A"; a %% with nothing
  // after it stays.
  EXPECT_EQ(qnxml::dxf::DecodeTextSpecials(u"%%c25 %%d %%p0.1 %%u%%o%%k %%% %%065 %%"),
            u"\u00D825 \u00B0 \u00B10.1  % A %%");
}

}  // namespace
