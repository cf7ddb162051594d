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
#include "automation/safearray.h"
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

// ASSERT leaves this helper but not the test that called it; a failed save is still recorded, and
// the test runs on to its next step.
void Save(automation::IDispatch* drawing, const fs::path& file) {
  std::unique_ptr<xml::Document> held;
  ASSERT_EQ(qnxml::SaveXML(Variant::Object(drawing), automation::FromUtf8(file.string()), held), 0);
}

// Uses EXPECT because it returns a value, which ASSERT does not allow. After a failed load the
// caller still gets a drawing, so the comparisons that follow can run.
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
  // The match ends at the first space or line break, so both UserData="sample" and UserData=Empty
  // become UserData=?. The member's name stays in the text, so a dump that lacks the member
  // altogether still differs.
  return std::regex_replace(dump, std::regex(" UserData=[^ \\n]*"), " UserData=?");
}

// The sample with numbers that are not finite where the component takes them.
void BuildNotFiniteDrawing(automation::IDispatch* drawing) {
  drawing::BuildSampleDrawing(drawing);
  const Variant document = automation::GetProperty(drawing, u"ActiveDocument");
  // Fetches one element by collection name and index. The Variant holding the collection lives
  // until Item has returned, which keeps the collection alive during the call.
  const auto item = [&](const char16_t* collection, std::int32_t index) {
    const Variant items = automation::GetProperty(automation::ObjectOf(document), collection);
    return automation::CallMethod(automation::ObjectOf(items), u"Item", {Variant::Long(index)});
  };
  // The three puts below cover plus infinity, minus infinity and NaN. NaN is not equal to itself,
  // but the round trip compares dumps as text, so it can be checked like any other number.
  constexpr double kInf = std::numeric_limits<double>::infinity();
  automation::PutProperty(automation::ObjectOf(item(u"entities", 1)), u"Thickness",
                          Variant::Double(kInf));
  automation::PutProperty(automation::ObjectOf(item(u"entities", 2)), u"StartAngle",
                          Variant::Double(-kInf));
  automation::PutProperty(automation::ObjectOf(item(u"TextStyles", 1)), u"ObliqueAngle",
                          Variant::Double(std::numeric_limits<double>::quiet_NaN()));
}

// Each kind beside the first sixteen, and a viewport viewed from aside, built by a host through
// late binding: once with its members set (in the model, a block and a layout), once as
// created, with its lists empty.
void BuildDraftingKinds(automation::IDispatch* drawing) {
  using automation::ObjectOf;
  const Variant document = automation::GetProperty(drawing, u"ActiveDocument");
  const auto collection = [&](const char16_t* name) {
    return automation::GetProperty(ObjectOf(document), name);
  };
  // Turns plain numbers into an array of Doubles, the form in which a late-bound caller passes
  // points and lists.
  const auto list = [](std::initializer_list<double> values) {
    std::vector<Variant> items;
    for (const double v : values)
      items.push_back(Variant::Double(v));
    return automation::MakeVariantArray(std::move(items));
  };
  // The text style and the dimension style are added before the entities below that refer to them
  // by the names Mono and Big.
  automation::CallMethod(ObjectOf(collection(u"TextStyles")), u"Add", {Variant::String(u"Mono")});
  automation::CallMethod(ObjectOf(collection(u"DimStyles")), u"Add", {Variant::String(u"Big")});
  const Variant block = automation::CallMethod(ObjectOf(collection(u"Blocks")), u"Add",
                                               {Variant::String(u"B"), list({0, 0})});
  const Variant layout =
      automation::CallMethod(ObjectOf(collection(u"LayOuts")), u"Add", {Variant::String(u"L")});
  // The block takes entities itself through AddItem, while the layout is reached through its own
  // entities collection.
  const Variant containers[] = {collection(u"entities"), block,
                                automation::GetProperty(ObjectOf(layout), u"entities")};
  struct Member {
    const char16_t* name;
    Variant value;
  };
  // Pairs the code given to CreateInstance with the members to put, in this order. The lists have
  // to fit together: code 19 has 9 coordinates for 3 control points, 3 weights, and 6 knots, which
  // is 3 points plus degree 2 plus 1. Code 2 has 3 vertices and 3 bulges. Corner1 is given two
  // numbers where the other corners get three.
  const std::vector<std::pair<std::int32_t, std::vector<Member>>> kinds = {
      {18,
       {{u"InsertionPoint", list({1, 2, 0})},
        {u"TextString", Variant::String(u"{\\C1;red}\\Pnext \\S1/2;")},
        {u"Height", Variant::Double(3.5)},
        {u"Width", Variant::Double(40)},
        {u"AttachmentPoint", Variant::Long(5)},
        {u"LineSpacingFactor", Variant::Double(1.5)},
        {u"Rotation", Variant::Double(30)},
        {u"TextStyleName", Variant::String(u"Mono")}}},
      {19,
       {{u"Flags", Variant::Integer(12)},
        {u"Degree", Variant::Integer(2)},
        {u"ControlPoints", list({0, 0, 0, 1, 0, 0, 1, 1, 0})},
        {u"Knots", list({0, 0, 0, 1, 1, 1})},
        {u"Weights", list({1, 0.5, 1})},
        {u"FitPoints", list({0, 0, 0, 1, 1, 0})},
        {u"StartTangent", list({0.6, 0.8, 0})},
        {u"EndTangent", list({1, -1, 0.5})}}},
      {20,
       {{u"Corner1", list({1, 1})},
        {u"Corner4", list({5, 6, 7})},
        {u"Thickness", Variant::Double(2)}}},
      {21, {{u"Corner2", list({3, 1, 0})}, {u"Corner3", list({0, 4, 0})}}},
      {22,
       {{u"Vertices", list({0, 0, 0, 5, 5, 0})},
        {u"ArrowHead", Variant::Boolean(false)},
        {u"PathType", Variant::Integer(1)},
        {u"DimStyleName", Variant::String(u"Big")}}},
      {23, {{u"BasePoint", list({1, 1, 0})}, {u"Direction", list({0.6, 0.8, 0})}}},
      {24, {{u"BasePoint", list({2, 3, 4})}, {u"Direction", list({-1, 0, 0})}}},
      {2,
       {{u"vertexlist", list({0, 0, 0, 10, 0, 0, 10, 10, 0})},
        {u"Bulges", list({1, -0.25, 0})},
        {u"Closed", Variant::Boolean(true)}}},
      {16, {{u"ViewDirection", list({1, -1, 1})}, {u"TwistAngle", Variant::Double(15)}}},
  };
  // Nine codes, two entities for each and three containers make 54 entities. CreateInstance runs
  // inside the loops, so the containers share member values but no entity.
  for (const Variant& container : containers) {
    for (const auto& [code, members] : kinds) {
      const Variant entity =
          automation::CallMethod(drawing, u"CreateInstance", {Variant::Long(code)});
      for (const Member& member : members)
        automation::PutProperty(ObjectOf(entity), member.name, member.value);
      automation::CallMethod(ObjectOf(container), u"AddItem", {entity});
      // The second entity of the pair gets no members at all, so what a new entity holds by
      // default has to survive the round trip too.
      const Variant plain =
          automation::CallMethod(drawing, u"CreateInstance", {Variant::Long(code)});
      automation::CallMethod(ObjectOf(container), u"AddItem", {plain});
    }
  }
}

