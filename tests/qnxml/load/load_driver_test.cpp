// LoadXML from end to end against the reference drawing: what it reports, what it leaves in the
// drawing, and how it meets bad input.
#include "qnxml/load/load_driver.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "automation/call.h"
#include "automation/conversions.h"
#include "automation/unicode.h"
#include "drawing/drawing.h"
#include "drawing/dump.h"
#include "drawing/generator.h"
#include "drawing/sample.h"
#include "qnxml/observers.h"
#include "qnxml/qnxml.h"
#include "qnxml/save/save_driver.h"
#include "support/fifo_peer.h"
#include "support/insert_attributes.h"
#include "support/message_boxes.h"
#include "support/qnxml_object.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using automation::Variant;

// Each test starts with its own empty folder, new drawing and empty list of boxes. Loads within
// one test share them, so a later load meets what an earlier one left.
class LoadDriver : public ::testing::Test {
 protected:
  // Runs after every test and looks at the boxes still recorded then. A test that showed none
  // passes without a comparison.
  void TearDown() override {
    for (const auto& title : boxes_.Titles())
      EXPECT_EQ(title, u"QuarnelXML");
  }
  // Writes the bytes exactly as given, which lets a test pass broken UTF-8 or UTF-16. The file is
  // overwritten by each call.
  std::int32_t LoadText(const std::string& text) {
    const fs::path file = folder_.Path() / "input.xml";
    std::ofstream(file, std::ios::binary) << text;
    return LoadFile(file);
  }
  // Each load uses the same `held_`, so a check of it speaks of the latest load. Without listeners
  // the load runs unobserved.
  std::int32_t LoadFile(const fs::path& file, qnxml::LoadListeners listeners = {}) {
    return qnxml::LoadXML(Variant::Object(drawing_.Get()), automation::FromUtf8(file.string()),
                          held_, listeners);
  }
  std::int32_t LoadTextWith(const std::string& text, qnxml::LoadListeners listeners) {
    const fs::path file = folder_.Path() / "input.xml";
    std::ofstream(file, std::ios::binary) << text;
    return LoadFile(file, listeners);
  }
  // Walks from the drawing to the collection each time, so the number is that after the latest
  // load.
  long Count(const char16_t* collection) {
    const Variant document = automation::GetProperty(drawing_.Get(), u"ActiveDocument");
    const Variant items = automation::GetProperty(automation::ObjectOf(document), collection);
    return automation::LongFromVariant(
        automation::GetProperty(automation::ObjectOf(items), u"Count"));
  }
  bool HasLayer(const char16_t* name) {
    const Variant document = automation::GetProperty(drawing_.Get(), u"ActiveDocument");
    const Variant layers = automation::GetProperty(automation::ObjectOf(document), u"Layers");
    const Variant found =
        automation::CallMethod(automation::ObjectOf(layers), u"FindName", {Variant::String(name)});
    // Both parts are needed: the result must be of the object type, and the pointer in it must not
    // be null.
    return found.Type() == automation::VT_DISPATCH && found.AsObject();
  }

  // Reads the document's own entity list, counted from zero. Entities inside blocks and layouts
  // are not in it.
  Variant Entity(std::int32_t index) {
    const Variant document = automation::GetProperty(drawing_.Get(), u"ActiveDocument");
    const Variant entities = automation::GetProperty(automation::ObjectOf(document), u"entities");
    return automation::CallMethod(automation::ObjectOf(entities), u"Item", {Variant::Long(index)});
  }
  qntest::TempFolder folder_;
  // Holds the fixture's reference to the drawing. A test that counts live objects has to reset it
  // first.
  automation::ComPtr<automation::IDispatch> drawing_ = drawing::CreateDrawing();
  // Null after a load that succeeded; after one that failed it holds the parsed document.
  std::unique_ptr<xml::Document> held_;
  // Collects the boxes of the whole test, so a test that expects one box per load clears it in
  // between.
  qntest::MessageBoxes boxes_;
};

// The reserved layer "0" is always there.
constexpr long kReservedLayers = 1;

TEST_F(LoadDriver, AnEmptyRootEmptiesTheDrawingAndSucceeds) {
  // Fills the drawing first, as otherwise an empty result would prove nothing.
  drawing::BuildSampleDrawing(drawing_.Get());
  // The root has a name that the other files do not use: the load does not ask for a particular
  // one.
  EXPECT_EQ(LoadText("<AnyRootName/>"), 0);
  EXPECT_EQ(Count(u"Layers"), kReservedLayers);
  EXPECT_EQ(Count(u"entities"), 0);
  EXPECT_TRUE(boxes_.Texts().empty());
  EXPECT_EQ(held_, nullptr);
}

// Records what a load reports besides its message box.
class RecordingObserver final : public qnxml::LoadObserver {
 public:
  // Copies the finding, so the test can read it after LoadXML has returned.
  void OnFinding(const qnxml::LoadFinding& finding) override { findings.push_back(finding); }
  std::vector<qnxml::LoadFinding> findings;
};

