// --entities against the machine's memory: refused with error 7 and the figures beyond it.
#include "entity_budget.h"

#include <gtest/gtest.h>

#include "automation/error.h"
#include "automation/unicode.h"

namespace {

using qnxml_cli::CheckEntityBudget;
using qnxml_cli::kBytesPerEntity;

TEST(EntityBudget, AllowsWhatFitsAndRefusesOneMore) {
  // Five bytes more than 1000 entities need, so the limit has to round down: 1000 pass and 1001 do
  // not.
  const std::uint64_t available = 1000 * kBytesPerEntity + 5;
  EXPECT_NO_THROW(CheckEntityBudget(1000, available));
  try {
    CheckEntityBudget(1001, available);
    FAIL() << "1001 entities fit into the memory of 1000";
  } catch (const automation::Error& error) {
    EXPECT_EQ(error.Number(), 7);
    // Need and supply both round to 2 MB here, so the count in brackets is what explains the
    // refusal.
    EXPECT_EQ(automation::ToUtf8(error.Description()),
              "Out of memory: --entities 1001 needs about 2 MB, this machine has 2 MB available "
              "(at most 1000 entities)");
  }
}

TEST(EntityBudget, UnknownMemoryRefusesNothing) {
  // An amount of 0 means the memory is unknown, so even four billion entities pass.
  EXPECT_NO_THROW(CheckEntityBudget(4'000'000'000ULL, 0));
}

TEST(EntityBudget, ThisMachineReportsItsMemory) {
  EXPECT_GT(qnxml_cli::AvailableMemory(), 0u);
}

}  // namespace
