// LoadXML from end to end against the reference drawing: what it reports, what it leaves in the
// drawing, and how it meets bad input.
#include "qnxml/load/load_driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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
#include "support/message_boxes.h"
#include "support/qnxml_object.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using automation::Variant;

class LoadDriver : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const auto& title : boxes_.Titles())
      EXPECT_EQ(title, u"QuarnelXML");
  }
  std::int32_t LoadText(const std::string& text) {
    const fs::path file = folder_.Path() / "input.xml";
    std::ofstream(file, std::ios::binary) << text;
    return LoadFile(file);
  }
  std::int32_t LoadFile(const fs::path& file, qnxml::LoadListeners listeners = {}) {
    return qnxml::LoadXML(Variant::Object(drawing_.Get()), automation::FromUtf8(file.string()),
                          held_, listeners);
  }
  std::int32_t LoadTextWith(const std::string& text, qnxml::LoadListeners listeners) {
    const fs::path file = folder_.Path() / "input.xml";
    std::ofstream(file, std::ios::binary) << text;
    return LoadFile(file, listeners);
  }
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
    return found.Type() == automation::VT_DISPATCH && found.AsObject();
  }

  qntest::TempFolder folder_;
  automation::ComPtr<automation::IDispatch> drawing_ = drawing::CreateDrawing();
  std::unique_ptr<xml::Document> held_;
  qntest::MessageBoxes boxes_;
};

// The reserved layer "0" is always there.
constexpr long kReservedLayers = 1;

TEST_F(LoadDriver, AnEmptyRootEmptiesTheDrawingAndSucceeds) {
  drawing::BuildSampleDrawing(drawing_.Get());
  EXPECT_EQ(LoadText("<AnyRootName/>"), 0);
  EXPECT_EQ(Count(u"Layers"), kReservedLayers);
  EXPECT_EQ(Count(u"entities"), 0);
  EXPECT_TRUE(boxes_.Texts().empty());
  EXPECT_EQ(held_, nullptr);
}

TEST_F(LoadDriver, ParseErrorsShowOnlyTheReasonAndReturnItsCode) {
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"empty file", ""},
      {"not well-formed", "<QuarnelXMLFile><qnLayers></QuarnelXMLFile>"},
      {"truncated", "<QuarnelXMLFile><qnLayers><qnLayer><LayerName Val"},
      {"invalid UTF-8",
       "<QuarnelXMLFile><qnDocument><Title Value=\"\xC3\x28\"/></qnDocument>"
       "</QuarnelXMLFile>"},
      {"two roots", "<QuarnelXMLFile/><QuarnelXMLFile/>"},
  };
  drawing::BuildSampleDrawing(drawing_.Get());
  const long sample_entities = Count(u"entities");
  ASSERT_GT(sample_entities, 0);
  for (const auto& c : cases) {
    const std::size_t boxes = boxes_.Texts().size();
    const std::int32_t result = LoadText(c.text);
    EXPECT_NE(result, 0) << c.what;
    EXPECT_TRUE(result < 0 || result > 1000) << c.what << ": " << result;
    ASSERT_EQ(boxes_.Texts().size(), boxes + 1) << c.what;
    EXPECT_FALSE(boxes_.Texts().back().empty()) << c.what;
    EXPECT_EQ(boxes_.Texts().back().find(u':'), std::u16string::npos)
        << c.what << ": the reason alone, no number";
    EXPECT_EQ(Count(u"entities"), sample_entities) << c.what << ": the drawing is left as it was";
    EXPECT_NE(held_, nullptr) << c.what << ": the failed document is kept";
  }
}

