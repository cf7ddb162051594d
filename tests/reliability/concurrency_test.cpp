// Eight threads, each with its own qnXML objects and drawings, save and load at the same time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "automation/message_box.h"
#include "automation/unicode.h"
#include "drawing/drawing.h"
#include "qnxml/frame/class_factory.h"
#include "qnxml/host/type_info_service.h"
#include "qnxml/qnxml.h"
#include "support/files.h"
#include "support/qnxml_object.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using automation::ComPtr;
using automation::Variant;
using qntest::NewQnXml;
using qntest::ReadFile;

// Each worker fills its own ThreadOutcome through a pointer, and the test reads it only after
// joining that worker, so the fields need no lock.
struct ThreadOutcome {
  int rounds_ok = 0;
  std::string failure;
  // Stays null when a round fails, because the early returns skip the assignment. The test only
  // compares it with null and never follows it.
  qnxml::TypeInfoService* service = nullptr;
};

void SaveAndLoadRounds(int thread, int rounds, const fs::path& folder, ThreadOutcome* outcome) {
  // A message box does not end the rounds, but its text leaves failure non-empty, which is enough
  // to fail the test even with all rounds counted.
  automation::SetMessageBoxHandler([outcome](std::u16string_view, std::u16string_view text) {
    outcome->failure = "message box: " + automation::ToUtf8(text);
  });
  ComPtr<qnxml::_qnXML> saver = NewQnXml();
  ComPtr<qnxml::_qnXML> loader = NewQnXml();
  auto original = drawing::CreateDrawing();
  // The last argument runs from 1 to 8 over the threads, while each thread compares only with its
  // own dump and its own files.
  drawing::GenerateDrawing(original.Get(), 300, static_cast<std::uint32_t>(thread + 1));
  const std::string expected_dump = drawing::DumpDrawing(original.Get());
  const fs::path first = folder / ("t" + std::to_string(thread) + "-first.xml");
  const fs::path again = folder / ("t" + std::to_string(thread) + "-again.xml");
  std::int32_t result = -1;
  saver->SaveXML(Variant::Object(original.Get()), automation::FromUtf8(first.string()), &result);
  for (int round = 0; round < rounds; ++round) {
    auto loaded = drawing::CreateDrawing();
    // A load can return a success code and still report an error number in result, so both must be
    // good before the drawing is used.
    if (automation::Failed(loader->LoadXML(Variant::Object(loaded.Get()),
                                           automation::FromUtf8(first.string()), &result)) ||
        result != 0) {
      outcome->failure = "load failed in round " + std::to_string(round);
      return;
    }
    if (automation::Failed(saver->SaveXML(Variant::Object(loaded.Get()),
                                          automation::FromUtf8(again.string()), &result))) {
      outcome->failure = "save failed in round " + std::to_string(round);
      return;
    }
    // The dump checks what the load rebuilt; the byte comparison checks that saving the rebuilt
    // drawing gives the same file again.
    if (drawing::DumpDrawing(loaded.Get()) != expected_dump || ReadFile(again) != ReadFile(first)) {
      outcome->failure = "round " + std::to_string(round) + " came back different";
      return;
    }
    ++outcome->rounds_ok;
  }
  // Has to be asked on the worker itself, since the answer belongs to the calling thread.
  outcome->service = qnxml::ExistingThreadTypeInfoService();
}

TEST(Concurrency, EightThreadsSaveAndLoadAtTheSameTime) {
  qntest::TempFolder folder;
  constexpr int kThreads = 8;
  constexpr int kRounds = 5;
  const std::size_t services_before = qnxml::TypeInfoService::CreatedCount();
  // Sized before any thread starts: the workers hold pointers to the elements, and a vector that
  // grew would move them.
  std::vector<ThreadOutcome> outcomes(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back(SaveAndLoadRounds, t, kRounds, folder.Path(), &outcomes[t]);
  }
  // Joining all the threads first makes their writes visible to the checks below.
  for (auto& thread : threads)
    thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(outcomes[t].failure, "") << "thread " << t;
    EXPECT_EQ(outcomes[t].rounds_ok, kRounds) << "thread " << t;
    EXPECT_NE(outcomes[t].service, nullptr) << "thread " << t;
  }
  // One service per thread, created once on each.
  EXPECT_EQ(qnxml::TypeInfoService::CreatedCount(), services_before + kThreads);
}

}  // namespace
