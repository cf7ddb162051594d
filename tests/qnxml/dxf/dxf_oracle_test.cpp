// Independent readers judge the DXF files: ezdxf audits each one and counts what it holds,
// LibreCAD opens it and draws it. Every file: the sample and generated drawings, in every
// version.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "automation/call.h"
#include "automation/conversions.h"
#include "automation/unicode.h"
#include "drawing/drawing.h"
#include "qnxml/dxf/dxf_exporter.h"
#include "qnxml/dxf/dxf_mapping.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using automation::Variant;

constexpr const char* kPython = "/usr/bin/python3";

// Reads all the command prints, errors included, and drops the exit status, so callers judge by
// the text alone. If the pipe cannot be opened the result is empty, which none of the checks takes
// for success. Lines longer than the buffer arrive in pieces and are joined again.
std::string Output(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
    output += buffer;
  ::pclose(pipe);
  return output;
}

// The output must begin with the printed word. An import error prints something else first, and
// the tests then skip.
bool HaveEzdxf() {
  return Output(std::string(kPython) + " -c 'import ezdxf; print(\"yes\")'").find("yes") == 0;
}

// The trailing newlines go first, or the last line would be the empty text after them: "a\nb\n"
// gives "b". Empty output gives an empty line, which is no verdict and fails the audit.
std::string LastLine(const std::string& text) {
  std::string trimmed = text;
  while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == ' '))
    trimmed.pop_back();
  const std::size_t at = trimmed.rfind('\n');
  return at == std::string::npos ? trimmed : trimmed.substr(at + 1);
}

// What ezdxf's audit found, allowing the one fix it also applies to its own R12 files: the
// SEQEND of a POLYLINE in a block, which its R12 loader makes twice.
::testing::AssertionResult AuditClean(const std::string& output, bool r12) {
  // The audit's verdict is taken from the last line it prints. Lines before it matter only for the
  // R12 exception below.
  const std::string last = LastLine(output);
  if (last == "No errors found.") return ::testing::AssertionSuccess();
  // Applies only when no errors remain and fixes were made. In the other versions any fix fails
  // the audit.
  if (r12 && last.rfind("Found 0 errors, applied ", 0) == 0) {
    std::istringstream lines(output);
    std::string line;
    bool only_seqends = true;
    while (std::getline(lines, line)) {
      // One deletion of anything but a SEQEND is enough to fail. Lines without "Deleted " are
      // passed over.
      if (line.find("Deleted ") != std::string::npos &&
          line.find("Deleted SEQEND(") == std::string::npos) {
        only_seqends = false;
      }
    }
    if (only_seqends) return ::testing::AssertionSuccess();
  }
  // Carries the whole output, so a failed test shows what the audit objected to.
  return ::testing::AssertionFailure() << output;
}

std::int32_t CountOf(automation::IDispatch* drawing, const char16_t* collection) {
  const Variant document = automation::GetProperty(drawing, u"ActiveDocument");
  const Variant items = automation::GetProperty(automation::ObjectOf(document), collection);
  return automation::LongFromVariant(
      automation::GetProperty(automation::ObjectOf(items), u"Count"));
}

// The model space's entities the version holds, as a reader counts them.
std::int32_t ModelEntitiesIn(automation::IDispatch* drawing, const std::string& version) {
  const Variant document = automation::GetProperty(drawing, u"ActiveDocument");
  const Variant items = automation::GetProperty(automation::ObjectOf(document), u"entities");
  const std::int32_t count = CountOf(drawing, u"entities");
  std::int32_t held = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    const Variant item =
        automation::CallMethod(automation::ObjectOf(items), u"Item", {Variant::Long(i)});
    const qnxml::dxf::EntityMap* map = qnxml::dxf::EntityMapOfInterface(automation::TypeName(item));
    // The optional is read without a check, so the version must be a name that VersionFromName
    // knows.
    const qnxml::dxf::DxfVersion dxf_version =
        *qnxml::dxf::VersionFromName(automation::FromUtf8(version));
    // What the version cannot hold is left out; an ellipse becomes a polyline.
    if (map != nullptr &&
        (dxf_version >= map->since || map->shape == qnxml::dxf::Shape::kEllipse)) {
      ++held;
    }
  }
  // Lights are a collection of their own in the document, so the loop over the entities does not
  // meet them. Of the versions tested here only R2018 is expected to show them in the model space.
  if (version == "R2018") held += CountOf(drawing, u"Lights");  // LIGHT entities
  return held;
}

