// A drawing written as DXF R2018 and read back into a fresh drawing comes back whole: its dump
// equals the original's. R2000 holds as much; R12 less (see the mapping's documentation).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>

#include "automation/call.h"
#include "automation/conversions.h"
#include "automation/unicode.h"
#include "drawing/drawing.h"
#include "qnxml/dxf/dxf_exporter.h"
#include "qnxml/dxf/dxf_importer.h"
#include "support/files.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using automation::Variant;

// What the drawing XML file does not carry back either (a Variant member holding one value),
// and what an older version cannot hold.
std::string Comparable(const std::string& dump, std::u16string_view version) {
  std::string text = std::regex_replace(dump, std::regex(" UserData=[^ \\n]*"), " UserData=?");
  if (version == u"R2000") {
    text = std::regex_replace(text, std::regex("qnLights Count=[0-9]+"), "qnLights");
    text = std::regex_replace(text, std::regex("\\n *\\[[0-9]+\\] qnLight [^\\n]*"), "");
  }
  return text;
}

struct Case {
  const char* name;
  std::function<void(automation::IDispatch*)> build;
  const char16_t* version;
};

std::string DumpAfterDxf(automation::IDispatch* original, const std::u16string& version,
                         const fs::path& file) {
  EXPECT_EQ(
      qnxml::ExportDXF(Variant::Object(original), automation::FromUtf8(file.string()), version), 0);
  auto loaded = drawing::CreateDrawing();
  EXPECT_EQ(
      qnxml::dxf::ImportDxfFile(Variant::Object(loaded.Get()), automation::FromUtf8(file.string())),
      0);
  return drawing::DumpDrawing(loaded.Get());
}

class DxfRoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(DxfRoundTrip, GivesBackADrawingWithTheSameDump) {
  qntest::TempFolder folder;
  auto original = drawing::CreateDrawing();
  GetParam().build(original.Get());
  const std::string dump =
      DumpAfterDxf(original.Get(), GetParam().version, folder.Path() / "drawing.dxf");
  EXPECT_EQ(Comparable(dump, GetParam().version),
            Comparable(drawing::DumpDrawing(original.Get()), GetParam().version));
}

std::function<void(automation::IDispatch*)> Generated(int entities) {
  return [entities](automation::IDispatch* drawing) {
    drawing::GenerateDrawing(drawing, entities, 7);
  };
}

