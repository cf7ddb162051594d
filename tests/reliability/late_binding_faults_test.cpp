// Every late-bound call that a save or a load of the sample drawing makes is made to fail once:
// nothing crashes, no reference leaks, a failed save leaves the file alone, a load reports as
// its rules say, and the same qnXML object then saves and loads correctly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "automation/error_info.h"
#include "automation/message_box.h"
#include "automation/unicode.h"
#include "drawing/drawing.h"
#include "qnxml/frame/class_factory.h"
#include "qnxml/qnxml.h"
#include "support/fault_fixture.h"
#include "support/fault_proxy.h"
#include "support/files.h"
#include "support/message_boxes.h"
#include "support/qnxml_object.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using automation::ComPtr;
using automation::Variant;
using qntest::NewQnXml;
using qntest::ReadFile;

// Every fault point runs by default. Under a slow checker such as valgrind,
// QNXML_FAULT_STRIDE=N runs every Nth point from the first, and always the last, so that the
// sample still spans the whole save or load.
long NextFaultPoint(long k, long calls) {
  static const long stride = [] {
    const char* text = std::getenv("QNXML_FAULT_STRIDE");
    const long value = text ? std::strtol(text, nullptr, 10) : 1;
    return value > 0 ? value : 1;
  }();
  if (k < calls && k + stride > calls) return calls;
  return k + stride;
}

class LateBindingFaults : public qntest::FaultFixture {
 protected:
  // The calls a clean run makes through the proxy.
  template <class Run>
  long CountCalls(Run run) {
    auto plan = std::make_shared<qntest::FaultPlan>();
    run(plan);
    return plan->calls;
  }
};

TEST_F(LateBindingFaults, EveryFailingCallOfASaveIsRaisedAndLeavesTheFileAlone) {
  const fs::path target = folder_.Path() / "target.xml";
  std::ofstream(target) << "previous";
  auto save_through = [&](const std::shared_ptr<qntest::FaultPlan>& plan) {
    auto proxy = qntest::WithFaults(sample_.Get(), plan);
    std::int32_t result = -1;
    return object_->SaveXML(Variant::Object(proxy.Get()), Path(target), &result);
  };
  const long calls =
      CountCalls([&](auto plan) { EXPECT_EQ(save_through(plan), automation::S_OK); });
  std::ofstream(target) << "previous";
  ASSERT_GT(calls, 100);
  const std::size_t live = drawing::LiveObjectCount();
  long run = 0;
  for (long k = 1; k <= calls; k = NextFaultPoint(k, calls)) {
    ++run;
    auto plan = std::make_shared<qntest::FaultPlan>();
    plan->fail_at = k;
    const automation::HResult hr = save_through(plan);
    ASSERT_TRUE(plan->fired) << k;
    ASSERT_EQ(hr, automation::RuntimeErrorHResult(qntest::kInjectedFaultNumber)) << k;
    const auto error = automation::TakeErrorInfo();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->Description(), qntest::kInjectedFaultDescription);
    EXPECT_EQ(error->Source(), u"FaultProxy");
    ASSERT_EQ(ReadFile(target), "previous") << k;
    ASSERT_EQ(qntest::LiveFaultProxies(), 0) << k;
    ASSERT_EQ(drawing::LiveObjectCount(), live) << k;
    if (k % 97 == 0 || k == calls) ExpectSavesAndLoadsCorrectly(k);
  }
  std::printf("save fault points run: %ld of %ld\n", run, calls);
}

TEST_F(LateBindingFaults, EveryFailingCallOfALoadIsReportedOrSkippedAsTheRulesSay) {
  auto load_through = [&](const std::shared_ptr<qntest::FaultPlan>& plan) {
    auto fresh = drawing::CreateDrawing();
    auto proxy = qntest::WithFaults(fresh.Get(), plan);
    std::int32_t result = -1;
    EXPECT_EQ(object_->LoadXML(Variant::Object(proxy.Get()), Path(reference_), &result),
              automation::S_OK);
    return result;
  };
  const long calls = CountCalls([&](auto plan) { EXPECT_EQ(load_through(plan), 0); });
  ASSERT_GT(calls, 100);
  const std::size_t live = drawing::LiveObjectCount();
  long reported = 0;
  long run = 0;
  for (long k = 1; k <= calls; k = NextFaultPoint(k, calls)) {
    ++run;
    auto plan = std::make_shared<qntest::FaultPlan>();
    plan->fail_at = k;
    boxes_.Clear();
    const std::int32_t result = load_through(plan);
    ASSERT_TRUE(plan->fired) << k;
    if (result == 0) {
      // The fault hit a member, an attribute or a nested entity: that child was skipped.
      EXPECT_TRUE(boxes_.Texts().empty()) << k;
    } else {
      ++reported;
      ASSERT_EQ(result, qntest::kInjectedFaultNumber) << k;
      ASSERT_EQ(boxes_.Texts().size(), 1u) << k;
      EXPECT_EQ(boxes_.Texts()[0], u"1001:Injected fault") << k;
    }
    ASSERT_EQ(qntest::LiveFaultProxies(), 0) << k;
    ASSERT_EQ(drawing::LiveObjectCount(), live) << k;
    if (k % 97 == 0 || k == calls) ExpectSavesAndLoadsCorrectly(k);
  }
  EXPECT_GT(reported, 0);
  EXPECT_LT(reported, run);
  std::printf("load fault points run: %ld of %ld (%ld ended the load)\n", run, calls, reported);
}

}  // namespace
