/*
 * Checks where ShowMessageBox sends its title and text: to the handler set on the calling thread,
 * or to standard error when there is none. SetMessageBoxHandler returns the handler it replaces,
 * and CapturedBoxes uses this to put the old one back. Each test leaves its thread without a
 * handler of its own, which the tests of the default output depend on.
 */
#include "automation/message_box.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace automation {
namespace {

struct Shown {
  std::u16string title;
  std::u16string text;
};

// Installs a capturing handler on the calling thread and restores the previous one at the end.
class CapturedBoxes {
 public:
  // The handler holds this object's address, so the object must stay where it is and copying is
  // off. It must also be destroyed on the thread that made it, as that is the thread whose handler
  // is restored.
  CapturedBoxes() {
    previous_ = SetMessageBoxHandler([this](std::u16string_view title, std::u16string_view text) {
      // The views are copied into strings, since their text need not outlive the call.
      shown.push_back({std::u16string(title), std::u16string(text)});
    });
  }
  ~CapturedBoxes() { SetMessageBoxHandler(std::move(previous_)); }
  CapturedBoxes(const CapturedBoxes&) = delete;
  CapturedBoxes& operator=(const CapturedBoxes&) = delete;

  std::vector<Shown> shown;

 private:
  MessageBoxHandler previous_;
};

TEST(MessageBoxTest, HandlerReceivesTitleAndText) {
  CapturedBoxes boxes;
  ShowMessageBox(u"QuarnelXML", u"13:Type mismatch");
  ShowMessageBox(u"", u"");
  ASSERT_EQ(boxes.shown.size(), 2u);
  EXPECT_EQ(boxes.shown[0].title, u"QuarnelXML");
  EXPECT_EQ(boxes.shown[0].text, u"13:Type mismatch");
  EXPECT_EQ(boxes.shown[1].title, u"");
}

TEST(MessageBoxTest, DefaultWritesOneLineToStandardError) {
  testing::internal::CaptureStderr();
  ShowMessageBox(u"QuarnelXML", u"hello");
  // The emoji is a surrogate pair in UTF-16 and has to come out as one four-byte UTF-8 sequence.
  ShowMessageBox(u"QuarnelXML", u"Gr\u00F6\u00DFe \U0001F600");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "QuarnelXML: hello\n"
            "QuarnelXML: Gr\xC3\xB6\xC3\x9F"
            "e \xF0\x9F\x98\x80\n");
}

TEST(MessageBoxTest, SetReturnsThePreviousHandlerAndEmptyRestoresTheDefault) {
  int first_calls = 0;
  MessageBoxHandler none =
      SetMessageBoxHandler([&](std::u16string_view, std::u16string_view) { ++first_calls; });
  // False only if no handler was left on this thread by an earlier test.
  EXPECT_FALSE(none);
  MessageBoxHandler first = SetMessageBoxHandler({});
  ASSERT_TRUE(first);
  // The returned handler still works when called directly, though ShowMessageBox no longer uses
  // it.
  first(u"t", u"x");
  EXPECT_EQ(first_calls, 1);

  testing::internal::CaptureStderr();
  ShowMessageBox(u"QuarnelXML", u"default again");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "QuarnelXML: default again\n");
  EXPECT_EQ(first_calls, 1);
}

TEST(MessageBoxTest, HandlersBelongToOneThread) {
  CapturedBoxes main_boxes;
  std::vector<Shown> other_shown;
  testing::internal::CaptureStderr();
  std::thread other([&] {
    ShowMessageBox(u"QuarnelXML", u"from a thread without a handler");
    SetMessageBoxHandler([&](std::u16string_view title, std::u16string_view text) {
      other_shown.push_back({std::u16string(title), std::u16string(text)});
    });
    ShowMessageBox(u"QuarnelXML", u"from the other thread");
  });
  // The join comes before other_shown and the captured output are read, so the other thread has
  // finished with both.
  other.join();
  ShowMessageBox(u"QuarnelXML", u"from the main thread");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "QuarnelXML: from a thread without a handler\n");
  ASSERT_EQ(other_shown.size(), 1u);
  EXPECT_EQ(other_shown[0].text, u"from the other thread");
  ASSERT_EQ(main_boxes.shown.size(), 1u);
  EXPECT_EQ(main_boxes.shown[0].text, u"from the main thread");
}

TEST(MessageBoxTest, HandlerMayReplaceItselfWhileShowing) {
  std::vector<std::u16string> seen;
  SetMessageBoxHandler([&](std::u16string_view, std::u16string_view text) {
    seen.emplace_back(text);
    // The handler replaces itself during its own call. "one" still goes to the first handler, and
    // the second takes over from the next box, so "two" gets the prefix.
    SetMessageBoxHandler([&](std::u16string_view, std::u16string_view next) {
      seen.emplace_back(u"second: " + std::u16string(next));
    });
  });
  ShowMessageBox(u"QuarnelXML", u"one");
  ShowMessageBox(u"QuarnelXML", u"two");
  // The handlers refer to the local seen, so they must be removed before the test returns.
  SetMessageBoxHandler({});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], u"one");
  EXPECT_EQ(seen[1], u"second: two");
}

}  // namespace
}  // namespace automation
