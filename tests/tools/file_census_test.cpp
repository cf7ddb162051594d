// The census of a file read in runs of a few bytes' worth of elements is the census of the whole
// tree: every count, every skipped kind, and the progress reports in their order.
#include "file_census.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class ProgressText final : public qnxml::ProgressObserver {
 public:
  void OnProgress(const qnxml::Progress& p) override {
    text += std::to_string(p.done) + "/" + std::to_string(p.total) + " " + std::to_string(p.bytes) +
            "\n";
  }
  std::string text;
};

std::string CensusOf(const fs::path& file, std::size_t piece_bytes) {
  ProgressText progress;
  const qnxml_cli::FileCensus census = qnxml_cli::CountFile(file.string(), &progress, piece_bytes);
  return qnxml_cli::FileCensusJson(census, "f") + progress.text;
}

TEST(FileCensus, RunsOfAFewBytesCountAsTheWholeTree) {
  std::string entities;
  for (int i = 0; i < 5000; ++i)
    entities += "<qnLine><Layer Value=\"0\"/></qnLine>";
  const std::string texts[] = {
      "<QuarnelXMLFile><qnLayers><qnLayer><LayerName Value=\"A\"/></qnLayer><qnGrid/>"
      "<Count Value=\"1\"/></qnLayers><qnEntities><qnLine/><qnSpline/><Count Value=\"2\"/>"
      "</qnEntities><!-- c --><qnBlocks><qnBlock><Name Value=\"B\"/><Entities><qnArc/>"
      "</Entities></qnBlock></qnBlocks><qnEntities><qnCircle/></qnEntities><qnSettings/>"
      "<qnDocument><Entities><qnPoint/></Entities></qnDocument></QuarnelXMLFile>",
      "<R><qnEntities>" + entities +
          "</qnEntities><qnLayouts><qnLayout><Name Value=\"L\"/>"
          "<Entities><qnText/></Entities></qnLayout></qnLayouts></R>",
      "<R/>",
  };
  const fs::path file = fs::path(::testing::TempDir()) / "census.xml";
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 80));
    std::ofstream(file, std::ios::binary) << text;
    const std::string whole = CensusOf(file, 0);
    EXPECT_EQ(CensusOf(file, 1), whole);
    EXPECT_EQ(CensusOf(file, 100), whole);
  }
}

}  // namespace