// The box shows the reason alone; the result is the parse code, and the observer hears the code,
// the reason and the position.
TEST_F(LoadDriver, ParseErrorsShowOnlyTheReasonAndReturnItsCode) {
  namespace code = xml::parse_error_code;
  struct Case {
    const char* what;
    std::string text;
    std::int32_t code;
    std::u16string reason;
    // Lines and columns count from 1. The empty document has no position, which is shown as 0, 0.
    std::uint32_t line;
    std::uint32_t column;
  };
  // The columns can be counted in the texts. In the second row the root tag takes 16 characters
  // and <qnLayers> 10, so the end tag starts at 27 and its name at 29. In the truncated row the
  // second line has 33 characters, and the error stands just behind them, at 34.
  const Case cases[] = {
      {"empty file", "", code::kEmptyDocument, u"The document is empty.", 0, 0},
      {"not well-formed", "<QuarnelXMLFile><qnLayers></QuarnelXMLFile>", code::kTagMismatch,
       u"End tag does not match the open element.", 1, 29},
      {"truncated", "<QuarnelXMLFile>\n<qnLayers><qnLayer><LayerName Val", code::kUnexpectedEnd,
       u"The document ends unexpectedly (it is truncated or an element is not closed).", 2, 34},
      {"invalid UTF-8",
       "<QuarnelXMLFile><qnDocument><Title Value=\"\xC3\x28\"/></qnDocument>"
       "</QuarnelXMLFile>",
       code::kInvalidUtf8, u"Invalid UTF-8 byte sequence.", 1, 43},
      {"two roots", "<QuarnelXMLFile/><QuarnelXMLFile/>", code::kMultipleRoots,
       u"A second root element 'QuarnelXMLFile'.", 1, 18},
      {"bare '&' in a layer name",
       "<QuarnelXMLFile><qnLayers><qnLayer><LayerName Value=\"a & b\"/></qnLayer></qnLayers>"
       "</QuarnelXMLFile>",
       code::kBareAmpersand,
       u"A '&' must begin a reference (write '&amp;' for the character itself) in attribute "
       u"'Value' of element 'LayerName'.",
       1, 56},
  };
  RecordingObserver observer;
  drawing::BuildSampleDrawing(drawing_.Get());
  // Taken once before the loop, since no row may change the drawing: every later dump is compared
  // with this one.
  const std::string before = drawing::DumpDrawing(drawing_.Get());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    boxes_.Clear();
    // The observer is shared by the rows, so its list is emptied for the count of one below to
    // hold.
    observer.findings.clear();
    const fs::path file = folder_.Path() / "input.xml";
    std::ofstream(file, std::ios::binary) << c.text;
    const std::int32_t result = qnxml::LoadXML(
        Variant::Object(drawing_.Get()), automation::FromUtf8(file.string()), held_, &observer);
    EXPECT_EQ(result, c.code);
    // Asserted, because the next line reads the first box. A second box would mean that the error
    // was reported twice.
    ASSERT_EQ(boxes_.Texts().size(), 1u);
    EXPECT_EQ(boxes_.Texts()[0], c.reason);
    ASSERT_EQ(observer.findings.size(), 1u);
    const qnxml::LoadFinding& finding = observer.findings[0];
    EXPECT_EQ(finding.kind, qnxml::LoadFinding::Kind::kParseError);
    EXPECT_EQ(finding.number, c.code);
    EXPECT_EQ(finding.description, c.reason);
    EXPECT_EQ(finding.line, c.line);
    EXPECT_EQ(finding.column, c.column);
    // The file has to be parsed before the drawing is emptied. With the steps the other way round,
    // a broken file would cost the user the drawing.
    EXPECT_EQ(drawing::DumpDrawing(drawing_.Get()), before) << "the drawing is left as it was";
    EXPECT_NE(held_, nullptr) << "the failed document is kept";
  }
}

// A mistyped name must not cost the caller the drawing.
TEST_F(LoadDriver, AMissingFileSaysSoAndLeavesTheDrawingAsItWas) {
  drawing::BuildSampleDrawing(drawing_.Get());
  const std::string before = drawing::DumpDrawing(drawing_.Get());
  // The folder is new and nothing creates this file in it.
  const fs::path missing = folder_.Path() / "nowhere.xml";
  const std::int32_t result = LoadFile(missing);
  // A missing file is reported with a code of the parser's kind, so the box shows the sentence
  // alone, without a number in front.
  EXPECT_EQ(result, xml::parse_error_code::kFileNotFound);
  ASSERT_EQ(boxes_.Texts().size(), 1u);
  EXPECT_EQ(boxes_.Texts()[0],
            u"The file '" + automation::FromUtf8(missing.string()) + u"' cannot be found.");
  EXPECT_EQ(drawing::DumpDrawing(drawing_.Get()), before);
}

// The system would read "input.xml" for a name cut at its NUL: the load is refused before the
// drawing is emptied.
TEST_F(LoadDriver, ANameWithANulIsRefusedAndTheDrawingKept) {
  drawing::BuildSampleDrawing(drawing_.Get());
  const long entities = Count(u"entities");
  // Creates a real "input.xml" that loads without error. If the name were cut at its NUL, the load
  // below would find this file and return 0.
  ASSERT_EQ(LoadText("<QuarnelXMLFile/>"), 0);
  // The load just done has emptied the drawing, so it is filled again to have something that could
  // be lost.
  drawing::BuildSampleDrawing(drawing_.Get());
  // The NUL is added as a string with a length of one; as a plain literal it would end the text
  // and add nothing. The name becomes "input.xml", a NUL and "x".
  const std::u16string cut = automation::FromUtf8((folder_.Path() / "input.xml").string()) +
                             std::u16string(1, u'\0') + u"x";
  EXPECT_EQ(qnxml::LoadXML(Variant::Object(drawing_.Get()), cut, held_), 52);
  ASSERT_EQ(boxes_.Texts().size(), 1u);
  // Only the beginning of the text is compared, so the wording that follows the number and
  // description is left open.
  EXPECT_TRUE(automation::ToUtf8(boxes_.Texts()[0]).starts_with("52:Bad file name or number"))
      << automation::ToUtf8(boxes_.Texts()[0]);
  EXPECT_EQ(Count(u"entities"), entities);
}

TEST_F(LoadDriver, OtherErrorsShowNumberColonDescriptionAndKeepWhatWasLoaded) {
  // The third layer has no name element, so it fails with 91 and ends the load. The two before it
  // are kept, as nothing is rolled back, and "D" is never read.
  const std::int32_t result = LoadText(
      "<QuarnelXMLFile><qnLayers>"
      "<qnLayer><LayerName Value=\"A\"/></qnLayer>"
      "<qnLayer><LayerName Value=\"B\"/></qnLayer>"
      "<qnLayer><Frozen Value=\"True\"/></qnLayer>"
      "<qnLayer><LayerName Value=\"D\"/></qnLayer>"
      "</qnLayers></QuarnelXMLFile>");
  EXPECT_EQ(result, 91);
  ASSERT_EQ(boxes_.Texts().size(), 1u);
  // Number, colon and description: errors met after parsing show their number, while parse errors
  // show only the reason.
  EXPECT_EQ(boxes_.Texts()[0], u"91:Object variable or With block variable not set");
  EXPECT_TRUE(HasLayer(u"A"));
  EXPECT_TRUE(HasLayer(u"B"));
  EXPECT_FALSE(HasLayer(u"D"));
  EXPECT_NE(held_, nullptr);
}

