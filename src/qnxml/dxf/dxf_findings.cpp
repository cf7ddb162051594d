#include "qnxml/dxf/dxf_findings.h"

#include "automation/conversions.h"
#include "qnxml/dxf/dxf_mapping.h"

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

void ImportFindings::Shared(const std::string& key, LoadFinding::Kind kind, std::string_view tag,
                            std::uint32_t line, const std::function<std::u16string()>& what) {
  auto [shared, first] = shared_.try_emplace(key);
  if (first) {
    shared->second.finding = findings.size();
    shared->second.what = what();
    Note(kind, tag, line, {});
    auto& counts = kind == LoadFinding::Kind::kNotRestored ? not_restored : approximated;
    ++counts[std::string(tag)];
  }
  ++shared->second.objects;
}

void ImportFindings::ForeignXdata(const DxfObject& object, const DxfObjects& objects) {
  for (const Tag& tag : object.tags) {
    if (tag.code != 1001 || tag.value == kAppName) continue;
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

void ImportFindings::CountShared() {
  for (const auto& [key, shared] : shared_) {
    findings[shared.finding].description = shared.what + u", on " +
                                           automation::StringFromLong(shared.objects) +
                                           (shared.objects == 1 ? u" object" : u" objects");
  }
}

}  // namespace qnxml::dxf
