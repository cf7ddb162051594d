// A drawing written as DXF R2018 and read back into a fresh drawing comes back whole: its dump
// equals the original's. R2000 holds as much; R12 less (see the mapping's documentation).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>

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

}  // namespace
