// --entities against the machine's memory: refused with error 7 and the figures beyond it.
#include "entity_budget.h"

#include <gtest/gtest.h>

#include "automation/error.h"
#include "automation/unicode.h"

namespace {

using qnxml_cli::CheckEntityBudget;
using qnxml_cli::kBytesPerEntity;

TEST(EntityBudget, AllowsWhatFitsAndRefusesOneMore) {
  const std::uint64_t available = 100'000 * kBytesPerEntity + 5;
  EXPECT_NO_THROW(CheckEntityBudget(100'000, available));
  try {
    CheckEntityBudget(100'001, available);
    FAIL() << "100,001 entities fit into the memory of 100,000";
  } catch (const automation::Error& error) {
    EXPECT_EQ(error.Number(), 7);
    EXPECT_EQ(automation::ToUtf8(error.Description()),
              "Out of memory: --entities 100001 needs about 48 MB, this machine has 48 MB "
              "available (at most 100000 entities)");
  }
}

// A million entities peak at about 400 MB: they fit into 600 MB and not into 300 MB.
TEST(EntityBudget, FollowsTheMeasuredPeakOfAMillionEntities) {
  constexpr std::uint64_t kMegabyte = 1 << 20;
  EXPECT_NO_THROW(CheckEntityBudget(1'000'000, 600 * kMegabyte));
  EXPECT_THROW(CheckEntityBudget(1'000'000, 300 * kMegabyte), automation::Error);
}

TEST(EntityBudget, UnknownMemoryRefusesNothing) {
  // An amount of 0 means the memory is unknown, so even four billion entities pass.
  EXPECT_NO_THROW(CheckEntityBudget(4'000'000'000ULL, 0));
}

TEST(EntityBudget, ThisMachineReportsItsMemory) {
  EXPECT_GT(qnxml_cli::AvailableMemory(), 0u);
}

}  // namespace
