// Files ezdxf writes, in every version, code page and form, come in as ezdxf reads them: the
// entities by type in the model space and each layout, the layer and block tables, the texts;
// what the drawing has no kind for is counted as not restored, never dropped silently. The
// members that shape leaders, splines and views go out again as they came in.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "automation/call.h"
#include "automation/conversions.h"
#include "automation/safearray.h"
#include "automation/unicode.h"
#include "drawing/drawing.h"
#include "qnxml/dxf/dxf_exporter.h"
#include "qnxml/dxf/dxf_importer.h"
#include "support/message_boxes.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using automation::Variant;
using nlohmann::json;

// An absolute path, so the shell does not search PATH and a different python3 found there first is
// not the one that runs.
constexpr const char* kPython = "/usr/bin/python3";

// Runs the command in a shell and returns its whole standard output. The exit status from pclose
// is dropped, and a pipe that cannot be opened gives an empty text, so callers judge success by
// the text alone.
std::string Output(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  // One read takes at most 4095 characters, or up to the end of a line, so a longer line arrives
  // in pieces that are joined again here.
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
    output += buffer;
  ::pclose(pipe);
  return output;
}

// The single quotes keep paths with spaces in one piece, so the argument must hold no single quote
// itself. With 2>&1 a Python traceback lands in the returned text and can be shown in a failure.
// For "read" it also means that neither stream may carry anything besides the JSON.
std::string Fixtures(const std::string& command, const std::string& argument) {
  return Output(std::string(kPython) + " '" + QNXML_EZDXF_FIXTURES + "' " + command + " '" +
                argument + "' 2>&1");
}

// The drawing's kind for each DXF type ezdxf counts (a polyface as POLYFACE, a grid of inserts
// as its inserts); a type not here must be counted as not restored.
const std::map<std::string, std::string> kKindOfType = {
    {"LINE", "qnLine"},
    {"CIRCLE", "qnCircle"},
    {"ARC", "qnArc"},
    {"POINT", "qnPoint"},
    {"3DFACE", "qn3DFace"},
    {"TEXT", "qnText"},
    {"ATTDEF", "qnAttrib"},
    {"INSERT", "qnInsert"},
    {"POLYLINE", "qnPolyline"},
    {"POLYFACE", "qnPolyface"},
    {"LWPOLYLINE", "qnPolyline"},
    {"ELLIPSE", "qnEllipse"},
    {"HATCH", "qnPolyhatch"},
    {"DIMENSION", "qnDimension"},
    {"IMAGE", "qnImage"},
    {"VIEWPORT", "qnViewport"},
    {"MTEXT", "qnMText"},
    {"SPLINE", "qnSpline"},
    {"SOLID", "qnSolid"},
    {"TRACE", "qnTrace"},
    {"LEADER", "qnLeader"},
    {"XLINE", "qnXline"},
    {"RAY", "qnRay"},
};

// Members are looked up by name at run time, so a misspelt one shows up when the test runs, not
// when it is compiled.
Variant Get(const Variant& object, const char16_t* member) {
  return automation::GetProperty(automation::ObjectOf(object), member);
}

// Indexes count from 0, so the loops here run from 0 to Count - 1.
Variant Item(const Variant& collection, std::int32_t index) {
  return automation::CallMethod(automation::ObjectOf(collection), u"Item", {Variant::Long(index)});
}

std::int32_t Count(const Variant& collection) {
  return automation::LongFromVariant(Get(collection, u"Count"));
}

// The value is converted to a string first, so one of another type can be compared as text too.
std::string Text(const Variant& value) {
  return automation::ToUtf8(automation::ChangeType(value, automation::VT_BSTR).AsString());
}

// The name the object itself reports at run time; kKindOfType holds these names on its right side.
std::string KindOf(const Variant& object) {
  return automation::ToUtf8(automation::TypeName(object));
}

// Kinds counted in an entity collection.
std::map<std::string, int> KindsIn(const Variant& entities) {
  // A kind that does not occur gets no entry at all, so the other side of a comparison must not
  // list it with a count of 0.
  std::map<std::string, int> kinds;
  for (std::int32_t i = 0, n = Count(entities); i < n; ++i)
    ++kinds[KindOf(Item(entities, i))];
  return kinds;
}

