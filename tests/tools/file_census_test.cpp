// What `qnxml info` counts of a file, and that counting asks its questions without raising: an
// exception per element cost a third of the time of a large file. A file read in runs of a few
// bytes' worth of elements is counted as the whole tree is.
#include "file_census.h"

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace {

int g_throws = 0;

}  // namespace

// Every C++ throw of the program passes here first and is counted.
extern "C" [[noreturn]] void __cxa_throw(void* exception, void* type, void (*destroy)(void*)) {
  ++g_throws;
  using Throw = void (*)(void*, void*, void (*)(void*));
  static const Throw next = reinterpret_cast<Throw>(::dlsym(RTLD_NEXT, "__cxa_throw"));
  next(exception, type, destroy);
  __builtin_unreachable();
}

namespace {

// A block of lines with members, a hatch with its path in the entity list, an element a load
// skips.
std::string Drawing(int lines) {
  std::string text = "<QuarnelXMLFile><qnBlocks><qnBlock><Name Value=\"B\"/><Entities>";
  for (int i = 0; i < lines; ++i)
    text += "<qnLine><Layer Value=\"0\"/><StartPoint Value=\"[0,0,0]\"/></qnLine>";
  text +=
      "</Entities></qnBlock></qnBlocks><qnEntities><qnPolyhatch><CombineList Value=\"[1]\"/>"
      "<Entities><qnPolyline><Closed Value=\"True\"/></qnPolyline></Entities></qnPolyhatch>"
      "<qnCloud/></qnEntities></QuarnelXMLFile>";
  return text;
}

TEST(FileCensus, CountsEveryElementWithoutRaising) {
  qntest::TempFolder folder;
  const std::string path = (folder.Path() / "f.xml").string();
  const std::string text = Drawing(1000);
  std::ofstream(path, std::ios::binary) << text;
  const int throws_before = g_throws;
  const qnxml_cli::FileCensus census = qnxml_cli::CountFile(path);
  EXPECT_EQ(g_throws, throws_before) << "exceptions thrown while counting";
  EXPECT_EQ(census.size, text.size());
  EXPECT_EQ(census.block_entities, 1000);
  EXPECT_EQ(census.member_elements, 2 * 1000 + 1 + 1 + 1);
  EXPECT_EQ(census.entities.at("qnPolyhatch"), 1);
  EXPECT_EQ(census.not_loaded, std::vector<std::string>{"entity <qnCloud> of no known kind"});
}

// The counter's own check: it sees a throw.
TEST(FileCensus, TheThrowCounterCountsThrows) {
  const int before = g_throws;
  try {
    throw std::runtime_error("counted");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(g_throws, before + 1);
}

class ProgressText final : public qnxml::ProgressObserver {
 public:
  void OnProgress(const qnxml::Progress& p) override {
    text += std::to_string(p.done) + "/" + std::to_string(p.total) + " " + std::to_string(p.bytes) +
            "\n";
  }
  std::string text;
};

// Every count, every skipped kind, and the progress reports in their order.
std::string CensusOf(const std::string& path, std::size_t piece_bytes) {
  ProgressText progress;
  const qnxml_cli::FileCensus census = qnxml_cli::CountFile(path, &progress, piece_bytes);
  return qnxml_cli::FileCensusJson(census, "f", 0) + progress.text;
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
      Drawing(300),
      "<R/>",
  };
  qntest::TempFolder folder;
  const std::string path = (folder.Path() / "census.xml").string();
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 80));
    std::ofstream(path, std::ios::binary) << text;
    const std::string whole = CensusOf(path, 0);
    EXPECT_EQ(CensusOf(path, 1), whole);
    EXPECT_EQ(CensusOf(path, 100), whole);
  }
}

}  // namespace
