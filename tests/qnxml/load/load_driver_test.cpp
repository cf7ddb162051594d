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
#include "drawing/sample.h"
#include "support/message_boxes.h"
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
  std::int32_t LoadFile(const fs::path& file) {
    return qnxml::LoadXML(Variant::Object(drawing_.Get()), automation::FromUtf8(file.string()),
                          held_);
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
