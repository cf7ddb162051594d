// How many generated entities this machine can hold: `--entities` beyond it is refused before
// any work, instead of running out of memory half-way.
#pragma once

#include <cstdint>

namespace qnxml_cli {

// Peak memory of `qnxml save --entities N` per entity: measured as the peak resident set of
// the Release build beyond its 9.5 MB at no entity (100,000 entities: 411 bytes each;
// 1,000,000: 403; 2,000,000: 406), with a quarter more as a margin.
inline constexpr std::uint64_t kBytesPerEntity = 512;

// MemAvailable of /proc/meminfo in bytes; 0 when it cannot be read.
std::uint64_t AvailableMemory();
// Raises automation::Error 7 (out of memory) when `count` entities would need more than
// `available` bytes; `available` 0 means unknown and refuses nothing.
void CheckEntityBudget(std::uint64_t count, std::uint64_t available);

}  // namespace qnxml_cli
