#include "qnxml/dxf/dxf_findings.h"

namespace qnxml::dxf {

void ImportFindings::Damaged(std::uint32_t line, std::u16string why) {
  LoadFinding finding;
  finding.kind = LoadFinding::Kind::kDamaged;
  finding.line = line;
  finding.description = why;
  findings.push_back(std::move(finding));
  if (damage.empty()) damage = std::move(why);
}

void ImportFindings::NotRestored(const DxfObject& object, std::u16string why) {
  Note(LoadFinding::Kind::kNotRestored, object, std::move(why));
  ++not_restored[std::string(object.type)];
}

void ImportFindings::Approximated(const DxfObject& object, std::u16string why) {
  Note(LoadFinding::Kind::kApproximated, object, std::move(why));
  ++approximated[std::string(object.type)];
}

void ImportFindings::Note(LoadFinding::Kind kind, const DxfObject& object, std::u16string why) {
  Note(kind, object.type, object.line, std::move(why));
}

void ImportFindings::Note(LoadFinding::Kind kind, std::string_view tag, std::uint32_t line,
                          std::u16string why) {
  LoadFinding finding;
  finding.kind = kind;
  finding.tag = std::string(tag);
  finding.line = line;
  finding.description = std::move(why);
  findings.push_back(std::move(finding));
}

}  // namespace qnxml::dxf
