#include "qnxml/dxf/dxf_findings.h"

namespace qnxml::dxf {

void ImportFindings::Damaged(std::uint32_t line, std::u16string why) {
  LoadFinding finding;
  finding.kind = LoadFinding::Kind::kDamaged;
  finding.line = line;
  finding.description = why;
  Add(std::move(finding));
  const std::lock_guard lock(mutex_);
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

std::vector<LoadFinding> ImportFindings::Since(std::size_t& told) {
  const std::lock_guard lock(mutex_);
  std::vector<LoadFinding> made(findings.begin() + static_cast<std::ptrdiff_t>(told),
                                findings.end());
  told = findings.size();
  return made;
}

}  // namespace qnxml::dxf