INSTANTIATE_TEST_SUITE_P(
    Drawings, DxfRoundTrip,
    ::testing::Values(Case{"SampleR2018", drawing::BuildSampleDrawing, u"R2018"},
                      Case{"SampleR2000", drawing::BuildSampleDrawing, u"R2000"},
                      Case{"Generated10R2018", Generated(10), u"R2018"},
                      Case{"Generated1000R2018", Generated(1000), u"R2018"},
                      Case{"Generated1000R2000", Generated(1000), u"R2000"},
                      Case{"EmptyR2018", [](automation::IDispatch*) {}, u""}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

void SetDocumentText(automation::IDispatch* drawing, const char16_t* member,
                     const std::u16string& text) {
  const Variant document = automation::GetProperty(drawing, u"ActiveDocument");
  automation::PutProperty(automation::ObjectOf(document), member, Variant::String(text));
}

// The document's text member after the file is imported into a fresh drawing.
std::u16string DocumentTextAfterImport(const fs::path& file, const char16_t* member) {
  auto loaded = drawing::CreateDrawing();
  EXPECT_EQ(
      qnxml::dxf::ImportDxfFile(Variant::Object(loaded.Get()), automation::FromUtf8(file.string())),
      0);
  const Variant document = automation::GetProperty(loaded.Get(), u"ActiveDocument");
  return automation::StringFromVariant(
      automation::GetProperty(automation::ObjectOf(document), member));
}

// The pieces of extended data that hold the member's value, as the file has them.
std::vector<std::string> XdataPieces(const std::string& text, const std::string& member) {
  std::vector<std::string> pieces;
  std::size_t at = text.find("1000\n" + member + "\n");
  if (at == std::string::npos) return pieces;
  at += member.size() + 6;
  while (text.compare(at, 5, "1000\n") == 0) {
    const std::size_t end = text.find('\n', at + 5);
    pieces.push_back(text.substr(at + 5, end - at - 5));
    at = end + 1;
  }
  return pieces;
}

// Extended data holds a text in pieces of at most 250 bytes, each a text of its own for a
// reader that decodes them one by one: a cut never falls inside a UTF-8 sequence or an
// escape, and a backslash that would start an escape is escaped.
TEST(DxfRoundTripOfLongTexts, ATextInPiecesOfExtendedDataComesBackWhole) {
  const std::u16string x(249, u'x'), y(60, u'y');
  struct LongText {
    const char* what;
    std::u16string text;
  } cases[] = {
      {"a UTF-8 sequence across the cut", x + u"\u2192" + y},
      {"an escape across the cut", x.substr(3) + u"\u2192" + y},
      {"a backslash that would start an escape", x.substr(2) + u"\\U+0041" + y},
      {"several pieces", std::u16string(700, u'\u00e9')},
  };
  qntest::TempFolder folder;
  const fs::path file = folder.Path() / "drawing.dxf";
  for (const LongText& c : cases) {
    for (const char16_t* version : {u"R2000", u"R2018"}) {
      SCOPED_TRACE(std::string(c.what) + " in " + automation::ToUtf8(version));
      auto original = drawing::CreateDrawing();
      SetDocumentText(original.Get(), u"Name", c.text);
      ASSERT_EQ(qnxml::ExportDXF(Variant::Object(original.Get()),
                                 automation::FromUtf8(file.string()), version),
                0);
      const std::vector<std::string> pieces = XdataPieces(qntest::ReadFile(file), "Name");
      EXPECT_GE(pieces.size(), 2u);
      for (const std::string& piece : pieces) {
        std::u16string decoded;
        EXPECT_LE(piece.size(), 250u);
        if (version == std::u16string_view(u"R2018")) {
          EXPECT_TRUE(automation::FromUtf8Strict(piece, &decoded)) << piece;
        }
        EXPECT_FALSE(std::regex_search(piece, std::regex("\\\\U\\+[0-9A-F]{0,3}$"))) << piece;
      }
      EXPECT_EQ(DocumentTextAfterImport(file, u"Name"), c.text);
    }
  }
}

// The text of a file without the document's Linetypes member in its extended data, so that
// what a reader gets of the table comes from the LTYPE records alone.
std::string WithoutLinetypesMember(std::string text) {
  const std::size_t name = text.find("1000\nLinetypes\n");
  const std::size_t begin = text.rfind("1002\n{\n", name);
  const std::size_t end = text.find("1002\n}\n", name);
  EXPECT_NE(name, std::string::npos) << "the document's extended data holds no Linetypes";
  if (name == std::string::npos || begin == std::string::npos || end == std::string::npos) {
    return text;
  }
  return text.erase(begin, end + 7 - begin);
}

TEST(DxfRoundTripOfLinetypes, TheLtypeRecordsAloneGiveBackTheDocumentsTable) {
  const std::u16string table =
      u"ByBlock,;ByLayer,;Continuous,Solid line;CENTER,Center ____ _ ____,1.25,-0.25,0.25,-0.25;"
      u"FENCE,Fence\\, posts\\; 6 units,4,-1,0,-1;ZAUN,Zaun \u2013 Pf\u00e4hle,2.5,-0.5;"
      u"PLAIN,No dashes";
  qntest::TempFolder folder;
  auto original = drawing::CreateDrawing();
  SetDocumentText(original.Get(), u"Linetypes", table);
  for (const char16_t* version : {u"R12", u"R2000", u"R2018"}) {
    SCOPED_TRACE(automation::ToUtf8(version));
    const fs::path file = folder.Path() / "drawing.dxf";
    ASSERT_EQ(qnxml::ExportDXF(Variant::Object(original.Get()), automation::FromUtf8(file.string()),
                               version),
              0);
    qntest::WriteFile(file, WithoutLinetypesMember(qntest::ReadFile(file)));
    EXPECT_EQ(DocumentTextAfterImport(file, u"Linetypes"), table);
  }
}

}  // namespace
