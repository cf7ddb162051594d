#include "check_report.h"

#include <nlohmann/json.hpp>

#include "automation/unicode.h"

namespace qnxml_cli {
namespace {

using Kind = qnxml::LoadFinding::Kind;

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kValueRefused:
      return "value-refused";
    case Kind::kUnknownMember:
      return "unknown-member";
    case Kind::kUnresolvedReference:
      return "unresolved-reference";
    case Kind::kUnknownElement:
      return "unknown-element";
    case Kind::kEntityFailed:
      return "entity-failed";
    case Kind::kParseError:
      return "parse-error";
    case Kind::kNotRestored:
      return "not-restored";
    case Kind::kApproximated:
      return "approximated";
    case Kind::kDamaged:
      return "damaged";
  }
  return "finding";
}

std::string Utf8(const std::u16string& text) {
  return automation::ToUtf8(text);
}

// " (error 380: Invalid property value)", or nothing when the finding has no error.
std::string Because(const qnxml::LoadFinding& finding) {
  if (finding.number == 0 && finding.description.empty()) return "";
  std::string text = " (";
  if (finding.number != 0) text += "error " + std::to_string(finding.number) + ": ";
  return text + Utf8(finding.description) + ")";
}

}  // namespace

void CheckReport::SetResult(std::int32_t result, std::string message) {
  result_ = result;
  message_ = std::move(message);
}

std::string CheckReport::Describe(const qnxml::LoadFinding& finding) {
  const std::string tag = "<" + finding.tag + ">";
  const std::string member = Utf8(finding.member);
  const std::string value = "\"" + Utf8(finding.value) + "\"";
  switch (finding.kind) {
    case Kind::kValueRefused:
      return "value " + value + " of " + member + " refused, " + member + " left as it was" +
             Because(finding);
    case Kind::kUnknownMember:
      return "no member " + member + "; element " + tag + " skipped" + Because(finding);
    case Kind::kUnresolvedReference:
      return member + " refers to " + value + ", which the file does not define; not restored" +
             Because(finding);
    case Kind::kUnknownElement:
      // Without an error number the description only says what the line says already.
      return tag + ": element of no known kind; skipped" +
             (finding.number != 0 ? Because(finding) : std::string());
    case Kind::kEntityFailed:
      return tag + ": entity not loaded, nor the rest of its list" + Because(finding);
    case Kind::kParseError:
      return "not well-formed, nothing loaded" + Because(finding);
    case Kind::kNotRestored:
      return finding.tag + ": not restored" + Because(finding);
    case Kind::kApproximated:
      return finding.tag + ": approximated" + Because(finding);
    case Kind::kDamaged:
      return "damaged, the rest not loaded" + Because(finding);
  }
  return tag + Because(finding);
}

std::string CheckReport::FindingLine(const std::string& file, const qnxml::LoadFinding& finding) {
  std::string place = file + ":";
  if (finding.line != 0) {
    place += std::to_string(finding.line) + ":";
    // A DXF file's findings stand at the line of a group code, without a column.
    if (finding.column != 0) place += std::to_string(finding.column) + ":";
  }
  return place + " " + Describe(finding);
}

std::string CheckReport::Summary() const {
  if (Clean()) return file_ + ": loads whole, nothing skipped";
  const std::string count =
      std::to_string(findings_.size()) + (findings_.size() == 1 ? " finding" : " findings");
  if (result_ == 0) return file_ + ": loaded with " + count;
  std::string text = file_ + ": load failed with result " + std::to_string(result_);
  if (!message_.empty()) text += " (" + message_ + ")";
  return text + "; " + count;
}

std::string CheckReport::Text() const {
  std::string text;
  for (const auto& finding : findings_)
    text += FindingLine(file_, finding) + "\n";
  return text + Summary() + "\n";
}

std::string CheckReport::Json() const {
  nlohmann::ordered_json json;
  json["file"] = file_;
  json["result"] = result_;
  json["complete"] = Clean();
  json["message"] = message_;
  json["findings"] = nlohmann::ordered_json::array();
  for (const auto& finding : findings_) {
    nlohmann::ordered_json item;
    item["kind"] = KindName(finding.kind);
    item["line"] = finding.line;
    item["column"] = finding.column;
    item["element"] = finding.tag;
    item["member"] = Utf8(finding.member);
    item["value"] = Utf8(finding.value);
    item["number"] = finding.number;
    item["description"] = Utf8(finding.description);
    item["message"] = Describe(finding);
    json["findings"].push_back(std::move(item));
  }
  nlohmann::ordered_json not_restored = nlohmann::ordered_json::object();
  for (const auto& finding : findings_) {
    if (finding.kind != Kind::kNotRestored) continue;
    not_restored[finding.tag] = not_restored.value(finding.tag, 0) + 1;
  }
  if (!not_restored.empty()) json["not restored"] = std::move(not_restored);
  json["summary"] = Summary();
  // Texts from the file may hold bytes that are no UTF-8; they are replaced, not refused.
  return json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace qnxml_cli