TEST_F(LoadDriver, ACommentInTheEntityListEndsTheLoadAfterTheEntitiesBeforeIt) {
  // Inside the entity list a comment is a node that is no entity, so it fails with 13. The line
  // and the circle before it stay, and the last line is not loaded.
  EXPECT_EQ(LoadText("<QuarnelXMLFile><qnEntities><qnLine/><qnCircle/><!-- note --><qnLine/>"
                     "</qnEntities></QuarnelXMLFile>"),
            13);
  EXPECT_EQ(Count(u"entities"), 2);
  ASSERT_EQ(boxes_.Texts().size(), 1u);
  EXPECT_EQ(boxes_.Texts()[0], u"13:Type mismatch");
}

TEST_F(LoadDriver, LoadingTwiceStartsFromAnEmptyDrawingEachTime) {
  const std::string file =
      "<QuarnelXMLFile><qnLayers><qnLayer><LayerName Value=\"A\"/></qnLayer></qnLayers>"
      "<qnEntities><qnLine/><qnLine/></qnEntities></QuarnelXMLFile>";
  EXPECT_EQ(LoadText(file), 0);
  EXPECT_EQ(LoadText(file), 0);
  // This is the count that shows the emptying: without it the second load would bring the lines to
  // four. The layer "A" would be found by its name and not added again in either case.
  EXPECT_EQ(Count(u"entities"), 2);
  EXPECT_EQ(Count(u"Layers"), kReservedLayers + 1);
}

// A reference to a declared entity is refused like any other: the layer is not loaded under the
// reference's literal text, and nothing is fetched.
TEST_F(LoadDriver, ExternalAndCustomEntitiesAreRefusedNeverFetchedOrExpanded) {
  // The file exists and has text in it, so a load that did fetch the entity would have something
  // to show.
  const fs::path secret = folder_.Path() / "secret.txt";
  std::ofstream(secret) << "SECRET";
  const std::string external =
      "<!DOCTYPE QuarnelXMLFile [<!ENTITY x SYSTEM \"file://" + secret.string() + "\">]>";
  // Each entity repeats the one before eight times, so "d" would expand to 8 * 8 * 8 = 512 times
  // "ha", which is 1024 characters.
  const std::string laughs =
      "<!DOCTYPE QuarnelXMLFile [<!ENTITY a \"ha\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;\">]>";
  // Pairs each document type with the entity that the layer name refers to: the external "x" and
  // the outermost of the nested ones, "d".
  for (const auto& [doctype, name] : {std::pair{external, "x"}, std::pair{laughs, "d"}}) {
    boxes_.Clear();
    const std::string reference = "&" + std::string(name) + ";";
    EXPECT_EQ(LoadText(doctype + "<QuarnelXMLFile><qnLayers><qnLayer><LayerName Value=\"" +
                       reference + "\"/></qnLayer></qnLayers></QuarnelXMLFile>"),
              xml::parse_error_code::kUnsupportedEntity);
    ASSERT_EQ(boxes_.Texts().size(), 1u);
    EXPECT_EQ(boxes_.Texts()[0],
              u"The entity '" + automation::FromUtf8(name) +
                  u"' is not supported (only amp, lt, gt, apos, quot and character references "
                  u"are) in attribute 'Value' of element 'LayerName'.");
    // Looks for the unexpanded text, such as "&x;", in case the reference had been taken over as
    // the name.
    EXPECT_FALSE(HasLayer(automation::FromUtf8(reference).c_str())) << reference;
    EXPECT_EQ(Count(u"Layers"), kReservedLayers);
  }
}

TEST_F(LoadDriver, DeepNestingEndsWithOutOfStackSpace) {
  std::string text = "<QuarnelXMLFile>";
  // Far above the accepted depth. The load must return an error for it and not run out of the real
  // stack.
  const int depth = 1000000;
  // A level takes 21 characters, 10 to open and 11 to close, and the root's two tags take 33. So
  // 22 a level plus 40 is enough to build the text without growing it again.
  text.reserve(static_cast<std::size_t>(depth) * 22 + 40);
  for (int i = 0; i < depth; ++i)
    text += "<qnLayers>";
  for (int i = 0; i < depth; ++i)
    text += "</qnLayers>";
  text += "</QuarnelXMLFile>";
  EXPECT_EQ(LoadText(text), 28);
  ASSERT_EQ(boxes_.Texts().size(), 1u);
  EXPECT_EQ(boxes_.Texts()[0], u"28:Out of stack space");
}

// Repeats `open`, then puts `inner` in the middle, then repeats `close`. With "<a>", "</a>", 2 and
// "x" it gives <a><a>x</a></a>.
std::string Nested(const std::string& open, const std::string& close, int levels,
                   const std::string& inner = "") {
  std::string text;
  for (int i = 0; i < levels; ++i)
    text += open;
  text += inner;
  for (int i = 0; i < levels; ++i)
    text += close;
  return text;
}

TEST_F(LoadDriver, TheNestingLimitLiesBetween257And258Levels) {
  const std::string layer = "<qnLayer><LayerName Value=\"Deep\"/></qnLayer>";
  // The 256 containers and the layer make 257 levels below the root. The LayerName inside the
  // layer does not count towards the limit, or this load would fail.
  EXPECT_EQ(LoadText("<QuarnelXMLFile>" + Nested("<qnLayers>", "</qnLayers>", 256, layer) +
                     "</QuarnelXMLFile>"),
            0);
  EXPECT_TRUE(HasLayer(u"Deep"));
  // The same depth reached with containers alone; the innermost one is empty.
  EXPECT_EQ(
      LoadText("<QuarnelXMLFile>" + Nested("<qnLayers>", "</qnLayers>", 257) + "</QuarnelXMLFile>"),
      0);
  // Neither accepted load showed a box, so the single box counted below belongs to the third.
  EXPECT_TRUE(boxes_.Texts().empty());
  // One level more than the last accepted depth is enough for the error.
  EXPECT_EQ(
      LoadText("<QuarnelXMLFile>" + Nested("<qnLayers>", "</qnLayers>", 258) + "</QuarnelXMLFile>"),
      28);
  ASSERT_EQ(boxes_.Texts().size(), 1u);
  EXPECT_EQ(boxes_.Texts()[0], u"28:Out of stack space");
}

