// A drawing saved, loaded into a fresh drawing and saved again comes back the same, except for
// what the file format does not carry; from the second save on, saves are a fixed point.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <regex>
#include <sstream>

#include "automation/call.h"
#include "automation/unicode.h"
#include "drawing/drawing.h"
#include "qnxml/load/load_driver.h"
#include "qnxml/save/save_driver.h"
#include "support/files.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using automation::Variant;
using qntest::ReadFile;

void Save(automation::IDispatch* drawing, const fs::path& file) {
  std::unique_ptr<xml::Document> held;
  ASSERT_EQ(qnxml::SaveXML(Variant::Object(drawing), automation::FromUtf8(file.string()), held), 0);
}

automation::ComPtr<automation::IDispatch> Load(const fs::path& file) {
  auto drawing = drawing::CreateDrawing();
  std::unique_ptr<xml::Document> held;
  EXPECT_EQ(
      qnxml::LoadXML(Variant::Object(drawing.Get()), automation::FromUtf8(file.string()), held), 0);
  return drawing;
}

// What the format does not carry back, removed from a dump: Variant members that hold a single
// value (the document's UserData), whose text the applier cannot tell from a list.
std::string WithoutUncarried(const std::string& dump) {
  return std::regex_replace(dump, std::regex(" UserData=[^ \\n]*"), " UserData=?");
}

// The sample with numbers that are not finite where the component takes them.
void BuildNotFiniteDrawing(automation::IDispatch* drawing) {
  drawing::BuildSampleDrawing(drawing);
  const Variant document = automation::GetProperty(drawing, u"ActiveDocument");
  const auto item = [&](const char16_t* collection, std::int32_t index) {
    const Variant items = automation::GetProperty(automation::ObjectOf(document), collection);
    return automation::CallMethod(automation::ObjectOf(items), u"Item", {Variant::Long(index)});
  };
  constexpr double kInf = std::numeric_limits<double>::infinity();
  automation::PutProperty(automation::ObjectOf(item(u"entities", 1)), u"Thickness",
                          Variant::Double(kInf));
  automation::PutProperty(automation::ObjectOf(item(u"entities", 2)), u"StartAngle",
                          Variant::Double(-kInf));
  automation::PutProperty(automation::ObjectOf(item(u"TextStyles", 1)), u"ObliqueAngle",
                          Variant::Double(std::numeric_limits<double>::quiet_NaN()));
}

struct DrawingKind {
  const char* name;
  std::function<void(automation::IDispatch*)> build;
};

class RoundTrip : public ::testing::TestWithParam<DrawingKind> {};

TEST_P(RoundTrip, ComesBackTheSameAndSavesAreAFixedPoint) {
  qntest::TempFolder folder;
  auto original = drawing::CreateDrawing();
  GetParam().build(original.Get());
  Save(original.Get(), folder.Path() / "0.xml");

  auto loaded = Load(folder.Path() / "0.xml");
  EXPECT_EQ(WithoutUncarried(drawing::DumpDrawing(loaded.Get())),
            WithoutUncarried(drawing::DumpDrawing(original.Get())));
  Save(loaded.Get(), folder.Path() / "1.xml");

  auto reloaded = Load(folder.Path() / "1.xml");
  Save(reloaded.Get(), folder.Path() / "2.xml");
  EXPECT_EQ(drawing::DumpDrawing(reloaded.Get()), drawing::DumpDrawing(loaded.Get()));
  EXPECT_EQ(ReadFile(folder.Path() / "2.xml"), ReadFile(folder.Path() / "1.xml"));
}

INSTANTIATE_TEST_SUITE_P(Drawings, RoundTrip,
                         ::testing::Values(DrawingKind{"sample", drawing::BuildSampleDrawing},
                                           DrawingKind{"empty", [](automation::IDispatch*) {}},
                                           DrawingKind{"not_finite", BuildNotFiniteDrawing},
                                           DrawingKind{"generated",
                                                       [](automation::IDispatch* d) {
                                                         drawing::GenerateDrawing(d, 500, 7);
                                                       }}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(RoundTripLosses, TheUncarriedKindsReallyDiffer) {
  // The list of losses above is exact: without it the dumps differ, and only there.
  qntest::TempFolder folder;
  auto original = drawing::CreateDrawing();
  drawing::BuildSampleDrawing(original.Get());
  Save(original.Get(), folder.Path() / "0.xml");
  auto loaded = Load(folder.Path() / "0.xml");
  const std::string before = drawing::DumpDrawing(original.Get());
  const std::string after = drawing::DumpDrawing(loaded.Get());
  EXPECT_NE(before, after);
  EXPECT_NE(before.find(" UserData=\"sample\""), std::string::npos);
  EXPECT_NE(after.find(" UserData=Empty"), std::string::npos);
  EXPECT_EQ(std::regex_replace(before, std::regex(" UserData=\"sample\""), " UserData=Empty"),
            after);
}

}  // namespace