// A mistyped name must not cost the caller the drawing.
TEST_F(LoadDriver, AMissingFileSaysSoAndLeavesTheDrawingAsItWas) {
  drawing::BuildSampleDrawing(drawing_.Get());
  const std::string before = drawing::DumpDrawing(drawing_.Get());
  const std::int32_t result = LoadFile(folder_.Path() / "nowhere.xml");
  EXPECT_NE(result, 0);
  ASSERT_EQ(boxes_.Texts().size(), 1u);
  EXPECT_NE(automation::ToUtf8(boxes_.Texts()[0]).find("nowhere.xml"), std::string::npos);
  EXPECT_EQ(drawing::DumpDrawing(drawing_.Get()), before);
}

// The system would read "input.xml" for a name cut at its NUL: the load is refused before the
// drawing is emptied.
TEST_F(LoadDriver, ANameWithANulIsRefusedAndTheDrawingKept) {
  drawing::BuildSampleDrawing(drawing_.Get());
  const long entities = Count(u"entities");
  ASSERT_EQ(LoadText("<QuarnelXMLFile/>"), 0);
  drawing::BuildSampleDrawing(drawing_.Get());
  const std::u16string cut = automation::FromUtf8((folder_.Path() / "input.xml").string()) +
                             std::u16string(1, u'\0') + u"x";
  EXPECT_EQ(qnxml::LoadXML(Variant::Object(drawing_.Get()), cut, held_), 52);
  ASSERT_EQ(boxes_.Texts().size(), 1u);
  EXPECT_TRUE(automation::ToUtf8(boxes_.Texts()[0]).starts_with("52:Bad file name or number"))
      << automation::ToUtf8(boxes_.Texts()[0]);
  EXPECT_EQ(Count(u"entities"), entities);
}

TEST_F(LoadDriver, OtherErrorsShowNumberColonDescriptionAndKeepWhatWasLoaded) {
  const std::int32_t result = LoadText(
      "<QuarnelXMLFile><qnLayers>"
      "<qnLayer><LayerName Value=\"A\"/></qnLayer>"
      "<qnLayer><LayerName Value=\"B\"/></qnLayer>"
      "<qnLayer><Frozen Value=\"True\"/></qnLayer>"
      "<qnLayer><LayerName Value=\"D\"/></qnLayer>"
      "</qnLayers></QuarnelXMLFile>");
  EXPECT_EQ(result, 91);
  ASSERT_EQ(boxes_.Texts().size(), 1u);
  EXPECT_EQ(boxes_.Texts()[0], u"91:Object variable or With block variable not set");
  EXPECT_TRUE(HasLayer(u"A"));
  EXPECT_TRUE(HasLayer(u"B"));
  EXPECT_FALSE(HasLayer(u"D"));
  EXPECT_NE(held_, nullptr);
}

TEST_F(LoadDriver, ACommentInTheEntityListEndsTheLoadAfterTheEntitiesBeforeIt) {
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
  EXPECT_EQ(Count(u"entities"), 2);
  EXPECT_EQ(Count(u"Layers"), kReservedLayers + 1);
}

TEST_F(LoadDriver, ExternalAndCustomEntitiesAreNeverFetchedOrExpanded) {
  const fs::path secret = folder_.Path() / "secret.txt";
  std::ofstream(secret) << "SECRET";
  const std::string external =
      "<!DOCTYPE QuarnelXMLFile [<!ENTITY x SYSTEM \"file://" + secret.string() + "\">]>";
  const std::string laughs =
      "<!DOCTYPE QuarnelXMLFile [<!ENTITY a \"ha\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;\">]>";
  for (const auto& [doctype, reference] :
       {std::pair{external, std::string("&x;")}, std::pair{laughs, std::string("&d;")}}) {
    ASSERT_EQ(LoadText(doctype + "<QuarnelXMLFile><qnLayers><qnLayer><LayerName Value=\"" +
                       reference + "\"/></qnLayer></qnLayers></QuarnelXMLFile>"),
              0);
    EXPECT_TRUE(HasLayer(automation::FromUtf8(reference).c_str())) << reference;
  }
}

