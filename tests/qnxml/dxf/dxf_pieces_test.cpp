// An import built a piece at a time while the load walks the piece before gives the drawing and
// the findings that the whole document gives: no entity lost or doubled at a cut, references
// that wait across pieces restored, the import's findings told before the load's, and a value
// the drawing refuses named with the DXF line of its entity, in a block or a layout too.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "automation/unicode.h"
#include "drawing/drawing.h"
#include "drawing/generator.h"
#include "qnxml/dxf/dxf_exporter.h"
#include "qnxml/dxf/dxf_importer.h"
#include "qnxml/load/load_driver.h"
#include "support/message_boxes.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using automation::Variant;
using Kind = qnxml::LoadFinding::Kind;

class Findings final : public qnxml::LoadObserver {
 public:
  void OnFinding(const qnxml::LoadFinding& finding) override { all.push_back(finding); }
  std::vector<qnxml::LoadFinding> all;
};

using Seen = std::tuple<Kind, std::string, std::uint32_t, std::string>;

std::vector<Seen> Summary(const std::vector<qnxml::LoadFinding>& findings) {
  std::vector<Seen> seen;
  for (const qnxml::LoadFinding& finding : findings) {
    seen.emplace_back(finding.kind, finding.tag, finding.line,
                      automation::ToUtf8(finding.description));
  }
  return seen;
}

std::size_t LineAt(const std::string& text, std::size_t offset) {
  return static_cast<std::size_t>(std::count(text.begin(), text.begin() + offset, '\n')) + 1;
}

TEST(DxfPieces, GiveTheDrawingAndFindingsOfTheWholeDocument) {
  qntest::TempFolder folder;
  const fs::path file = folder.Path() / "large.dxf";
  {
    auto original = drawing::CreateDrawing();
    drawing::GenerateDrawing(original.Get(), 12000, 3);
    ASSERT_EQ(qnxml::ExportDXF(Variant::Object(original.Get()), automation::FromUtf8(file.string()),
                               u"R2018"),
              0);
  }
  std::string text;
  {
    std::ifstream in(file, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // A value the drawing refuses in a block, in a paper-space entity no layout holds, and first
  // in the model space; a type it has no kind for last.
  const auto refused_entity = [](std::string_view where) {
    return "  0\nLINE\n  8\n" + std::string(where) + "\n370\n7\n";
  };
  // The end of the first block that is no space's.
  std::size_t end_of_block = std::string::npos;
  for (std::size_t at = text.find("  0\nBLOCK\n");
       at != std::string::npos && end_of_block == std::string::npos;
       at = text.find("  0\nBLOCK\n", at + 1)) {
    const std::size_t name = text.find("\n  2\n", at);
    if (name != std::string::npos && text[name + 5] != '*')
      end_of_block = text.find("  0\nENDBLK\n", at);
  }
  ASSERT_NE(end_of_block, std::string::npos);
  text.insert(end_of_block, refused_entity("in-block"));
  const std::size_t entities = text.find("ENTITIES\n");
  ASSERT_NE(entities, std::string::npos);
  text.insert(entities + 9, refused_entity("in-model") + refused_entity("in-paper") + " 67\n1\n");
  const std::size_t end = text.find("  0\nENDSEC\n", entities);
  ASSERT_NE(end, std::string::npos);
  text.insert(end, "  0\nMLINE\n  8\n0\n");
  const auto line_of = [&text](const std::string& bytes) {
    return static_cast<std::uint32_t>(LineAt(text, text.find(bytes)));
  };
  const std::vector<std::uint32_t> refused_lines{line_of(refused_entity("in-block")),
                                                 line_of(refused_entity("in-paper")),
                                                 line_of(refused_entity("in-model"))};
  const std::uint32_t mline_line = static_cast<std::uint32_t>(LineAt(text, end));
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  // Enough for several pieces of half a MiB.
  ASSERT_GT(text.size(), std::size_t{4} << 20);

  qntest::MessageBoxes boxes;
  auto whole = drawing::CreateDrawing();
  Findings whole_findings;
  qnxml::dxf::ImportedDocument imported = qnxml::dxf::DrawingDocumentFromDxf(text);
  ASSERT_TRUE(imported.document);
  whole_findings.all = imported.findings;
  const std::int32_t whole_result =
      qnxml::LoadDocument(Variant::Object(whole.Get()), imported.document, {&whole_findings});

  auto pieces = drawing::CreateDrawing();
  Findings piece_findings;
  EXPECT_EQ(qnxml::dxf::ImportDxfFile(Variant::Object(pieces.Get()),
                                      automation::FromUtf8(file.string()), {&piece_findings}),
            whole_result);
  EXPECT_EQ(drawing::DumpDrawing(pieces.Get()), drawing::DumpDrawing(whole.Get()));

  // The whole document has no DXF lines for the load's findings: compare without them.
  std::vector<Seen> expected = Summary(whole_findings.all);
  std::vector<Seen> seen = Summary(piece_findings.all);
  ASSERT_EQ(seen.size(), expected.size());
  const Seen mline{Kind::kNotRestored, "MLINE", mline_line, "the drawing has no kind for it"};
  const auto mline_found = std::find(seen.begin(), seen.end(), mline);
  ASSERT_NE(mline_found, seen.end());
  // Blocks, then layouts, then the model space: each refusal at the line of its own entity.
  std::vector<std::uint32_t> lines_refused;
  for (const Seen& finding : seen) {
    if (std::get<0>(finding) == Kind::kValueRefused) lines_refused.push_back(std::get<2>(finding));
  }
  EXPECT_EQ(lines_refused, refused_lines);
  const auto refused = std::find_if(seen.begin(), seen.end(), [](const Seen& s) {
    return std::get<0>(s) == Kind::kValueRefused;
  });
  EXPECT_LT(mline_found, refused);  // every import finding before the load's
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    if (std::get<0>(seen[i]) == Kind::kValueRefused) std::get<2>(seen[i]) = 0;
    EXPECT_EQ(seen[i], expected[i]);
  }
}

}  // namespace