// Too deep inside "Entities" is reported as deep containers are, and the entities before stay.
TEST_F(LoadDriver, NestingTooDeepInsideEntitiesIsReported) {
  // Each of the 300 hatches has a combine value for the one path inside it, so the depth is what
  // stops the load and not an empty list.
  const std::string hatches = Nested("<qnPolyhatch><CombineList Value=\"[1]\"/><Entities>",
                                     "</Entities></qnPolyhatch>", 300);
  EXPECT_EQ(LoadText("<QuarnelXMLFile><qnEntities><qnLine/>" + hatches +
                     "</qnEntities><qnLayers><qnLayer><LayerName Value=\"After\"/></qnLayer>"
                     "</qnLayers></QuarnelXMLFile>"),
            28);
  ASSERT_EQ(boxes_.Texts().size(), 1u);
  EXPECT_EQ(boxes_.Texts()[0], u"28:Out of stack space");
  // The line and the outermost hatch. The failure ends the Entities element in which it happens,
  // and the hatch that holds it stays.
  EXPECT_EQ(Count(u"entities"), 2);
  EXPECT_TRUE(HasLayer(u"After")) << "the load went on to the end";
}

// Hears everything a load tells.
class Recorder final : public qnxml::LoadObserver, public qnxml::ProgressObserver {
 public:
  // Keeps the findings in the order they are heard, since the tests compare them by index.
  void OnFinding(const qnxml::LoadFinding& finding) override { findings.push_back(finding); }
  void OnProgress(const qnxml::Progress& progress) override { reports.push_back(progress); }

  // Grows over several loads and is never cleared here: a test uses a new recorder, or compares
  // the size before and after.
  std::vector<qnxml::LoadFinding> findings;
  std::vector<qnxml::Progress> reports;
};

TEST_F(LoadDriver, TheObserverHearsOfEverythingTheLoadSkipsWithItsPlace) {
  using Kind = qnxml::LoadFinding::Kind;
  // Line 3's StartPoint has no value and follows a member with one: its finding shows none.
  // Lines 4 and 5 hold inserts of a block defined later and of one never defined, without
  // attribute values: each is told of when its block is looked for again.
  const std::vector<std::string> lines = {
      "<QuarnelXMLFile>",
      "<qnLayers><qnLayer><LayerName Value=\"A\"/><LineWeight Value=\"heavy\"/>"
      "<Colour Value=\"1\"/></qnLayer></qnLayers>",
      "<qnEntities><qnLine><Layer Value=\"Nowhere\"/><StartPoint/></qnLine></qnEntities>",
      "<qnEntities><qnInsert><Block Value=\"B\"/><InsertAttributes/></qnInsert></qnEntities>",
      "<qnEntities><qnInsert><Block Value=\"Gone\"/><InsertAttributes/></qnInsert></qnEntities>",
      "<qnBlocks><qnBlock><Name Value=\"B\"/><Entities><qnLine/><qnWipeout/></Entities></qnBlock>"
      "</qnBlocks>",
      "  <qnMystery/>",
      "</QuarnelXMLFile>"};
  std::string text;
  for (const std::string& line : lines)
    text += line + "\n";
  // Where a tag stands, counted in the text as written.
  const auto column_of = [&](std::size_t line, const std::string& tag) {
    // The offset counts from zero and the column from one: "<qnMystery" is found at 2 and stands
    // in column 3. The first tag that begins with these letters is taken, so no longer tag with
    // the same beginning may come before it in its line.
    return static_cast<std::uint32_t>(lines[line - 1].find("<" + tag) + 1);
  };
  struct Expected {
    Kind kind;
    std::string tag;
    std::uint32_t line;
    std::u16string member;
    std::u16string value;
    // Zero where no error was raised, that is for a skipped element, a name that was not found, or
    // values whose block was not restored.
    std::int32_t number;
    std::u16string description;
  };
  const std::vector<Expected> expected = {
      {Kind::kValueRefused, "LineWeight", 2, u"LineWeight", u"heavy", 13, u"Type mismatch"},
      {Kind::kUnknownMember, "Colour", 2, u"Colour", u"1", 438,
       u"Object doesn't support this property or method"},
      {Kind::kValueRefused, "StartPoint", 3, u"StartPoint", u"", 91,
       u"Object variable or With block variable not set"},
      {Kind::kEntityFailed, "qnWipeout", 6, u"", u"", 91,
       u"Object variable or With block variable not set"},
      {Kind::kUnknownElement, "qnMystery", 7, u"", u"", 0, u"An element of no known kind: skipped"},
      {Kind::kUnresolvedReference, "Layer", 3, u"Layer", u"Nowhere", 0,
       u"No object of that name in Layers: the member is left as it was"},
      {Kind::kValueRefused, "InsertAttributes", 4, u"InsertAttributes", u"", 91,
       u"Object variable or With block variable not set; no value was set"},
      {Kind::kUnresolvedReference, "Block", 5, u"Block", u"Gone", 0,
       u"No object of that name in Blocks: the member is left as it was"},
      {Kind::kValueRefused, "InsertAttributes", 5, u"InsertAttributes", u"", 0,
       u"Its block was not restored: the attribute values are left as they were"},
  };
  Recorder recorder;
  const fs::path file = folder_.Path() / "findings.xml";
  std::ofstream(file, std::ios::binary) << text;
  // Through the qnXML object, as a host sets its observer.
  automation::ComPtr<qnxml::_qnXML> object = qntest::NewQnXml();
  // The observers are set through an interface of their own, which is asked of the same object.
  automation::ComPtr<qnxml::IqnXMLObservers> observers;
  ASSERT_EQ(object->QueryInterface(qnxml::IID_IqnXMLObservers, observers.PutVoid()),
            automation::S_OK);
  // The recorder is a local of this test and is taken out again further down, before the second
  // load.
  observers->SetLoadObserver(&recorder);
  std::int32_t result = 0;
  // The call itself succeeds even though an entity fails. The load's own number comes back through
  // the last argument.
  ASSERT_EQ(object->LoadXML(Variant::Object(drawing_.Get()), automation::FromUtf8(file.string()),
                            &result),
            automation::S_OK);
  EXPECT_EQ(result, 91) << "the entity that failed";
  // Asserted, because the loop below reads both lists by the same index.
  ASSERT_EQ(recorder.findings.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const qnxml::LoadFinding& found = recorder.findings[i];
    const Expected& e = expected[i];
    SCOPED_TRACE(e.tag);
    EXPECT_EQ(found.kind, e.kind);
    EXPECT_EQ(found.tag, e.tag);
    EXPECT_EQ(found.line, e.line);
    EXPECT_EQ(found.column, column_of(e.line, e.tag));
    EXPECT_EQ(found.member, e.member);
    EXPECT_EQ(found.value, e.value);
    EXPECT_EQ(found.number, e.number);
    EXPECT_EQ(found.description, e.description);
  }
  // Nothing is composed for a load that nobody watches; the result is the same.
  observers->SetLoadObserver(nullptr);
  ASSERT_EQ(object->LoadXML(Variant::Object(drawing_.Get()), automation::FromUtf8(file.string()),
                            &result),
            automation::S_OK);
  EXPECT_EQ(result, 91);
  // The recorder still holds just the findings of the first load, so the second told it nothing.
  EXPECT_EQ(recorder.findings.size(), expected.size());
}