TEST_F(LoadDriver, DeepNestingEndsWithOutOfStackSpace) {
  std::string text = "<QuarnelXMLFile>";
  const int depth = 1000000;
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
  EXPECT_EQ(LoadText("<QuarnelXMLFile>" + Nested("<qnLayers>", "</qnLayers>", 256, layer) +
                     "</QuarnelXMLFile>"),
            0);
  EXPECT_TRUE(HasLayer(u"Deep"));
  EXPECT_EQ(
      LoadText("<QuarnelXMLFile>" + Nested("<qnLayers>", "</qnLayers>", 257) + "</QuarnelXMLFile>"),
      0);
  EXPECT_TRUE(boxes_.Texts().empty());
  EXPECT_EQ(
      LoadText("<QuarnelXMLFile>" + Nested("<qnLayers>", "</qnLayers>", 258) + "</QuarnelXMLFile>"),
      28);
  ASSERT_EQ(boxes_.Texts().size(), 1u);
  EXPECT_EQ(boxes_.Texts()[0], u"28:Out of stack space");
}

// Too deep inside "Entities" is reported as deep containers are, and the entities before stay.
TEST_F(LoadDriver, NestingTooDeepInsideEntitiesIsReported) {
  const std::string hatches = Nested("<qnPolyhatch><CombineList Value=\"[1]\"/><Entities>",
                                     "</Entities></qnPolyhatch>", 300);
  EXPECT_EQ(LoadText("<QuarnelXMLFile><qnEntities><qnLine/>" + hatches +
                     "</qnEntities><qnLayers><qnLayer><LayerName Value=\"After\"/></qnLayer>"
                     "</qnLayers></QuarnelXMLFile>"),
            28);
  ASSERT_EQ(boxes_.Texts().size(), 1u);
  EXPECT_EQ(boxes_.Texts()[0], u"28:Out of stack space");
  EXPECT_EQ(Count(u"entities"), 2);
  EXPECT_TRUE(HasLayer(u"After")) << "the load went on to the end";
}

// Hears everything a load tells.
class Recorder final : public qnxml::LoadObserver, public qnxml::ProgressObserver {
 public:
  void OnFinding(const qnxml::LoadFinding& finding) override { findings.push_back(finding); }
  void OnProgress(const qnxml::Progress& progress) override { reports.push_back(progress); }

  std::vector<qnxml::LoadFinding> findings;
  std::vector<qnxml::Progress> reports;
};

TEST_F(LoadDriver, TheObserverHearsOfEverythingTheLoadSkipsWithItsPlace) {
  using Kind = qnxml::LoadFinding::Kind;
  const std::vector<std::string> lines = {
      "<QuarnelXMLFile>",
      "<qnLayers><qnLayer><LayerName Value=\"A\"/><LineWeight Value=\"heavy\"/>"
      "<Colour Value=\"1\"/></qnLayer></qnLayers>",
      "<qnEntities><qnLine><Layer Value=\"Nowhere\"/></qnLine></qnEntities>",
      "<qnBlocks><qnBlock><Name Value=\"B\"/><Entities><qnLine/><qnSpline/></Entities></qnBlock>"
      "</qnBlocks>",
      "  <qnMystery/>",
      "</QuarnelXMLFile>"};
  std::string text;
  for (const std::string& line : lines)
    text += line + "\n";
  // Where a tag stands, counted in the text as written.
  const auto column_of = [&](std::size_t line, const std::string& tag) {
    return static_cast<std::uint32_t>(lines[line - 1].find("<" + tag) + 1);
  };
  struct Expected {
    Kind kind;
    std::string tag;
    std::uint32_t line;
    std::u16string member;
    std::u16string value;
    std::int32_t number;
    std::u16string description;
  };
  const std::vector<Expected> expected = {
      {Kind::kValueRefused, "LineWeight", 2, u"LineWeight", u"heavy", 13, u"Type mismatch"},
      {Kind::kUnknownMember, "Colour", 2, u"Colour", u"1", 438,
       u"Object doesn't support this property or method"},
      {Kind::kEntityFailed, "qnSpline", 4, u"", u"", 91,
       u"Object variable or With block variable not set"},
      {Kind::kUnknownElement, "qnMystery", 5, u"", u"", 0, u"An element of no known kind: skipped"},
      {Kind::kUnresolvedReference, "Layer", 3, u"Layer", u"Nowhere", 0,
       u"No object of that name in Layers: the member is left as it was"},
  };
  Recorder recorder;
  const fs::path file = folder_.Path() / "findings.xml";
  std::ofstream(file, std::ios::binary) << text;
  // Through the qnXML object, as a host sets its observer.
  automation::ComPtr<qnxml::_qnXML> object = qntest::NewQnXml();
  automation::ComPtr<qnxml::IqnXMLObservers> observers;
  ASSERT_EQ(object->QueryInterface(qnxml::IID_IqnXMLObservers, observers.PutVoid()),
            automation::S_OK);
  observers->SetLoadObserver(&recorder);
  std::int32_t result = 0;
  ASSERT_EQ(object->LoadXML(Variant::Object(drawing_.Get()), automation::FromUtf8(file.string()),
                            &result),
            automation::S_OK);
  EXPECT_EQ(result, 91) << "the entity that failed";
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
  EXPECT_EQ(recorder.findings.size(), expected.size());
}

