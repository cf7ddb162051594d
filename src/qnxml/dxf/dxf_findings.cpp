/*
 * Collects what an import found damaged, left out or approximated, and counts the latter two by
 * type. Findings that many objects share are entered once with an empty description, which
 * CountShared fills in when the number of objects is known; until then Since holds back everything
 * from the first of them on.
 */
#include "qnxml/dxf/dxf_findings.h"

#include <algorithm>

#include "automation/conversions.h"
#include "qnxml/dxf/dxf_mapping.h"

namespace qnxml::dxf {

void ImportFindings::Damaged(std::uint32_t line, std::u16string why) {
  LoadFinding finding;
  finding.kind = LoadFinding::Kind::kDamaged;
  finding.line = line;
  finding.description = why;
  Add(std::move(finding));
  // Locked only after Add has returned, because Add takes the same mutex.
  const std::lock_guard lock(mutex_);
  // Only the first damage is kept here; the finding above has its own copy of the text.
  if (damage.empty()) damage = std::move(why);
}

void ImportFindings::NotRestored(const DxfObject& object, std::u16string why) {
  Note(LoadFinding::Kind::kNotRestored, object, std::move(why));
  const std::lock_guard lock(mutex_);
  ++not_restored[std::string(object.Type())];
}

void ImportFindings::Approximated(const DxfObject& object, std::u16string why) {
  Note(LoadFinding::Kind::kApproximated, object, std::move(why));
  const std::lock_guard lock(mutex_);
  ++approximated[std::string(object.Type())];
}

void ImportFindings::Note(LoadFinding::Kind kind, const DxfObject& object, std::u16string why) {
  Note(kind, object.Type(), object.line, std::move(why));
}

void ImportFindings::Note(LoadFinding::Kind kind, std::string_view tag, std::uint32_t line,
                          std::u16string why) {
  LoadFinding finding;
  finding.kind = kind;
  finding.tag = std::string(tag);
  finding.line = line;
  finding.description = std::move(why);
  Add(std::move(finding));
}

void ImportFindings::Add(LoadFinding finding) {
  const std::lock_guard lock(mutex_);
  findings.push_back(std::move(finding));
}

void ImportFindings::Shared(const std::string& key, LoadFinding::Kind kind, std::string_view tag,
                            std::uint32_t line, const std::function<std::u16string()>& what) {
  // The first call for a key makes the finding and asks `what` for its text; later calls only
  // raise the count.
  auto [shared, first] = shared_.try_emplace(key);
  if (first) {
    {
      const std::lock_guard lock(mutex_);
      // This is the index the Note below fills, so no other finding may come in between.
      shared->second.finding = findings.size();
      uncounted_from_ = std::min(uncounted_from_, findings.size());
      auto& counts = kind == LoadFinding::Kind::kNotRestored ? not_restored : approximated;
      ++counts[std::string(tag)];
    }
    shared->second.what = what();
    Note(kind, tag, line, {});
  }
  ++shared->second.objects;
}

void ImportFindings::ForeignXdata(const DxfObject& object, const DxfObjects& objects) {
  for (const Tag& tag : object.Tags()) {
    if (tag.code != 1001 || tag.value == kAppName) continue;
    // The prefix keeps an application's name from meeting another key, such as the one for
    // transparency.
    Shared("XDATA " + std::string(tag.value), LoadFinding::Kind::kNotRestored, "XDATA", tag.line,
           [&] { return u"the extended data of application " + objects.Decode(tag.value); });
  }
}

void ImportFindings::Transparency(const DxfObject& object) {
  if (const Tag* tag = object.Find(440); tag != nullptr) {
    Shared("TRANSPARENCY", LoadFinding::Kind::kApproximated, "TRANSPARENCY", tag->line,
           [] { return std::u16string(u"the transparency (440) of entities, drawn opaque"); });
  }
}

// Belongs after the last call of Shared. Three entities with a transparency end up as one finding
// that closes with ", on 3 objects".
void ImportFindings::CountShared() {
  const std::lock_guard lock(mutex_);
  for (const auto& [key, shared] : shared_) {
    findings[shared.finding].description = shared.what + u", on " +
                                           automation::StringFromLong(shared.objects) +
                                           (shared.objects == 1 ? u" object" : u" objects");
  }
  // With no finding waiting for its count, Since may give out all of them.
  uncounted_from_ = SIZE_MAX;
}

std::vector<LoadFinding> ImportFindings::Since(std::size_t& told) {
  const std::lock_guard lock(mutex_);
  // With ten findings and the first shared one at index 4, a caller starting at 0 gets four and
  // its `told` becomes 4; after CountShared the next call gives the other six.
  const std::size_t whole = std::min(findings.size(), uncounted_from_);
  if (told >= whole) return {};
  std::vector<LoadFinding> made(findings.begin() + static_cast<std::ptrdiff_t>(told),
                                findings.begin() + static_cast<std::ptrdiff_t>(whole));
  told = whole;
  return made;
}

}  // namespace qnxml::dxf
