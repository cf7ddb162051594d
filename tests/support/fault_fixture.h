// What the fault-injection tests share: a qnXML object, the sample drawing saved once as the
// reference file, and the check that the object still saves and loads correctly after a fault.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "automation/unicode.h"
#include "drawing/drawing.h"
#include "support/files.h"
#include "support/message_boxes.h"
#include "support/qnxml_object.h"
#include "support/temp_folder.h"

namespace qntest {

class FaultFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    sample_ = drawing::CreateDrawing();
    drawing::BuildSampleDrawing(sample_.Get());
    reference_ = folder_.Path() / "reference.xml";
    std::int32_t result = -1;
    ASSERT_EQ(
        object_->SaveXML(automation::Variant::Object(sample_.Get()), Path(reference_), &result),
        automation::S_OK);
  }

  static std::u16string Path(const std::filesystem::path& path) {
    return automation::FromUtf8(path.string());
  }

  // The same object saves the drawing as the reference file again and loads that file with
  // result 0 and no message box. `k` names the fault point in failures.
  void ExpectSavesAndLoadsCorrectly(long k) {
    const std::filesystem::path again = folder_.Path() / "again.xml";
    std::int32_t result = -1;
    ASSERT_EQ(object_->SaveXML(automation::Variant::Object(sample_.Get()), Path(again), &result),
              automation::S_OK)
        << k;
    EXPECT_EQ(ReadFile(again), ReadFile(reference_)) << k;
    std::filesystem::remove(again);
    auto fresh = drawing::CreateDrawing();
    boxes_.Clear();
    ASSERT_EQ(object_->LoadXML(automation::Variant::Object(fresh.Get()), Path(reference_), &result),
              automation::S_OK)
        << k;
    EXPECT_EQ(result, 0) << k;
    EXPECT_TRUE(boxes_.Texts().empty()) << k;
  }

  TempFolder folder_;
  automation::ComPtr<qnxml::_qnXML> object_ = NewQnXml();
  automation::ComPtr<automation::IDispatch> sample_;
  std::filesystem::path reference_;
  MessageBoxes boxes_;
};

}  // namespace qntest
