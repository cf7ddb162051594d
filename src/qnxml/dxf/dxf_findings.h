// What an import notes on the way, in file order: what did not come in, what came in
// approximated, and where the file is damaged. Noted on the thread that builds, told on the one
// that loads.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "qnxml/dxf/dxf_objects.h"
#include "qnxml/load/load_context.h"

namespace qnxml::dxf {

class ImportFindings {
 public:
  void NotRestored(const DxfObject& object, std::u16string why);
  void Approximated(const DxfObject& object, std::u16string why);
  // A finding of `kind` on `object`, counted under no type.
  void Note(LoadFinding::Kind kind, const DxfObject& object, std::u16string why);
  // A finding on what the file names `tag` (a header variable, say), counted under no type.
  void Note(LoadFinding::Kind kind, std::string_view tag, std::uint32_t line, std::u16string why);
  // Part of the file could not be read; the first such reason is the import's damage.
  void Damaged(std::uint32_t line, std::u16string why);

  // The findings after the first `told`, which then counts them too.
  std::vector<LoadFinding> Since(std::size_t& told);

  // Read once the noting is over.
  std::vector<LoadFinding> findings;
  std::map<std::string, std::uint64_t> not_restored;  // by DXF type
  std::map<std::string, std::uint64_t> approximated;  // by DXF type
  std::u16string damage;

 private:
  void Add(LoadFinding finding);

  std::mutex mutex_;
};

}  // namespace qnxml::dxf