// Linetypes whose names and descriptions hold the table's separators, markup and more than
// ASCII, with the document's linetype scale.
void BuildLinetypes(automation::IDispatch* drawing) {
  const Variant document = automation::GetProperty(drawing, u"ActiveDocument");
  automation::PutProperty(
      automation::ObjectOf(document), u"Linetypes",
      Variant::String(u"Continuous,Durchgehend;R\\,S\\;T\\\\,<a & \"b\">,1.5,-0.25,0,-0.25;"
                      u"Zäun ✓,,1E-05,-1E+15"));
  automation::PutProperty(automation::ObjectOf(document), u"LinetypeScale", Variant::Double(0.1));
}

// The name becomes the end of the test's name, so it must be unique and made of letters, digits
// and underscores. The function fills a drawing that already exists.
struct DrawingKind {
  const char* name;
  std::function<void(automation::IDispatch*)> build;
};

class RoundTrip : public ::testing::TestWithParam<DrawingKind> {};

// Three files are written: 0.xml from the original, 1.xml from the drawing loaded from it, and
// 2.xml from the drawing loaded from 1.xml. What the format loses is lost between the original and
// the first load, so the comparisons after that allow no difference.
TEST_P(RoundTrip, ComesBackTheSameAndSavesAreAFixedPoint) {
  qntest::TempFolder folder;
  auto original = drawing::CreateDrawing();
  GetParam().build(original.Get());
  Save(original.Get(), folder.Path() / "0.xml");

  auto loaded = Load(folder.Path() / "0.xml");
  // Both dumps go through the same mask, so UserData is the one member whose value may differ.
  EXPECT_EQ(WithoutUncarried(drawing::DumpDrawing(loaded.Get())),
            WithoutUncarried(drawing::DumpDrawing(original.Get())));
  Save(loaded.Get(), folder.Path() / "1.xml");

  auto reloaded = Load(folder.Path() / "1.xml");
  Save(reloaded.Get(), folder.Path() / "2.xml");
  // Compared without the mask: by now UserData has already taken the form that loading gives it,
  // and a further round must not change it again.
  EXPECT_EQ(drawing::DumpDrawing(reloaded.Get()), drawing::DumpDrawing(loaded.Get()));
  EXPECT_EQ(ReadFile(folder.Path() / "2.xml"), ReadFile(folder.Path() / "1.xml"));
}

INSTANTIATE_TEST_SUITE_P(Drawings, RoundTrip,
                         ::testing::Values(DrawingKind{"sample", drawing::BuildSampleDrawing},
                                           DrawingKind{"empty", [](automation::IDispatch*) {}},
                                           DrawingKind{"drafting_kinds", BuildDraftingKinds},
                                           DrawingKind{"not_finite", BuildNotFiniteDrawing},
                                           DrawingKind{"linetypes", BuildLinetypes},
                                           DrawingKind{"generated",
                                                       [](automation::IDispatch* d) {
                                                         // Asks for 500 entities, with the same arguments on
                                                         // each run, so a failure can be repeated.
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
  // Fails once the format begins to carry UserData, a sign that the mask used by the round trip is
  // no longer needed.
  EXPECT_NE(before, after);
  // These two searches pin the loss down: the sample's text "sample" comes back as Empty.
  EXPECT_NE(before.find(" UserData=\"sample\""), std::string::npos);
  EXPECT_NE(after.find(" UserData=Empty"), std::string::npos);
  // Replaces just this one value in the first dump and demands equality for the rest, so a second
  // kind of loss cannot hide behind the first. WithoutUncarried is broader, as it masks whatever
  // value UserData has.
  EXPECT_EQ(std::regex_replace(before, std::regex(" UserData=\"sample\""), " UserData=Empty"),
            after);
}

}  // namespace
