// A leader's path type, a spline's end tangents and a viewport's view direction come in from a
// file ezdxf writes as ezdxf reads them, and an export of that drawing reads back in ezdxf the
// same, in each version that holds them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "automation/call.h"
#include "automation/conversions.h"
#include "automation/safearray.h"
#include "automation/unicode.h"
#include "drawing/drawing.h"
#include "qnxml/dxf/dxf_exporter.h"
#include "qnxml/dxf/dxf_importer.h"
#include "support/child_process.h"
#include "support/message_boxes.h"
#include "support/temp_folder.h"

namespace {

using automation::Variant;
using nlohmann::json;

// The check for ezdxf and the script runs share this interpreter, so a positive check holds for
// the Python that does the work.
constexpr const char* kPython = "/usr/bin/python3";

// Error output is joined to the normal output, so a Python traceback lands in the returned text,
// where the assertions show it. The quotes keep a path with spaces in one piece.
std::string Curves(const std::string& command, const std::string& file) {
  return qntest::ShellOutput(std::string(kPython) + " '" + QNXML_EZDXF_CURVES + "' " + command +
                             " '" + file + "' 2>&1");
}

bool HasEzdxf() {
  // The output must be exactly "1" and a line end; an import error or a missing interpreter puts
  // other text there, and the answer is false.
  return qntest::ShellOutput(std::string(kPython) + " -c 'import ezdxf; print(1)' 2>&1") == "1\n";
}

Variant Get(const Variant& object, const char16_t* member) {
  return automation::GetProperty(automation::ObjectOf(object), member);
}

Variant Item(const Variant& collection, std::int32_t index) {
  return automation::CallMethod(automation::ObjectOf(collection), u"Item", {Variant::Long(index)});
}

std::int32_t Count(const Variant& collection) {
  return automation::LongFromVariant(Get(collection, u"Count"));
}

std::string KindOf(const Variant& object) {
  return automation::ToUtf8(automation::TypeName(object));
}

json PointMember(const Variant& object, const char16_t* member) {
  json point = json::array();
  const Variant list = Get(object, member);
  const automation::SafeArray* array = list.AsArray();
  // A member that holds no array becomes an empty JSON list, which then shows up as a difference
  // instead of a crash.
  if (array == nullptr) return point;
  for (std::int32_t i = array->LBound(1); i <= array->UBound(1); ++i)
    point.push_back(automation::DoubleFromVariant(array->Get({i})));
  return point;
}

// What the drawing holds, in the form the script prints for ezdxf: a tangent of 0,0,0 is one
// not given.
json MembersOf(automation::IDispatch* drawing) {
  // All three keys exist from the start, so a drawing without leaders, say, gives an empty list
  // and not a missing key.
  json members{{"leaders", json::array()}, {"splines", json::array()}, {"views", json::array()}};
  const Variant document = automation::GetProperty(drawing, u"ActiveDocument");
  const Variant entities = Get(document, u"entities");
  const auto tangent = [](const Variant& spline, const char16_t* member) {
    const json point = PointMember(spline, member);
    // Zero tangents become JSON null, which keeps a free end apart from one with a direction.
    return point == json::array({0.0, 0.0, 0.0}) ? json() : point;
  };
  // Results are added in collection order, and the comparison depends on it: the same leaders in
  // another order would fail.
  for (std::int32_t i = 0, n = Count(entities); i < n; ++i) {
    const Variant entity = Item(entities, i);
    if (KindOf(entity) == "qnLeader") {
      members["leaders"].push_back(automation::LongFromVariant(Get(entity, u"PathType")));
    } else if (KindOf(entity) == "qnSpline") {
      members["splines"].push_back(
          {{"start", tangent(entity, u"StartTangent")}, {"end", tangent(entity, u"EndTangent")}});
    }
  }
  // Viewports are looked for in the layouts' entities, while leaders and splines come from the
  // document's own.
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
  if (!HasEzdxf()) GTEST_SKIP() << "python3-ezdxf is not installed (scripts/test installs it)";
  qntest::TempFolder folder;
  const std::string written = (folder.Path() / "ezdxf.dxf").string();
  // The script prints nothing when it succeeds, so any output here is an error message.
  ASSERT_EQ(Curves("write", written), "");
  const std::string read = Curves("read", written);
  // The false argument makes parse return a discarded value instead of throwing, so the next line
  // can show the raw output.
  const json expected = json::parse(read, nullptr, false);
  ASSERT_FALSE(expected.is_discarded()) << read;
  // The fixture tells the cases apart: both path types, given and free tangents, a side view.
  ASSERT_EQ(expected["leaders"], json::array({1, 0}));
  ASSERT_EQ(expected["views"], json::parse("[[1.0, -1.0, 1.0]]"));

  auto drawing = drawing::CreateDrawing();
  // Set up before the import, so that an import which returns 0 but shows a message still fails.
  qntest::MessageBoxes boxes;
  ASSERT_EQ(
      qnxml::dxf::ImportDxfFile(Variant::Object(drawing.Get()), automation::FromUtf8(written)), 0);
  EXPECT_TRUE(boxes.Texts().empty());
  EXPECT_EQ(MembersOf(drawing.Get()), expected);

  // Both exports come from the one imported drawing and are compared with the first reading, so a
  // loss on the way in or out shows up.
  for (const std::string version : {"R2000", "R2018"}) {
    SCOPED_TRACE(version);
    const std::string exported = (folder.Path() / (version + ".dxf")).string();
    ASSERT_EQ(qnxml::ExportDXF(Variant::Object(drawing.Get()), automation::FromUtf8(exported),
                               automation::FromUtf8(version)),
              0);
    const std::string back = Curves("read", exported);
    EXPECT_EQ(json::parse(back, nullptr, false), expected) << back;
  }
}

}  // namespace