// The darkest pixels of the first page, rendered small.
long InkPixels(const fs::path& pdf) {
  const fs::path stem = pdf.parent_path() / "page";
  Output("pdftoppm -r 20 -gray -singlefile '" + pdf.string() + "' '" + stem.string() + "'");
  std::ifstream in(stem.string() + ".pgm", std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maximum = 0;
  in >> magic >> width >> height >> maximum;
  // Exactly one byte of white space separates the header from the pixels. Skipping more could
  // swallow pixels.
  in.get();
  long ink = 0;
  // Widened before the multiplication, so that a large page cannot overflow int.
  for (long i = 0; i < static_cast<long>(width) * height; ++i) {
    const int value = in.get();
    // Ink is darker than half: with a maximum of 255 the values 0 to 126 count. The end of the
    // file reads as a negative value and must not pass for black.
    if (value >= 0 && value < maximum / 2) ++ink;
  }
  return magic == "P5" ? ink : -1;
}

// The drawing written as DXF of the version into the folder.
fs::path Exported(automation::IDispatch* drawing, const fs::path& folder,
                  const std::string& version) {
  // Named after the version, so the exports of one drawing lie side by side in the folder.
  const fs::path file = folder / (version + ".dxf");
  // EXPECT and not ASSERT, because a function that returns a value cannot use ASSERT. After a
  // failed export the path is still returned, and the readers that follow fail as well.
  EXPECT_EQ(qnxml::ExportDXF(Variant::Object(drawing), automation::FromUtf8(file.string()),
                             automation::FromUtf8(version)),
            0);
  return file;
}

// The name becomes the last part of the test's name, so it must be unique within its suite and
// hold only letters, digits and underscores. The function fills a newly created drawing.
struct Drawing {
  const char* name;
  std::function<void(automation::IDispatch*)> build;
};

class DxfOracles : public ::testing::TestWithParam<Drawing> {};

// The expected counts come from the live drawing and not from written numbers, so a further
// drawing needs only a name and a function that builds it.
TEST_P(DxfOracles, EzdxfAuditsCleanCountsTheSameAndLibreCadDrawsIt) {
  if (!HaveEzdxf()) GTEST_SKIP() << "python3-ezdxf is not installed (scripts/test installs it)";
  qntest::TempFolder folder;
  auto drawing = drawing::CreateDrawing();
  GetParam().build(drawing.Get());
  for (const std::string version : {"R12", "R2000", "R2018"}) {
    SCOPED_TRACE(version);
    const fs::path file = Exported(drawing.Get(), folder.Path(), version);
    EXPECT_TRUE(AuditClean(Output(std::string(kPython) + " -m ezdxf audit '" + file.string() + "'"),
                           version == "R12"));

    // Prints model space entities, layers, text styles, dimension styles and blocks, in the order
    // the expected line below is put together. Blocks whose names begin with * or $ are left out,
    // such as *Model_Space, which ezdxf keeps among the blocks. The script stands in single quotes
    // for the shell and so cannot contain one.
    const std::string counts = Output(
        std::string(kPython) +
        " -c 'import sys, ezdxf; d = ezdxf.readfile(sys.argv[1]); "
        // ezdxf adds a layer "Defpoints" of its own when a file has none.
        "print(len(d.modelspace()), len([l for l in d.layers if l.dxf.name != \"Defpoints\"]), "
        "len(d.styles), len(d.dimstyles), "
        "len([b for b in d.blocks if b.name[0] not in \"*$\"]))' '" +
        file.string() + "'");
    std::ostringstream expected;
    expected << ModelEntitiesIn(drawing.Get(), version) << " " << CountOf(drawing.Get(), u"Layers")
             << " " << CountOf(drawing.Get(), u"TextStyles") << " "
             << CountOf(drawing.Get(), u"DimStyles") << " " << CountOf(drawing.Get(), u"Blocks")
             << "\n";
    EXPECT_EQ(counts, expected.str());

    // Run from inside the folder, where the PDF is looked for afterwards under the version's name.
    // The offscreen platform needs no display, and the timeout ends a LibreCAD that hangs.
    const std::string pdf_log = Output("cd '" + folder.Path().string() +
                                       "' && QT_QPA_PLATFORM=offscreen timeout 120 "
                                       "librecad dxf2pdf -a '" +
                                       file.string() + "'");
    const fs::path pdf = folder.Path() / (version + ".pdf");
    // Asserted because the page is rendered next. The log tells why LibreCAD wrote nothing.
    ASSERT_TRUE(fs::exists(pdf)) << pdf_log;
    // A drawing without entities may rightly give a blank page.
    if (CountOf(drawing.Get(), u"entities") > 0) {
      EXPECT_GT(InkPixels(pdf), 0) << pdf_log;
    }
  }
}

// The function at the end names each test after its drawing, as in Drawings/DxfOracles with
// /Sample as its ending, where gtest would otherwise number them.
INSTANTIATE_TEST_SUITE_P(
    Drawings, DxfOracles,
    ::testing::Values(Drawing{"Sample", drawing::BuildSampleDrawing},
                      Drawing{"Generated10",
                              [](automation::IDispatch* d) { drawing::GenerateDrawing(d, 10, 3); }},
                      Drawing{
                          "Generated1000",
                          [](automation::IDispatch* d) { drawing::GenerateDrawing(d, 1000, 5); }},
                      // An empty linetype group names no linetype; readers drop it as a fault.
                      Drawing{"SampleWithAnEmptyLinetype",
                              [](automation::IDispatch* d) {
                                drawing::BuildSampleDrawing(d);
                                const Variant document =
                                    automation::GetProperty(d, u"ActiveDocument");
                                const Variant entities = automation::GetProperty(
                                    automation::ObjectOf(document), u"entities");
                                const Variant first = automation::CallMethod(
                                    automation::ObjectOf(entities), u"Item", {Variant::Long(0)});
                                automation::PutProperty(automation::ObjectOf(first), u"Linetype",
                                                        Variant::String(u""));
                              }}),
    [](const ::testing::TestParamInfo<Drawing>& param) { return std::string(param.param.name); });

// Each LTYPE record holds its linetype's description and dash pattern (count, length and
// elements) as the document's table gives them, in every version and its text encoding.
TEST(DxfLinetypeOracle, EzdxfReadsEachPatternAsTheDocumentsTableHoldsIt) {
  if (!HaveEzdxf()) GTEST_SKIP() << "python3-ezdxf is not installed (scripts/test installs it)";
  qntest::TempFolder folder;
  auto drawing = drawing::CreateDrawing();
  const Variant document = automation::GetProperty(drawing.Get(), u"ActiveDocument");
  // Semicolons part the linetypes and commas the fields: name, description, then the dashes. A
  // backslash keeps a comma or semicolon as text, as in FENCE. ZAUN has letters outside ASCII,
  // which each version must carry in its own encoding.
  automation::PutProperty(
      automation::ObjectOf(document), u"Linetypes",
      Variant::String(u"ByBlock,;ByLayer,;Continuous,Solid line;"
                      u"CENTER,Center ____ _ ____,1.25,-0.25,0.25,-0.25;"
                      u"FENCE,Fence\\, posts\\; 6 units,4,-1,0,-1;"
                      u"ZAUN,Zaun \u2013 Pf\u00e4hle,2.5,-0.5;PLAIN,No dashes"));
  // Each line holds name, description, number of elements, length and elements. The length adds
  // the elements without their signs: CENTER gives 1.25 + 0.25 + 0.25 + 0.25 = 2. Linetypes
  // without dashes give 0 and an empty list. The order is that of the document's table.
  const std::string expected =
      "ByBlock|''|0|0.0|[]\n"
      "ByLayer|''|0|0.0|[]\n"
      "Continuous|'Solid line'|0|0.0|[]\n"
      "CENTER|'Center ____ _ ____'|4|2.0|[1.25, -0.25, 0.25, -0.25]\n"
      "FENCE|'Fence, posts; 6 units'|4|6.0|[4.0, -1.0, 0.0, -1.0]\n"
      "ZAUN|'Zaun \\u2013 Pf\\xe4hle'|2|3.0|[2.5, -0.5]\n"
      "PLAIN|'No dashes'|0|0.0|[]\n";
  for (const std::string version : {"R12", "R2000", "R2018"}) {
    SCOPED_TRACE(version);
    const fs::path file = Exported(drawing.Get(), folder.Path(), version);
    // Codes 73, 40 and 49 are the count, the length and the elements of the pattern. A record
    // without a 73 or 40 raises an error in Python, whose text then differs from what is expected.
    // ascii() writes other letters as escapes, so the terminal's encoding has no effect.
    EXPECT_EQ(Output(std::string(kPython) +
                     " -c 'import sys, ezdxf\n"
                     "for lt in ezdxf.readfile(sys.argv[1]).linetypes:\n"
                     "  tags = lt.pattern_tags.tags\n"
                     "  value = lambda code: [t.value for t in tags if t.code == code]\n"
                     "  print(lt.dxf.name, ascii(lt.dxf.description), value(73)[0], value(40)[0],"
                     " value(49), sep=\"|\")' '" +
                     file.string() + "'"),
              expected);
  }
}

// A linetype the model space's entities name is in the table once, whatever its letter case;
// an entity's empty linetype names none.
TEST(DxfLinetypeOracle, EachLinetypeTheEntitiesNameIsInTheTableOnce) {
  if (!HaveEzdxf()) GTEST_SKIP() << "python3-ezdxf is not installed (scripts/test installs it)";
  qntest::TempFolder folder;
  auto drawing = drawing::CreateDrawing();
  const Variant document = automation::GetProperty(drawing.Get(), u"ActiveDocument");
  const Variant entities = automation::GetProperty(automation::ObjectOf(document), u"entities");
  // Five entities add two linetypes. DASHED is Dashed again, continuous is the Continuous already
  // in the table, and the empty name adds nothing. The spelling met first is the one kept.
  for (const char16_t* linetype : {u"Dashed", u"", u"DASHED", u"Center", u"continuous"}) {
    const Variant line =
        automation::CallMethod(drawing.Get(), u"CreateInstance", {Variant::Long(3)});
    automation::PutProperty(automation::ObjectOf(line), u"Linetype", Variant::String(linetype));
    automation::CallMethod(automation::ObjectOf(entities), u"AddItem", {line});
  }
  for (const std::string version : {"R12", "R2018"}) {
    SCOPED_TRACE(version);
    const fs::path file = Exported(drawing.Get(), folder.Path(), version);
    // repr puts quotes around each name, so an empty linetype in the table would show as a pair of
    // quotes and fail the comparison.
    EXPECT_EQ(
        Output(std::string(kPython) +
               " -c 'import sys, ezdxf\n"
               "print(*(repr(lt.dxf.name) for lt in ezdxf.readfile(sys.argv[1]).linetypes))' '" +
               file.string() + "'"),
        "'ByBlock' 'ByLayer' 'Continuous' 'Dashed' 'Center'\n");
  }
}

#ifdef NDEBUG
// Minutes of ezdxf and LibreCAD: in the Release build only.
INSTANTIATE_TEST_SUITE_P(Large, DxfOracles,
                         ::testing::Values(Drawing{"Generated100000",
                                                   [](automation::IDispatch* d) {
                                                     // Goes through the same test body as the small
                                                     // drawings, so LibreCAD's limit of 120 seconds for
                                                     // each version holds here too.
                                                     drawing::GenerateDrawing(d, 100000, 1);
                                                   }}),
                         [](const ::testing::TestParamInfo<Drawing>& param) {
                           return std::string(param.param.name);
                         });
#endif

}  // namespace