// What ezdxf counts, as the drawing's kinds; the types it has none for, with their counts.
std::map<std::string, int> ExpectedKinds(const json& counts, std::map<std::string, int>& unmapped) {
  // Types that share a kind are added up: 2 LWPOLYLINE and 1 POLYLINE give qnPolyline 3. unmapped
  // is added to and never cleared here, so one map can gather the model space and all the layouts
  // over several calls.
  std::map<std::string, int> kinds;
  for (const auto& [type, count] : counts.items()) {
    const auto kind = kKindOfType.find(type);
    if (kind == kKindOfType.end()) {
      unmapped[type] += count.get<int>();
    } else {
      kinds[kind->second] += count.get<int>();
    }
  }
  return kinds;
}

// One run of the script writes the files for all parameters, and each test then reads its own. The
// shared state is set before the first test and not changed until the last is done.
class DxfImportOracle : public ::testing::TestWithParam<std::string> {
 protected:
  static void SetUpTestSuite() {
    // The reply must be exactly "1\n". A missing interpreter, a failed import or even a warning on
    // the error stream gives other text, and folder_ then stays null, which makes each test skip.
    if (Output(std::string(kPython) + " -c 'import ezdxf; print(1)' 2>&1") != "1\n") return;
    folder_ = new qntest::TempFolder;
    // The script writes all the files at once. What it prints is kept rather than checked here,
    // and a test whose file is missing shows it.
    written_ = new std::string(Fixtures("write", folder_->Path().string()));
  }
  static void TearDownTestSuite() {
    // Both pointers may still be null when ezdxf was not found; deleting null does nothing.
    delete folder_;
    folder_ = nullptr;
    delete written_;
    written_ = nullptr;
  }
  // Null means that ezdxf did not answer and no file was written.
  static qntest::TempFolder* folder_;
  static std::string* written_;  // what the fixtures' script said: their names, or why not
};

qntest::TempFolder* DxfImportOracle::folder_ = nullptr;
std::string* DxfImportOracle::written_ = nullptr;