// What a saved drawing does not get back is all a load of it reports: the document's single
// value. The insert's block name, put before the block it names exists, goes in once the file
// has been read, and is not reported.
TEST_F(LoadDriver, ASavedSampleReportsOnlyWhatItsFileCannotCarryAtOnce) {
  drawing::BuildSampleDrawing(drawing_.Get());
  const fs::path file = folder_.Path() / "sample.xml";
  // A separate holder for the save, so that `held_` is touched by the load alone.
  std::unique_ptr<xml::Document> held;
  ASSERT_EQ(
      qnxml::SaveXML(Variant::Object(drawing_.Get()), automation::FromUtf8(file.string()), held),
      0);
  Recorder recorder;
  // Loads into the drawing that was just saved. The load empties it first, so nothing of the
  // sample remains that could hide a missing value.
  EXPECT_EQ(qnxml::LoadXML(Variant::Object(drawing_.Get()), automation::FromUtf8(file.string()),
                           held_, {&recorder, nullptr}),
            0);
  ASSERT_EQ(recorder.findings.size(), 1u);
  const qnxml::LoadFinding& finding = recorder.findings[0];
  // The kind for a value that the file could not carry. It has no error number, and the load still
  // returns 0.
  EXPECT_EQ(finding.kind, qnxml::LoadFinding::Kind::kNotCarried);
  EXPECT_EQ(finding.tag, "UserData");
  EXPECT_EQ(finding.member, u"UserData");
  EXPECT_EQ(finding.number, 0);
  EXPECT_EQ(finding.line, 1u);
  // The exact column depends on how much the save writes before the element, so only a place
  // beyond the start of the line is asked for.
  EXPECT_GT(finding.column, 1u);
}