// What a saved drawing does not get back is all a load of it reports: the document's single
// value, and the insert's block name put before the block it names exists (its reference
// restores it at the end).
TEST_F(LoadDriver, ASavedSampleReportsOnlyWhatItsFileCannotCarryAtOnce) {
  drawing::BuildSampleDrawing(drawing_.Get());
  const fs::path file = folder_.Path() / "sample.xml";
  std::unique_ptr<xml::Document> held;
  ASSERT_EQ(
      qnxml::SaveXML(Variant::Object(drawing_.Get()), automation::FromUtf8(file.string()), held),
      0);
  Recorder recorder;
  EXPECT_EQ(qnxml::LoadXML(Variant::Object(drawing_.Get()), automation::FromUtf8(file.string()),
                           held_, {&recorder, nullptr}),
            0);
  ASSERT_EQ(recorder.findings.size(), 2u);
  EXPECT_EQ(recorder.findings[0].kind, qnxml::LoadFinding::Kind::kValueRefused);
  EXPECT_EQ(recorder.findings[0].member, u"BlockName");
  EXPECT_EQ(recorder.findings[0].value, u"Stamp");
  EXPECT_EQ(recorder.findings[0].number, 5);
  EXPECT_EQ(recorder.findings[1].member, u"UserData");
  EXPECT_EQ(recorder.findings[1].number, 0);
  for (const qnxml::LoadFinding& finding : recorder.findings) {
    EXPECT_EQ(finding.tag, automation::ToUtf8(finding.member));
    EXPECT_EQ(finding.line, 1u);
    EXPECT_GT(finding.column, 1u);
  }
}

TEST_F(LoadDriver, NodesThatAreNotElementsAreToldByTheirKind) {
  Recorder recorder;
  EXPECT_EQ(LoadTextWith("<QuarnelXMLFile><qnLayers><qnLayer><LayerName Value=\"T\"/>stray"
                         "<!-- a note --></qnLayer></qnLayers><qnBlocks><qnBlock><Name "
                         "Value=\"B\"/><Entities><qnLine/>text</Entities></qnBlock></qnBlocks>"
                         "</QuarnelXMLFile>",
                         {&recorder, nullptr}),
            13);
  ASSERT_EQ(recorder.findings.size(), 2u) << "a comment carries nothing to tell of";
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
  std::ofstream(folder_.Path() / "bad.xml", std::ios::binary) << "<QuarnelXMLFile><a>";
  const std::int32_t result = qnxml::LoadXML(
      Variant::Object(drawing_.Get()), automation::FromUtf8((folder_.Path() / "bad.xml").string()),
      held_, {&recorder, nullptr});
  ASSERT_EQ(recorder.findings.size(), 1u);
  EXPECT_EQ(recorder.findings[0].kind, qnxml::LoadFinding::Kind::kParseError);
  EXPECT_EQ(recorder.findings[0].number, result);
  EXPECT_EQ(recorder.findings[0].description, boxes_.Texts().back());
}

