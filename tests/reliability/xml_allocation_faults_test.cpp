// Every allocation that the XML layer makes for a save or a load of the sample drawing is made
// to fail once: the call reports error 7, nothing leaks, a failed save leaves the folder as it
// was, and the same qnXML object then saves and loads correctly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "automation/error_info.h"
#include "automation/message_box.h"
#include "automation/unicode.h"
#include "drawing/drawing.h"
#include "qnxml/frame/class_factory.h"
#include "qnxml/qnxml.h"
#include "support/fault_fixture.h"
#include "support/files.h"
#include "support/message_boxes.h"
#include "support/qnxml_object.h"
#include "support/temp_folder.h"
#include "xml/allocation.h"
#include "xml/document.h"

namespace {

namespace fs = std::filesystem;
using automation::ComPtr;
using automation::Variant;
using qntest::NewQnXml;
using qntest::ReadFile;

constexpr int kGeneratedEntities = 800;
constexpr automation::HResult kOutOfMemoryHResult = static_cast<automation::HResult>(0x800A0007);

class XmlAllocationFaults : public qntest::FaultFixture {
 protected:
  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_.Path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  static bool Periodic(long k, long last) { return k % 50 == 0 || k == last; }

  // Makes the drawing a generated one, larger than the sample, and saves it as the reference.
  void UseGeneratedDrawing(int entity_count) {
    drawing::GenerateDrawing(sample_.Get(), entity_count, 11);
    std::int32_t result = -1;
    ASSERT_EQ(object_->SaveXML(Variant::Object(sample_.Get()), Path(reference_), &result),
              automation::S_OK);
  }

  // Saves over an existing file with each allocation failing in turn; returns the fault points.
  long RunEverySaveFault() {
    const fs::path target = folder_.Path() / "target.xml";
    auto save = [&] {
      std::int32_t result = -1;
      return object_->SaveXML(Variant::Object(sample_.Get()), Path(target), &result);
    };
    long allocations = 0;
    {
      const xml::AllocationFaults counting(0);
      EXPECT_EQ(save(), automation::S_OK);
      allocations = counting.Allocations();
    }
    EXPECT_EQ(ReadFile(target), ReadFile(reference_));
    qntest::WriteFile(target, "previous");
    const std::vector<std::string> entries = FolderEntries();
    const std::size_t live = drawing::LiveObjectCount();
    for (long k = 1; k <= allocations; ++k) {
      automation::HResult hr = automation::S_OK;
      {
        const xml::AllocationFaults fault(k);
        hr = save();
        EXPECT_TRUE(fault.Fired()) << k;
      }
      EXPECT_EQ(hr, kOutOfMemoryHResult) << k;
      const auto error = automation::TakeErrorInfo();
      if (!error.has_value()) {
        ADD_FAILURE() << "no error info at " << k;
        return k;
      }
      EXPECT_EQ(error->Number(), 7) << k;
      EXPECT_EQ(error->Description(), u"Out of memory") << k;
      EXPECT_EQ(ReadFile(target), "previous") << k;
      EXPECT_EQ(FolderEntries(), entries) << k;  // no temporary file left behind
      EXPECT_EQ(drawing::LiveObjectCount(), live) << k;
      if (::testing::Test::HasFailure()) return k;
      if (Periodic(k, allocations)) ExpectSavesAndLoadsCorrectly(k);
    }
    return allocations;
  }

  struct LoadFaults {
    long points = 0;
    long reported = 0;  // loads that the fault ended with 7
  };

  // Loads the reference with each allocation failing in turn.
  LoadFaults RunEveryLoadFault() {
    struct Outcome {
      std::int32_t result = -1;
      long allocations = 0;
      bool fired = false;
    };
    auto load = [&](long fail_at) {
      Outcome outcome;
      auto fresh = drawing::CreateDrawing();
      boxes_.Clear();
      const xml::AllocationFaults fault(fail_at);
      EXPECT_EQ(object_->LoadXML(Variant::Object(fresh.Get()), Path(reference_), &outcome.result),
                automation::S_OK)
          << fail_at;
      outcome.allocations = fault.Allocations();
      outcome.fired = fault.Fired();
      return outcome;
    };
    const Outcome clean = load(0);
    EXPECT_EQ(clean.result, 0);
    EXPECT_TRUE(boxes_.Texts().empty());
    LoadFaults faults;
    faults.points = clean.allocations;
    const std::size_t live = drawing::LiveObjectCount();
    for (long k = 1; k <= faults.points; ++k) {
      const Outcome outcome = load(k);
      EXPECT_TRUE(outcome.fired) << k;
      if (outcome.result == 0) {
        // The failure hit a member element, which the load rules skip.
        EXPECT_TRUE(boxes_.Texts().empty()) << k;
      } else {
        ++faults.reported;
        EXPECT_EQ(outcome.result, 7) << k;
        EXPECT_EQ(boxes_.Texts(), std::vector<std::u16string>{u"7:Out of memory"}) << k;
      }
      EXPECT_EQ(drawing::LiveObjectCount(), live) << k;
      if (::testing::Test::HasFailure()) return faults;
      if (Periodic(k, faults.points)) ExpectSavesAndLoadsCorrectly(k);
    }
    return faults;
  }
};

TEST_F(XmlAllocationFaults, EveryFailingAllocationOfASaveRaises7AndLeavesTheFileAlone) {
  const long points = RunEverySaveFault();
  EXPECT_GT(points, 0);
  std::printf("save fault points run: %ld\n", points);
}

TEST_F(XmlAllocationFaults, EveryFailingAllocationOfALoadIsReportedAs7OrSkipped) {
  const LoadFaults faults = RunEveryLoadFault();
  EXPECT_GT(faults.points, 0);
  EXPECT_GT(faults.reported, 0);
  std::printf("load fault points run: %ld (%ld ended the load)\n", faults.points, faults.reported);
}

// A larger drawing spreads the load's fault points over every kind of tree operation: new
// elements, their names, new attributes, values and the parse. A save streams its text: it
// takes the same few buffers whatever the drawing's size.
TEST_F(XmlAllocationFaults, LargerDrawingCopesWithEveryFailingAllocation) {
  const long sample_save_points = RunEverySaveFault();
  UseGeneratedDrawing(kGeneratedEntities);
  const long save_points = RunEverySaveFault();
  EXPECT_EQ(save_points, sample_save_points);
  EXPECT_GT(save_points, 0);
  const LoadFaults load = RunEveryLoadFault();
  EXPECT_GT(load.points, 10);
  EXPECT_GT(load.reported, 0);
  std::printf(
      "larger drawing: save fault points run: %ld, load fault points run: %ld (%ld ended "
      "the load)\n",
      save_points, load.points, load.reported);
}

}  // namespace