// The file is imported twice: from its bytes, which gives the counts of what was not restored, and
// by path into a live drawing, whose members are then compared with what ezdxf reads.
TEST_P(DxfImportOracle, ComesInAsEzdxfReadsIt) {
  if (folder_ == nullptr)
    GTEST_SKIP() << "python3-ezdxf is not installed (scripts/test installs it)";
  const fs::path file = folder_->Path() / (GetParam() + ".dxf");
  // Without the file nothing below can work, so the test ends here and prints the script's output
  // as the reason.
  ASSERT_TRUE(fs::exists(file)) << *written_;
  // A reply that is not JSON makes parse throw, which fails the test at this point.
  const json expected = json::parse(Fixtures("read", file.string()));

  std::ifstream in(file, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as the declaration
  // of a function.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const qnxml::dxf::ImportedDocument imported = qnxml::dxf::DrawingDocumentFromDxf(bytes);
  ASSERT_TRUE(imported.document) << automation::ToUtf8(imported.error);
  EXPECT_TRUE(imported.damage.empty()) << automation::ToUtf8(imported.damage);

  auto drawing = drawing::CreateDrawing();
  // Set up ahead of the import, because the test asks afterwards which boxes the import showed; a
  // sound file must show none.
  qntest::MessageBoxes boxes;
  ASSERT_EQ(qnxml::dxf::ImportDxfFile(Variant::Object(drawing.Get()),
                                      automation::FromUtf8(file.string())),
            0);
  EXPECT_TRUE(boxes.Texts().empty());
  const Variant document = automation::GetProperty(drawing.Get(), u"ActiveDocument");

  std::map<std::string, int> unmapped;
  // ExpectedKinds also puts the model space's types without a kind into unmapped, so the check of
  // the dropped types further down depends on this call.
  EXPECT_EQ(KindsIn(Get(document, u"entities")), ExpectedKinds(expected["model"], unmapped));
  const Variant layouts = Get(document, u"LayOuts");
  // Keyed by layout name, so the order of the layouts is not compared, but a missing, extra or
  // renamed one is a difference.
  std::map<std::string, std::map<std::string, int>> ours, theirs;
  for (std::int32_t i = 0, n = Count(layouts); i < n; ++i) {
    const Variant layout = Item(layouts, i);
    ours[Text(Get(layout, u"Name"))] = KindsIn(Get(layout, u"entities"));
  }
  for (const auto& [name, counts] : expected["layouts"].items())
    theirs[name] = ExpectedKinds(counts, unmapped);
  EXPECT_EQ(ours, theirs);
  for (const auto& [type, count] : unmapped) {
    // ezdxf's counts here cover the model space and the layouts, so the importer must report at
    // least as many: with 2 of a type expected, 2 or 5 pass and 1 fails. The ASSERT comes first
    // because the iterator is dereferenced after it.
    const auto counted = imported.not_restored.find(type);
    ASSERT_NE(counted, imported.not_restored.end()) << type << " dropped silently";
    EXPECT_GE(counted->second, static_cast<std::uint64_t>(count)) << type;
  }

  const Variant layers = Get(document, u"Layers");
  // The table's layers, then those that entities name and the table lacks.
  const auto table_layers = static_cast<std::int32_t>(expected["layers"].size());
  // With 3 layers in the table and 2 implicit ones the count must be 5, and index 3 is then
  // compared with implicit layer 0. A wrong count ends the test before an index can run past
  // either list.
  ASSERT_EQ(Count(layers),
            table_layers + static_cast<std::int32_t>(expected["implicit_layers"].size()));
  for (std::int32_t i = table_layers; i < Count(layers); ++i) {
    EXPECT_EQ(Text(Get(Item(layers, i), u"LayerName")),
              expected["implicit_layers"][i - table_layers].get<std::string>());
  }
  for (std::int32_t i = 0; i < table_layers; ++i) {
    const json& layer = expected["layers"][i];
    const Variant ours_layer = Item(layers, i);
    SCOPED_TRACE(layer["name"].get<std::string>());
    EXPECT_EQ(Text(Get(ours_layer, u"LayerName")), layer["name"].get<std::string>());
    // The colour as text takes one of two forms: the index alone, such as "7", when ezdxf reports
    // no rgb, or the three parts, such as "255,128,0", when it does.
    const std::string color = Text(Get(Get(ours_layer, u"Color"), u"stringvalue"));
    if (layer["rgb"].is_null()) {
      EXPECT_EQ(color, std::to_string(layer["color"].get<int>()));
    } else {
      EXPECT_EQ(color, std::to_string(layer["rgb"][0].get<int>()) + "," +
                           std::to_string(layer["rgb"][1].get<int>()) + "," +
                           std::to_string(layer["rgb"][2].get<int>()));
    }
    // Automation's true is -1, not 1, so the flags are compared with 0 to get a plain bool.
    EXPECT_EQ(Get(ours_layer, u"Visible").AsBool() != 0, layer["on"].get<bool>());
    EXPECT_EQ(Get(ours_layer, u"Frozen").AsBool() != 0, layer["frozen"].get<bool>());
    EXPECT_EQ(Get(ours_layer, u"Locked").AsBool() != 0, layer["locked"].get<bool>());
  }

  // The linetypes with their dash patterns, past the three every document holds.
  std::map<std::string, std::vector<double>> our_linetypes, their_linetypes;
  // The property is one text: rows parted by semicolons, fields by commas. The semicolon added
  // here, and the comma added to each row below, end the last piece, so the loops need no special
  // case for it.
  std::string rows = Text(Get(document, u"Linetypes")) + ";";
  for (std::size_t start = 0, end; (end = rows.find(';', start)) != std::string::npos;
       start = end + 1) {
    std::vector<std::string> fields;
    std::string row = rows.substr(start, end - start) + ",";
    for (std::size_t at = 0, comma; (comma = row.find(',', at)) != std::string::npos;
         at = comma + 1)
      fields.push_back(row.substr(at, comma - at));
    // An empty row splits into a single empty field and is skipped by the size check. The three
    // names are left out because the expected list does not hold them.
    if (fields.size() < 2 || fields[0] == "ByBlock" || fields[0] == "ByLayer" ||
        fields[0] == "Continuous") {
      continue;
    }
    // The entry is made even when no dashes follow, so a linetype without a pattern compares as an
    // empty list. The numbers start at field 2: "A,b,0.5,-0.25" gives A the pattern 0.5, -0.25.
    std::vector<double>& pattern = our_linetypes[fields[0]];
    for (std::size_t i = 2; i < fields.size(); ++i)
      pattern.push_back(std::stod(fields[i]));
  }
  for (const auto& [name, pattern] : expected["linetypes"].items())
    their_linetypes[name] = pattern.get<std::vector<double>>();
  // The doubles are compared exactly, without a tolerance, so the text of the property must keep
  // their full value.
  EXPECT_EQ(our_linetypes, their_linetypes);

  // Every document holds the two blocks of its dimensions.
  std::set<std::string> our_blocks, their_blocks = {"QNDIM_DEFAULT", "QNDIM_NONE"};
  const Variant blocks = Get(document, u"Blocks");
  // Names are collected in a set, so neither the order of the blocks nor a repeated name makes a
  // difference.
  for (std::int32_t i = 0, n = Count(blocks); i < n; ++i)
    our_blocks.insert(Text(Get(Item(blocks, i), u"Name")));
  for (const json& name : expected["blocks"])
    their_blocks.insert(name.get<std::string>());
  EXPECT_EQ(our_blocks, their_blocks);

  // The texts of TEXT entities, then the attribute values of the inserts, in file order.
  std::vector<std::string> texts;
  const Variant entities = Get(document, u"entities");
  for (std::int32_t i = 0, n = Count(entities); i < n; ++i) {
    const Variant entity = Item(entities, i);
    if (KindOf(entity) == "qnText") texts.push_back(Text(Get(entity, u"TextString")));
  }
  for (std::int32_t i = 0, n = Count(entities); i < n; ++i) {
    const Variant entity = Item(entities, i);
    if (KindOf(entity) != "qnInsert") continue;
    const std::int32_t attributes = automation::LongFromVariant(
        automation::CallMethod(automation::ObjectOf(entity), u"GetNumOfAttributes", {}));
    for (std::int32_t a = 0; a < attributes; ++a) {
      // Values are asked for by tag, not by index, so the tag at each index is fetched first.
      const Variant tag = automation::CallMethod(automation::ObjectOf(entity), u"GetAttribTagItem",
                                                 {Variant::Long(a)});
      texts.push_back(
          Text(automation::CallMethod(automation::ObjectOf(entity), u"GetAttribValue", {tag})));
    }
  }
  std::vector<std::string> mtexts, their_mtexts;
  for (std::int32_t i = 0, n = Count(entities); i < n; ++i) {
    const Variant entity = Item(entities, i);
    if (KindOf(entity) == "qnMText") mtexts.push_back(Text(Get(entity, u"TextString")));
  }
  for (const json& text : expected["mtexts"])
    their_mtexts.push_back(text.get<std::string>());
  EXPECT_EQ(mtexts, their_mtexts);
  std::vector<std::string> their_texts;
  for (const json& text : expected["texts"])
    their_texts.push_back(text.get<std::string>());
  // Lists, not sets: the order and the number of equal texts count as well.
  EXPECT_EQ(texts, their_texts);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DxfImportOracle,
                         ::testing::Values("all-R12", "all-R2000", "all-R2004", "all-R2007",
                                           "all-R2010", "all-R2013", "all-R2018", "binary-R12",
                                           "binary-R2018", "ANSI_1252-R12", "ANSI_1250-R2000",
                                           "ANSI_1251-R12", "ANSI_1253-R2000", "ANSI_932-R12",
                                           "ANSI_932-R2000", "ANSI_936-R2000", "ANSI_949-R12",
                                           "ANSI_950-R2000", "unicode-R2018"),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                           // GoogleTest allows letters, digits and underscores in a test's name,
                           // so "all-R12" becomes "all_R12". The parameter itself keeps its
                           // hyphen, as it is the file's name without ".dxf".
                           std::string name = param.param;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

// A leader's path type, a spline's end tangents and a viewport's view direction come in from a
// file ezdxf writes as ezdxf reads them, and an export of that drawing reads back in ezdxf the
// same, in each version that holds them.
std::string Curves(const std::string& command, const std::string& file) {
  // Works as Fixtures does, with another script: both streams come back as one text.
  return Output(std::string(kPython) + " '" + QNXML_EZDXF_CURVES + "' " + command + " '" + file +
                "' 2>&1");
}

// Gives the coordinates as a JSON list, or an empty list when the member holds no array, so an
// absent point shows up as a difference instead of a crash.
json PointMember(const Variant& object, const char16_t* member) {
  json point = json::array();
  const Variant list = Get(object, member);
  const automation::SafeArray* array = list.AsArray();
  if (array == nullptr) return point;
  // The dimension is counted from 1, and its bounds are asked for rather than taken to be 0 to 2.
  for (std::int32_t i = array->LBound(1); i <= array->UBound(1); ++i)
    point.push_back(automation::DoubleFromVariant(array->Get({i})));
  return point;
}

// What the drawing holds, in the form the script prints for ezdxf: a tangent of 0,0,0 is one
// not given.
json MembersOf(automation::IDispatch* drawing) {
  // All three lists exist from the start, so a drawing without, say, leaders gives an empty list
  // and not a missing key. Pairs that begin with a string make nlohmann's json build an object
  // here.
  json members{{"leaders", json::array()}, {"splines", json::array()}, {"views", json::array()}};
  const Variant document = automation::GetProperty(drawing, u"ActiveDocument");
  const Variant entities = Get(document, u"entities");
  const auto tangent = [](const Variant& spline, const char16_t* member) {
    const json point = PointMember(spline, member);
    // An empty json value is null, so a free tangent becomes null and a given one stays a list of
    // three numbers.
    return point == json::array({0.0, 0.0, 0.0}) ? json() : point;
  };
  for (std::int32_t i = 0, n = Count(entities); i < n; ++i) {
    const Variant entity = Item(entities, i);
    if (KindOf(entity) == "qnLeader") {
      members["leaders"].push_back(automation::LongFromVariant(Get(entity, u"PathType")));
    } else if (KindOf(entity) == "qnSpline") {
      members["splines"].push_back(
          {{"start", tangent(entity, u"StartTangent")}, {"end", tangent(entity, u"EndTangent")}});
    }
  }
  // Viewports are gathered from the layouts' entities, whereas leaders and splines come from the
  // model space. The order is that of the layouts, then of the entities in each.
  const Variant layouts = Get(document, u"LayOuts");
  for (std::int32_t i = 0, n = Count(layouts); i < n; ++i) {
    const Variant sheet = Get(Item(layouts, i), u"entities");
    for (std::int32_t j = 0, m = Count(sheet); j < m; ++j) {
      const Variant entity = Item(sheet, j);
      if (KindOf(entity) == "qnViewport")
        members["views"].push_back(PointMember(entity, u"ViewDirection"));
    }
  }
  return members;
}

TEST(DxfCurveMembers, ComeInAsEzdxfReadsThemAndGoOutSo) {
  if (Output(std::string(kPython) + " -c 'import ezdxf; print(1)' 2>&1") != "1\n")
    GTEST_SKIP() << "python3-ezdxf is not installed (scripts/test installs it)";
  qntest::TempFolder folder;
  const std::string written = (folder.Path() / "ezdxf.dxf").string();
  // A successful write prints nothing; since the error stream is merged in, whatever went wrong
  // appears as the difference from "".
  ASSERT_EQ(Curves("write", written), "");
  const std::string read = Curves("read", written);
  // With false as the last argument parse does not throw but returns a discarded value, so the
  // next check can print the script's raw output.
  const json expected = json::parse(read, nullptr, false);
  ASSERT_FALSE(expected.is_discarded()) << read;
  // The fixture tells the cases apart: both path types, given and free tangents, a side view.
  ASSERT_EQ(expected["leaders"], json::array({1, 0}));
  ASSERT_EQ(expected["views"], json::parse("[[1.0, -1.0, 1.0]]"));

  auto drawing = drawing::CreateDrawing();
  qntest::MessageBoxes boxes;
  ASSERT_EQ(
      qnxml::dxf::ImportDxfFile(Variant::Object(drawing.Get()), automation::FromUtf8(written)), 0);
  EXPECT_TRUE(boxes.Texts().empty());
  // A difference here does not end the test, so the exports below are still tried.
  EXPECT_EQ(MembersOf(drawing.Get()), expected);

  // The version serves both as the file's name and as the export's argument, so the second export
  // does not overwrite the first. Both start from the same imported drawing.
  for (const std::string version : {"R2000", "R2018"}) {
    SCOPED_TRACE(version);
    const std::string exported = (folder.Path() / (version + ".dxf")).string();
    ASSERT_EQ(qnxml::ExportDXF(Variant::Object(drawing.Get()), automation::FromUtf8(exported),
                               automation::FromUtf8(version)),
              0);
    const std::string back = Curves("read", exported);
    // Output that is not JSON gives a discarded value, which equals no document; the comparison
    // then fails and shows the text.
    EXPECT_EQ(json::parse(back, nullptr, false), expected) << back;
  }
}

}  // namespace