TEST_F(LoadDriver, ProgressCountsTheDocumentsEntitiesAndTheBytesOfTheFile) {
  drawing::GenerateDrawing(drawing_.Get(), 10000, 3);
  const fs::path file = folder_.Path() / "big.xml";
  std::unique_ptr<xml::Document> held;
  ASSERT_EQ(
      qnxml::SaveXML(Variant::Object(drawing_.Get()), automation::FromUtf8(file.string()), held),
      0);
  const long entities = Count(u"entities");
  Recorder recorder;
  ASSERT_EQ(qnxml::LoadXML(Variant::Object(drawing_.Get()), automation::FromUtf8(file.string()),
                           held_, {nullptr, &recorder}),
            0);
  ASSERT_GE(recorder.reports.size(), 3u) << "now and then, and at the end";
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
  EXPECT_EQ(done, static_cast<std::uint64_t>(entities));
  EXPECT_EQ(bytes, fs::file_size(file));

  // A load that ends early reports once more, where it ended.
  Recorder ended;
  EXPECT_EQ(LoadTextWith("<QuarnelXMLFile><qnEntities><qnLine/><qnBogus/><qnLine/></qnEntities>"
                         "</QuarnelXMLFile>",
                         {nullptr, &ended}),
            91);
  ASSERT_EQ(ended.reports.size(), 1u);
  EXPECT_EQ(ended.reports[0].done, 1u);
  EXPECT_EQ(ended.reports[0].total, 3u);
  EXPECT_EQ(ended.reports[0].bytes, std::string("<QuarnelXMLFile><qnEntities>").size());
}

TEST_F(LoadDriver, AHundredMegabyteValueLoads) {
  const std::string name(100 * 1024 * 1024, 'n');
  ASSERT_EQ(LoadText("<QuarnelXMLFile><qnLayers><qnLayer><LayerName Value=\"" + name +
                     "\"/></qnLayer></qnLayers></QuarnelXMLFile>"),
            0);
  EXPECT_EQ(Count(u"Layers"), kReservedLayers + 1);
}

TEST_F(LoadDriver, LeaksNoReferenceAfterALoadOrAFailedLoad) {
  drawing_.Reset();
  const std::size_t before = drawing::LiveObjectCount();
  {
    drawing_ = drawing::CreateDrawing();
    EXPECT_EQ(LoadText("<QuarnelXMLFile><qnEntities><qnLine/></qnEntities></QuarnelXMLFile>"), 0);
    EXPECT_EQ(LoadText("<QuarnelXMLFile><qnEntities><qnLine/><qnBogus/></qnEntities>"
                       "</QuarnelXMLFile>"),
              91);
    drawing_.Reset();
  }
  EXPECT_EQ(drawing::LiveObjectCount(), before);
}

TEST_F(LoadDriver, ADrawingThatIsNoObjectIsReportedAndNothingChanges) {
  const fs::path file = folder_.Path() / "good.xml";
  std::ofstream(file, std::ios::binary)
      << "<QuarnelXMLFile><qnEntities><qnLine/></qnEntities></QuarnelXMLFile>";
  std::unique_ptr<xml::Document> held;
  EXPECT_EQ(qnxml::LoadXML(Variant(), automation::FromUtf8(file.string()), held), 424);
  ASSERT_EQ(boxes_.Texts().size(), 1u);
  EXPECT_EQ(boxes_.Texts()[0], u"424:Object required");
  // The file was parsed before the drawing was asked for: a failed load keeps it.
  EXPECT_NE(held, nullptr);
}

}  // namespace
