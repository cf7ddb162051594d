// What an import notes on the way, in file order: what did not come in, what came in
// approximated, and where the file is damaged. Noted on the thread that builds, told on the one
// that loads.
#pragma once

#include <cstdint>
#include <functional>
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
  // Extended data of other applications does not come in: each application is named once, at
  // the first object that carries it; CountShared says on how many objects.
  void ForeignXdata(const DxfObject& object, const DxfObjects& objects);
  // An entity's transparency (440) does not come in: said once, likewise.
  void Transparency(const DxfObject& object);
  // Ends each finding said once for many objects with their number.
  void CountShared();

  // The findings after the first `told` that are whole, which then counts them too.
  std::vector<LoadFinding> Since(std::size_t& told);

  // Read once the noting is over.
  std::vector<LoadFinding> findings;
  std::map<std::string, std::uint64_t> not_restored;  // by DXF type
  std::map<std::string, std::uint64_t> approximated;  // by DXF type
  std::u16string damage;

 private:
  // One finding for all the objects that share `key`, at the first of them.
  void Shared(const std::string& key, LoadFinding::Kind kind, std::string_view tag,
              std::uint32_t line, const std::function<std::u16string()>& what);
  void Add(LoadFinding finding);

  struct SharedFinding {
    std::size_t finding = 0;  // its index in `findings`
    std::u16string what;
    std::int32_t objects = 0;
  };
  std::map<std::string, SharedFinding> shared_;
  // Findings from the first shared one on wait for CountShared: its text is not whole before.
  std::size_t uncounted_from_ = SIZE_MAX;
  std::mutex mutex_;
};

}  // namespace qnxml::dxf
