// What `qnxml info` counts of a file, and that counting asks its questions without raising: an
// exception per element cost a third of the time of a large file.
#include "file_census.h"

#include <dlfcn.h>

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

}  // namespace