// A value that an object refuses while it awaits a reference is tried again once the
// references are resolved, in the order of the object's elements; it is reported only when it
// is refused again.
TEST_F(LoadDriver, AValueRefusedWhileItsObjectAwaitsAReferenceIsTriedAgainAtTheEnd) {
  using Kind = qnxml::LoadFinding::Kind;
  // Defines S with the single attribute "T". It is placed after the insert, so S does not yet
  // exist when the insert is read.
  const std::string block_s =
      "<qnBlocks><qnBlock><Name Value=\"S\"/><Entities><qnAttrib><Tag Value=\"T\"/>"
      "</qnAttrib></Entities></qnBlock></qnBlocks>";
  // The part of a finding that the cases tell apart; the position is left to the test above.
  struct Finding {
    Kind kind;
    std::string tag;
    std::u16string value;
    std::int32_t number;
  };
  struct Case {
    const char* name;
    std::string insert;  // the children of a document's insert
    bool block_defined;  // the file defines block S after the insert
    // The name read back from the insert after the load; "QNDIM_NONE" where no block was set.
    std::u16string block_name;
    std::u16string attributes;
    std::vector<Finding> findings;
  };
  // In the first case BlockName fails with 5, as S is not there yet, but the insert also awaits
  // Block, so the name is tried again at the end and nothing is reported. In the last case no
  // Block element is awaited, so BlockName gets no second try, although the file does define S
  // further down.
  const std::vector<Case> cases = {
      {"a name put before its block exists, then the reference",
       "<BlockName Value=\"S\"/><Block Value=\"S\"/><InsertAttributes Value=\"[v]\"/>",
       true,
       u"S",
       u"T=v",
       {}},
      {"the reference, then the name",
       "<Block Value=\"S\"/><BlockName Value=\"S\"/><InsertAttributes Value=\"[v]\"/>",
       true,
       u"S",
       u"T=v",
       {}},
      {"a reference that never resolves: it, the name and the attributes are told of",
       "<BlockName Value=\"S\"/><Block Value=\"S\"/><InsertAttributes Value=\"[v]\"/>",
       false,
       u"QNDIM_NONE",
       u"",
       {{Kind::kValueRefused, "BlockName", u"S", 5},
        {Kind::kUnresolvedReference, "Block", u"S", 0},
        {Kind::kValueRefused, "InsertAttributes", u"[v]", 0}}},
      {"a value refused for its own sake is refused again",
       "<XScale Value=\"big\"/><Block Value=\"S\"/>",
       true,
       u"S",
       u"T=",
       {{Kind::kValueRefused, "XScale", u"big", 13}}},
      {"without an awaited reference the refusal is told where it stands",
       "<BlockName Value=\"S\"/><XScale Value=\"big\"/>",
       true,
       u"QNDIM_NONE",
       u"",
       {{Kind::kValueRefused, "BlockName", u"S", 5}, {Kind::kValueRefused, "XScale", u"big", 13}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    // Returns 0 in every case: a refused value and an unresolved reference are told to the
    // observer but do not make the load fail.
    EXPECT_EQ(LoadTextWith("<QuarnelXMLFile><qnEntities><qnInsert>" + c.insert +
                               "</qnInsert></qnEntities>" + (c.block_defined ? block_s : "") +
                               "</QuarnelXMLFile>",
                           {&recorder, nullptr}),
              0);
    // The fixture's drawing is used again for each case. As a load empties it, entity 0 is this
    // case's insert.
    const Variant insert = Entity(0);
    EXPECT_EQ(automation::StringFromVariant(
                  automation::GetProperty(automation::ObjectOf(insert), u"BlockName")),
              c.block_name);
    EXPECT_EQ(qntest::AttributesOf(insert), c.attributes);
    ASSERT_EQ(recorder.findings.size(), c.findings.size());
    for (std::size_t i = 0; i < c.findings.size(); ++i) {
      EXPECT_EQ(recorder.findings[i].kind, c.findings[i].kind) << i;
      EXPECT_EQ(recorder.findings[i].tag, c.findings[i].tag) << i;
      EXPECT_EQ(recorder.findings[i].value, c.findings[i].value) << i;
      EXPECT_EQ(recorder.findings[i].number, c.findings[i].number) << i;
    }
  }
}

// Only an object's own refused values wait with it: those of the entities it holds are told
// once, when it ends.
TEST_F(LoadDriver, TheEntitiesOfAnAwaitingObjectKeepTheirOwnFindings) {
  Recorder recorder;
  EXPECT_EQ(LoadTextWith("<QuarnelXMLFile><qnEntities><qnPolyhatch><Layer Value=\"Late\"/>\n"
                         "<CombineList Value=\"[1]\"/><Entities><qnPolyline>\n"
                         "<vertexlist Value=\"[0,0,0,1,0,0,1,1,0]\"/><LineWeight Value=\"thin\"/>"
                         "</qnPolyline></Entities>\n"
                         "<LineWeight Value=\"heavy\"/></qnPolyhatch></qnEntities>\n"
                         "<qnLayers><qnLayer><LayerName Value=\"Late\"/></qnLayer></qnLayers>"
                         "</QuarnelXMLFile>",
                         {&recorder, nullptr}),
            0);
  const Variant hatch = Entity(0);
  // The awaited layer was found, so the hatch's refused value did get its second try.
  EXPECT_EQ(
      automation::StringFromVariant(automation::GetProperty(
          automation::ObjectOf(automation::GetProperty(automation::ObjectOf(hatch), u"Layer")),
          u"Name")),
      u"Late");
  // Exactly two: the path's value must not be reported once more when the hatch is taken up again
  // at the end.
  ASSERT_EQ(recorder.findings.size(), 2u);
  EXPECT_EQ(recorder.findings[0].value, u"thin");
  EXPECT_EQ(recorder.findings[0].line, 3u);
  EXPECT_EQ(recorder.findings[1].value, u"heavy") << "tried again, and refused again";
  EXPECT_EQ(recorder.findings[1].line, 4u);
  for (const qnxml::LoadFinding& finding : recorder.findings) {
    EXPECT_EQ(finding.kind, qnxml::LoadFinding::Kind::kValueRefused);
    EXPECT_EQ(finding.number, 13);
  }
}

TEST_F(LoadDriver, NodesThatAreNotElementsAreToldByTheirKind) {
  Recorder recorder;
  // The same kind of stray text stands in two places. In a layer it is skipped and the load goes
  // on; in a block's Entities it counts as an entity that failed and gives the result 13.
  EXPECT_EQ(LoadTextWith("<QuarnelXMLFile><qnLayers><qnLayer><LayerName Value=\"T\"/>stray"
                         "<!-- a note --></qnLayer></qnLayers><qnBlocks><qnBlock><Name "
                         "Value=\"B\"/><Entities><qnLine/>text</Entities></qnBlock></qnBlocks>"
                         "</QuarnelXMLFile>",
                         {&recorder, nullptr}),
            13);
  ASSERT_EQ(recorder.findings.size(), 2u) << "a comment carries nothing to tell of";
  // In file order: first the text in the layer, then the one in the block.
  const qnxml::LoadFinding::Kind kinds[] = {qnxml::LoadFinding::Kind::kUnknownElement,
                                            qnxml::LoadFinding::Kind::kEntityFailed};
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(recorder.findings[i].kind, kinds[i]);
    EXPECT_EQ(recorder.findings[i].tag, "#text");
    EXPECT_EQ(recorder.findings[i].line, 0u);
    EXPECT_EQ(recorder.findings[i].number, 13);
    EXPECT_EQ(recorder.findings[i].description, u"Type mismatch");
  }
  EXPECT_TRUE(HasLayer(u"T"));
}

TEST_F(LoadDriver, AParseErrorIsAFindingWithTheParsersCode) {
  Recorder recorder;
  // Two elements are left open, so the parser meets the end of the file too early.
  std::ofstream(folder_.Path() / "bad.xml", std::ios::binary) << "<QuarnelXMLFile><a>";
  const std::int32_t result = qnxml::LoadXML(
      Variant::Object(drawing_.Get()), automation::FromUtf8((folder_.Path() / "bad.xml").string()),
      held_, {&recorder, nullptr});
  ASSERT_EQ(recorder.findings.size(), 1u);
  EXPECT_EQ(recorder.findings[0].kind, qnxml::LoadFinding::Kind::kParseError);
  // Compared with the returned number and not with a fixed code: the caller and the observer have
  // to be told the same.
  EXPECT_EQ(recorder.findings[0].number, result);
  EXPECT_EQ(recorder.findings[0].description, boxes_.Texts().back());
}

TEST_F(LoadDriver, ProgressCountsTheDocumentsEntitiesAndTheBytesOfTheFile) {
  // Large enough for several reports, which a short file would not give.
  drawing::GenerateDrawing(drawing_.Get(), 10000, 3);
  const fs::path file = folder_.Path() / "big.xml";
  std::unique_ptr<xml::Document> held;
  ASSERT_EQ(
      qnxml::SaveXML(Variant::Object(drawing_.Get()), automation::FromUtf8(file.string()), held),
      0);
  // Read before the load, which replaces the contents of the drawing. The same number must come
  // back as the total of each report.
  const long entities = Count(u"entities");
  Recorder recorder;
  ASSERT_EQ(qnxml::LoadXML(Variant::Object(drawing_.Get()), automation::FromUtf8(file.string()),
                           held_, {nullptr, &recorder}),
            0);
  ASSERT_GE(recorder.reports.size(), 3u) << "now and then, and at the end";
  // Both start at zero, so the first report must already show some progress. The strict
  // comparisons below also rule out two equal reports in a row.
  std::uint64_t done = 0;
  std::uint64_t bytes = 0;
  for (const qnxml::Progress& report : recorder.reports) {
    EXPECT_EQ(report.phase, qnxml::Progress::Phase::kLoad);
    EXPECT_EQ(report.total, static_cast<std::uint64_t>(entities));
    EXPECT_GT(report.done, done);
    EXPECT_GT(report.bytes, bytes);
    done = report.done;
    bytes = report.bytes;
  }
  // The last report has to reach the end in both measures: all entities, and each byte of the
  // file.
  EXPECT_EQ(done, static_cast<std::uint64_t>(entities));
  EXPECT_EQ(bytes, fs::file_size(file));

  // A load that ends early reports once more, where it ended.
  Recorder ended;
  // The second entity is unknown and ends the load with one entity done. The total of 3 counts the
  // elements in the list, including the one that fails and the one never reached.
  EXPECT_EQ(LoadTextWith("<QuarnelXMLFile><qnEntities><qnLine/><qnBogus/><qnLine/></qnEntities>"
                         "</QuarnelXMLFile>",
                         {nullptr, &ended}),
            91);
  ASSERT_EQ(ended.reports.size(), 1u);
  EXPECT_EQ(ended.reports[0].done, 1u);
  EXPECT_EQ(ended.reports[0].total, 3u);
  // The position is where the content of the entity list begins: 16 characters for the root tag
  // and 12 for <qnEntities>, so 28.
  EXPECT_EQ(ended.reports[0].bytes, std::string("<QuarnelXMLFile><qnEntities>").size());
}

TEST_F(LoadDriver, AHundredMegabyteValueLoads) {
  // 104,857,600 characters in a single attribute value.
  const std::string name(100 * 1024 * 1024, 'n');
  ASSERT_EQ(LoadText("<QuarnelXMLFile><qnLayers><qnLayer><LayerName Value=\"" + name +
                     "\"/></qnLayer></qnLayers></QuarnelXMLFile>"),
            0);
  // Counts the layers only, so that the huge name does not have to be read back and compared.
  EXPECT_EQ(Count(u"Layers"), kReservedLayers + 1);
}

TEST_F(LoadDriver, LeaksNoReferenceAfterALoadOrAFailedLoad) {
  // Lets go of the fixture's drawing first, as its objects would otherwise be part of the starting
  // count.
  drawing_.Reset();
  const std::size_t before = drawing::LiveObjectCount();
  {
    // Put back into the fixture's member, because LoadText loads into that one.
    drawing_ = drawing::CreateDrawing();
    EXPECT_EQ(LoadText("<QuarnelXMLFile><qnEntities><qnLine/></qnEntities></QuarnelXMLFile>"), 0);
    // The failing load stops with a line already added, so the path that ends early is covered as
    // well.
    EXPECT_EQ(LoadText("<QuarnelXMLFile><qnEntities><qnLine/><qnBogus/></qnEntities>"
                       "</QuarnelXMLFile>"),
              91);
    // Releases the drawing before the count. What is still alive after that is held by a reference
    // that the loads did not give back.
    drawing_.Reset();
  }
  EXPECT_EQ(drawing::LiveObjectCount(), before);
}

TEST_F(LoadDriver, ADrawingThatIsNoObjectIsReportedAndNothingChanges) {
  const fs::path file = folder_.Path() / "good.xml";
  // The file itself is good, so the error can only come from the drawing that is passed.
  std::ofstream(file, std::ios::binary)
      << "<QuarnelXMLFile><qnEntities><qnLine/></qnEntities></QuarnelXMLFile>";
  std::unique_ptr<xml::Document> held;
  // A default Variant holds no object, and the load answers with 424 through its result and a box,
  // as it does for other errors.
  EXPECT_EQ(qnxml::LoadXML(Variant(), automation::FromUtf8(file.string()), held), 424);
  ASSERT_EQ(boxes_.Texts().size(), 1u);
  EXPECT_EQ(boxes_.Texts()[0], u"424:Object required");
  // The file was parsed before the drawing was asked for: a failed load keeps it.
  EXPECT_NE(held, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Encodings and reading once

// A drawing of one layer named `name`, declared in `encoding` when that is not empty.
std::u16string LayerDrawing(std::u16string_view encoding, std::u16string_view name) {
  std::u16string text;
  // Without a name no declaration is written, and the encoding has to be seen from the byte order
  // mark or taken as UTF-8.
  if (!encoding.empty()) {
    text += u"<?xml version=\"1.0\" encoding=\"" + std::u16string(encoding) + u"\"?>\n";
  }
  text += u"<QuarnelXMLFile><qnLayers><qnLayer><LayerName Value=\"" + std::u16string(name) +
          u"\"/></qnLayer></qnLayers></QuarnelXMLFile>";
  return text;
}

// Text written in code units of `width` bytes, in either order; the text holds no surrogates.
std::string WideUnits(std::u16string_view text, int width, bool little_endian) {
  std::string bytes;
  for (const char16_t unit : text) {
    for (int k = 0; k < width; ++k) {
      // In little-endian order byte k takes bits 8k and up; in big-endian order the highest byte
      // comes first. For a width of 4 the shifts are then 24, 16, 8 and 0.
      const int shift = 8 * (little_endian ? k : width - 1 - k);
      // A unit has 16 bits, so the upper two bytes of a four-byte unit are written as zero. The
      // letter A, U+0041, becomes 00 00 00 41 in big-endian order.
      bytes += static_cast<char>(shift < 16 ? (unit >> shift) & 0xFF : 0);
    }
  }
  return bytes;
}

// Text in one byte a character: Latin-1, with the euro sign where windows-1252 puts it.
std::string SingleBytes(std::u16string_view text) {
  std::string bytes;
  for (const char16_t c : text) {
    // The cast keeps the low byte, which is the Latin-1 code up to U+00FF: U+00E4 becomes E4. The
    // euro sign lies above that range and needs its own case. Other characters above it would be
    // cut, so the names hold none.
    bytes += static_cast<char>(c == u'\u20AC' ? 0x80 : c);
  }
  return bytes;
}

TEST_F(LoadDriver, EveryEncodingLoadsTheSameDrawing) {
  // The letters with accents take two bytes in UTF-8 and the euro sign three, so a wrong guess at
  // the encoding shows in the name.
  const std::u16string name = u"W\u00E4nde \u00E9\u20AC";
  const std::u16string latin_name = u"W\u00E4nde \u00E9";  // ISO-8859-1 has no euro sign
  struct Case {
    const char* what;
    std::string bytes;
    std::u16string layer;
  };
  const auto utf8 = [](std::u16string_view text) { return automation::ToUtf8(text); };
  // The rows without a byte order mark in UTF-16 and UTF-32 have to be recognised by how the bytes
  // of the declaration's first characters lie. Only after that can the declaration be read.
  const Case cases[] = {
      {"UTF-8", utf8(LayerDrawing(u"", name)), name},
      {"UTF-8 with a byte order mark", "\xEF\xBB\xBF" + utf8(LayerDrawing(u"UTF-8", name)), name},
      {"UTF-16 LE with a byte order mark", WideUnits(u"\uFEFF" + LayerDrawing(u"", name), 2, true),
       name},
      {"UTF-16 BE with a byte order mark",
       WideUnits(u"\uFEFF" + LayerDrawing(u"UTF-16", name), 2, false), name},
      {"UTF-16 LE by the declaration's pattern", WideUnits(LayerDrawing(u"UTF-16", name), 2, true),
       name},
      {"UTF-32 LE with a byte order mark", WideUnits(u"\uFEFF" + LayerDrawing(u"", name), 4, true),
       name},
      {"UTF-32 BE by the declaration's pattern", WideUnits(LayerDrawing(u"UTF-32", name), 4, false),
       name},
      {"ISO-8859-1", SingleBytes(LayerDrawing(u"ISO-8859-1", latin_name)), latin_name},
      {"windows-1252", SingleBytes(LayerDrawing(u"windows-1252", name)), name},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Loads the same drawing as plain UTF-8 first. Its dump is the standard for this row, as the
    // layer's name differs for ISO-8859-1.
    ASSERT_EQ(LoadText(utf8(LayerDrawing(u"", c.layer))), 0);
    const std::string expected = drawing::DumpDrawing(drawing_.Get());
    // Makes sure that the standard holds the right name; otherwise two loads that went wrong in
    // the same way would agree.
    ASSERT_NE(expected.find(utf8(c.layer)), std::string::npos);
    EXPECT_EQ(LoadText(c.bytes), 0) << (boxes_.Texts().empty() ? "" : utf8(boxes_.Texts()[0]));
    EXPECT_EQ(drawing::DumpDrawing(drawing_.Get()), expected);
  }
  EXPECT_TRUE(boxes_.Texts().empty());
}

// A pipe, a FIFO or standard input is read once, to its end: the reason is that of what came.
TEST_F(LoadDriver, ATruncatedDocumentThroughAFifoGivesTheReasonOfTheTruncation) {
  const fs::path fifo = folder_.Path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The text stops inside a tag, and the writer then ends the stream. What was sent is gone once
  // it is read, so a second read to find the reason would see an empty document.
  qntest::FifoWriter writer(fifo, "<QuarnelXMLFile><qnLayers><qnLayer><LayerName");
  const std::int32_t result = LoadFile(fifo);
  // Finish also shows that the FIFO was really opened by the load.
  EXPECT_TRUE(writer.Finish().opened);
  EXPECT_EQ(result, xml::parse_error_code::kUnexpectedEnd);
  ASSERT_EQ(boxes_.Texts().size(), 1u);
  EXPECT_EQ(boxes_.Texts()[0],
            u"The document ends unexpectedly (it is truncated or an element is not closed).");
}

// What cannot begin a document is refused from its first bytes: the writer keeps the FIFO open
// until the load has returned, so a load that waited for the end would never return.
TEST_F(LoadDriver, InputThatCannotBeginADocumentIsRefusedBeforeItsEnd) {
  const fs::path fifo = folder_.Path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // White space may come before the document, so the blank line and the spaces are passed over and
  // 'P' is the first character that counts.
  qntest::FifoWriter writer(fifo, "\n  PK\x03\x04 not XML", qntest::FifoWriter::Then::kHold);
  const std::int32_t result = LoadFile(fifo);
  EXPECT_FALSE(writer.Finish().outheld) << "the load waited for the end";
  EXPECT_EQ(result, xml::parse_error_code::kNotADocument);
  ASSERT_EQ(boxes_.Texts().size(), 1u);
  EXPECT_EQ(boxes_.Texts()[0], u"The document does not begin with '<': it begins with 'P'.");

  boxes_.Clear();
  // This device gives zero bytes without end, so the load can return only if it decides from the
  // first ones.
  EXPECT_EQ(LoadFile("/dev/zero"), xml::parse_error_code::kNotADocument);
  ASSERT_EQ(boxes_.Texts().size(), 1u);
  // A character that cannot be shown is named by its code point instead of being put in quotes.
  EXPECT_EQ(boxes_.Texts()[0], u"The document does not begin with '<': it begins with U+0000.");
}

}  // namespace
