/*
 * Compares the memory that a number of entities would take with what the system reports as
 * available, and raises an out of memory error when it is too little.
 */
#include "entity_budget.h"

#include <fstream>
#include <sstream>
#include <string>

#include "automation/error.h"
#include "automation/unicode.h"

namespace qnxml_cli {

std::uint64_t AvailableMemory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kilobytes = 0;
  std::string unit;
  // Each pass reads a name, a number and a unit; the loop ends at the first group that does not
  // fit this form.
  while (meminfo >> key >> kilobytes >> unit) {
    if (key == "MemAvailable:") return kilobytes * 1024;
  }
  return 0;
}

void CheckEntityBudget(std::uint64_t count, std::uint64_t available) {
  // Dividing the available bytes avoids multiplying count, which could overflow. With 2,900,000
  // bytes available the limit is 1000: 1000 entities pass and 1001 are refused.
  if (available == 0 || count <= available / kBytesPerEntity) return;
  const auto megabytes = [](std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MB"; };
  std::ostringstream text;
  text << "Out of memory: --entities " << count << " needs about "
       << megabytes(count * kBytesPerEntity) << ", this machine has " << megabytes(available)
       << " available (at most " << available / kBytesPerEntity << " entities)";
  automation::Raise(
      automation::Error(automation::errnum::kOutOfMemory, {}, automation::FromUtf8(text.str())));
}

}  // namespace qnxml_cli
