#include "xml/allocation.h"

#include <gtest/gtest.h>

#include "xml/document.h"
#include "xml/xml_test_support.h"

namespace xml {
namespace {

using namespace testing_support;
namespace code = parse_error_code;

// ---------------------------------------------------------------------------------------------
// Allocation failures

using BuildStep = std::function<void(const std::function<void()>&)>;

// Builds a drawing of many pugixml pages through `step`, one tree operation a call. Names and
// values of uneven lengths let the page boundaries fall on every kind of operation; four strings
// larger than a page get blocks of their own, at a new element's name, a new attribute's name, a
// new value and a replaced value.
void BuildLargeDrawing(Document& doc, const BuildStep& step) {
  Element root;
  step([&] { root = doc.CreateElement(u"drawing"); });
  step([&] { doc.AppendChild(root); });
  for (int i = 0; i < 200; ++i) {
    const auto length = [i](int larger_at) -> std::size_t {
      return i == larger_at ? 40000 : static_cast<std::size_t>(i * 7919 + larger_at) % 1200;
    };
    const std::string name = "m" + std::string(length(50), 'n');
    const std::string attribute = "a" + std::string(length(100), 'n');
    const std::u16string value(length(150), u'v');
    const std::u16string replacement(length(199), u'w');
    Element member;
    step([&] { member = doc.CreateElement(std::string_view(name)); });
    step([&] { root.AppendChild(member); });
    step([&] { member.SetAttribute(attribute, value); });
    step([&] { member.SetAttribute("value", value); });
    step([&] { member.SetAttribute("value", replacement); });
    step([&] { root.AppendNewChildWithAttribute(name, attribute, value); });
  }
}

// The document's text, or "" while it has no root.
std::string TextOrEmpty(const Document& doc) {
  try {
    return doc.SaveToString();
  } catch (const Error& error) {
    if (error.Number() != 91) throw;
    return {};
  }
}

// The text a clean build has after its first `count` steps.
std::string CleanTextAfter(std::size_t count) {
  Document doc;
  std::size_t index = 0;
  BuildLargeDrawing(doc, [&](const std::function<void()>& operation) {
    if (index++ < count) operation();
  });
  return TextOrEmpty(doc);
}

TEST(BuildAllocationFaults, OnlyTheChosenAllocationOfTheCallingThreadFails) {
  const std::string long_name(40000, 'n');  // larger than a page: a block of its own
  const AllocationFaults fault(1);
  std::thread other([&] {
    Document doc;
    EXPECT_NO_THROW(doc.CreateElement(std::string_view(long_name)));
  });
  other.join();
  EXPECT_FALSE(fault.Fired());
  EXPECT_EQ(fault.Allocations(), 0);

  Document doc;
  EXPECT_EQ(CaptureError([&] { doc.CreateElement(std::string_view(long_name)); }).Number(), 7);
  EXPECT_TRUE(fault.Fired());
  EXPECT_EQ(fault.Allocations(), 1);
  doc.AppendChild(doc.CreateElement(std::string_view(long_name)));  // later ones succeed
  const long allocations = fault.Allocations();
  EXPECT_GT(allocations, 1);
  const std::string long_value(40000, 'v');
  {
    const AllocationFaults nested(0);
    doc.DocumentElement().SetAttribute("a", FromUtf8(long_value));
    EXPECT_GT(nested.Allocations(), 0);
    EXPECT_FALSE(nested.Fired());
  }
  EXPECT_EQ(fault.Allocations(), allocations);  // the nested one suspended this one
  EXPECT_EQ(doc.SaveToString(), "<" + long_name + " a=\"" + long_value + "\"/>");
}

// Each fault point is hit once: the operation raises 7 and changes nothing, and once repeated it
// succeeds, so the document ends as a clean build does.
TEST(BuildAllocationFaults, EveryFailingAllocationOfABuildRaises7AndChangesNothing) {
  std::string clean_text;
  long allocations = 0;
  {
    const AllocationFaults counting(0);
    Document doc;
    BuildLargeDrawing(doc, [](const std::function<void()>& operation) { operation(); });
    allocations = counting.Allocations();
    clean_text = doc.SaveToString();
  }
  ASSERT_GT(allocations, 20);
  for (long k = 1; k <= allocations; ++k) {
    Document doc;
    int raised = 0;
    std::size_t failed_step = 0;
    std::string text_after_failure;
    {
      const AllocationFaults fault(k);
      std::size_t index = 0;
      BuildLargeDrawing(doc, [&](const std::function<void()>& operation) {
        ++index;
        const Error error = [&] {
          try {
            operation();
          } catch (const Error& raised_error) {
            return raised_error;
          }
          return Error(0);
        }();
        if (error.Number() == 0) return;
        EXPECT_EQ(error.Number(), 7) << k;
        ++raised;
        failed_step = index;
        text_after_failure = TextOrEmpty(doc);
        operation();
      });
      ASSERT_TRUE(fault.Fired()) << k;
    }
    ASSERT_EQ(raised, 1) << k;
    ASSERT_EQ(text_after_failure, CleanTextAfter(failed_step - 1)) << k << " step " << failed_step;
    ASSERT_EQ(doc.SaveToString(), clean_text) << k;
  }
}

using LoadAllocationFaults = TempFolder;

TEST_F(LoadAllocationFaults, EveryFailingAllocationOfALoadRaises7AndLeavesTheDocumentEmpty) {
  std::string text = "<!--drawing--><?app version 2?><drawing>";
  for (int i = 0; i < 5000; ++i) {
    text += "<m a=\"" + std::to_string(i) + "\" b=\"&amp;\">text<![CDATA[x]]></m>";
  }
  text += "</drawing>";
  const fs::path path = folder_ / "large.xml";
  WriteFile(path, text);
  Document doc;
  long allocations = 0;
  {
    const AllocationFaults counting(0);
    ASSERT_TRUE(doc.Load(U16(path))) << ReasonOf(doc);
    allocations = counting.Allocations();
  }
  const std::string saved = doc.SaveToString();
  ASSERT_GT(allocations, 10);
  for (long k = 1; k <= allocations; ++k) {
    ASSERT_TRUE(doc.LoadBuffer("<previous/>"));
    Error error(0);
    {
      const AllocationFaults fault(k);
      error = CaptureError([&] { doc.Load(U16(path)); });
      ASSERT_TRUE(fault.Fired()) << k;
    }
    ASSERT_EQ(error.Number(), 7) << k;
    EXPECT_EQ(doc.GetParseError().error_code, code::kOutOfMemory) << k;
    EXPECT_EQ(CaptureError([&] { doc.DocumentElement(); }).Number(), 91) << k;
    EXPECT_EQ(CaptureError([&] { doc.SaveToString(); }).Number(), 91) << k;
  }
  ASSERT_TRUE(doc.Load(U16(path))) << ReasonOf(doc);
  EXPECT_EQ(doc.SaveToString(), saved);
}

}  // namespace
}  // namespace xml
