/*
 * Gathers the findings of one load and writes them as compiler-style lines or as JSON. OnFinding
 * stores each finding as a few numbers and the ids of shared texts, and SetResult adds the outcome
 * of the load; without it the result counts as 0, a success. Writing walks the findings through
 * InFileOrder, turns each Stored into a View with ViewOf, and lets the View word it. The static
 * FindingLine and Describe build a View straight from a finding, so both paths share one wording.
 */
#include "check_report.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>

#include "automation/unicode.h"
#include "file_census.h"
#include "xml/parse_codes.h"

namespace qnxml_cli {
namespace {

using Kind = qnxml::LoadFinding::Kind;

// These names go out as "kind" in the JSON, so changing one changes what its readers see. The
// switch has no default, which lets a compiler that warns of unhandled enumerators point at a kind
// added without a name.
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
    case Kind::kNotCarried:
      return "not-carried";
    case Kind::kNotRestored:
      return "not-restored";
    case Kind::kApproximated:
      return "approximated";
    case Kind::kDamaged:
      return "damaged";
  }
  return "finding";
}

const char* SeverityName(Severity severity) {
  return severity == Severity::kNote ? "note" : "error";
}

// "1 error", "2 notes".
std::string Counted(std::size_t count, const char* what) {
  return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

// Texts from the file may hold bytes that are no UTF-8; they are replaced, not refused.
std::string Dumped(const nlohmann::ordered_json& json) {
  // The indent of -1 keeps a value on a single line, on which WriteJson's layout of one finding
  // per line rests. With the library's default strict handler, invalid UTF-8 would throw here.
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

// A finding's texts in UTF-8, as the report keeps them.
struct CheckReport::View {
  Kind kind;
  std::uint32_t line;
  std::uint32_t column;
  std::int32_t number;
  std::string_view tag;
  std::string_view member;
  std::string_view value;
  std::string_view description;

  // The converted texts go into strings the caller owns, because the View only borrows them, and
  // borrows the tag from the finding. All of these must outlive the View, and reusing the strings
  // for another finding invalidates the earlier View.
  static View Of(const qnxml::LoadFinding& finding, std::string& member, std::string& value,
                 std::string& description) {
    member = automation::ToUtf8(finding.member);
    value = automation::ToUtf8(finding.value);
    description = automation::ToUtf8(finding.description);
    return {finding.kind, finding.line, finding.column, finding.number,
            finding.tag,  member,       value,          description};
  }

  // " (error 380: Invalid property value)", or nothing when the finding has no error.
  std::string Because() const {
    // Number 0 means no error number: with the description "x" the result is then " (x)". The
    // leading space lets callers append the result to a sentence without testing whether it is
    // empty.
    if (number == 0 && description.empty()) return "";
    std::string text = " (";
    if (number != 0) text += "error " + std::to_string(number) + ": ";
    return text + std::string(description) + ")";
  }

  std::string Describe() const {
    const std::string element = "<" + std::string(tag) + ">";
    const std::string name(member);
    const std::string quoted = "\"" + std::string(value) + "\"";
    switch (kind) {
      case Kind::kValueRefused:
        // The description of an insert's values says which of them were set.
        if (member == "InsertAttributes")
          return "value " + quoted + " of " + name + " refused" + Because();
        return "value " + quoted + " of " + name + " refused, " + name + " left as it was" +
               Because();
      // The description is left out of this wording; Json() still gives it in a field of its own.
      case Kind::kNotCarried:
        return "value " + quoted + " of " + name +
               " is of a kind the format does not carry back; " + name + " left as it was";
      case Kind::kUnknownMember:
        return "no member " + name + "; element " + element + " skipped" + Because();
      case Kind::kUnresolvedReference:
        return name + " refers to " + quoted + ", which the file does not define; not restored" +
               Because();
      case Kind::kUnknownElement:
        // Without an error number the description only says what the line says already.
        return element + ": element of no known kind; skipped" +
               (number != 0 ? Because() : std::string());
      case Kind::kEntityFailed:
        if (!IsEntityTag(tag)) {
          return element + ": no entity of this kind; not loaded, nor the rest of its list" +
                 Because();
        }
        return element + ": entity not loaded, nor the rest of its list" + Because();
      case Kind::kParseError:
        // The reason names the file again: the line says it once.
        if (number == xml::parse_error_code::kFileNotFound)
          return "cannot be found, nothing loaded";
        if (number == xml::parse_error_code::kFileUnreadable) {
          return "cannot be read, nothing loaded" + Because();
        }
        return "not well-formed, nothing loaded" + Because();
      // The tag is a DXF type here, by which WriteJson counts these findings, so it stands without
      // angle brackets.
      case Kind::kNotRestored:
        return std::string(tag) + ": not restored" + Because();
      case Kind::kApproximated:
        return std::string(tag) + ": approximated" + Because();
      case Kind::kDamaged:
        return "damaged, the rest not loaded" + Because();
    }
    return element + Because();
  }

  std::string Line(const std::string& file) const {
    std::string text = file + ":";
    if (line != 0) text += std::to_string(line) + ":";
    // A DXF file's findings stand at the line of a group code, without a column.
    if (line != 0 && column != 0) text += std::to_string(column) + ":";
    return text + " " + SeverityName(SeverityOf(kind)) + ": " + Describe();
  }

  nlohmann::ordered_json Json() const {
    nlohmann::ordered_json item;
    item["severity"] = SeverityName(SeverityOf(kind));
    item["kind"] = KindName(kind);
    item["line"] = line;
    item["column"] = column;
    item["element"] = tag;
    item["member"] = member;
    item["value"] = value;
    item["number"] = number;
    item["description"] = description;
    item["message"] = Describe();
    return item;
  }
};

// What a format cannot carry, or a DXF file holds that the drawing has no kind for, is no
// fault of the file.
Severity SeverityOf(Kind kind) {
  // A kind not named here is an error, so a newly added one makes Passed() fail until it is listed
  // as a note. The count in errors_ and the printed severity both come from this function, which
  // keeps them in agreement.
  return kind == Kind::kNotCarried || kind == Kind::kNotRestored || kind == Kind::kApproximated
             ? Severity::kNote
             : Severity::kError;
}

// The id of a text is its index in texts_: the first text gets 0, the next new one 1, and a repeat
// gets its earlier id because try_emplace then inserts nothing. texts_ points at the map's own
// keys, which do not move when an unordered_map rehashes; erasing an entry would leave its pointer
// dangling.
std::uint32_t CheckReport::Intern(std::string text) {
  const auto [entry, added] =
      text_ids_.try_emplace(std::move(text), static_cast<std::uint32_t>(texts_.size()));
  if (added) texts_.push_back(&entry->first);
  return entry->second;
}

void CheckReport::OnFinding(const qnxml::LoadFinding& finding) {
  const bool placed = finding.line != 0;
  Stored stored{finding.line,
                finding.column,
                finding.number,
                Intern(finding.tag),
                Intern(automation::ToUtf8(finding.member)),
                Intern(automation::ToUtf8(finding.value)),
                Intern(automation::ToUtf8(finding.description)),
                finding.kind,
                placed};
  if (!placed && !findings_.empty()) {
    stored.line = findings_.back().line;
    stored.column = findings_.back().column;
  }
  findings_.push_back(stored);
  if (SeverityOf(finding.kind) == Severity::kError) ++errors_;
}

void CheckReport::SetResult(std::int32_t result, std::string message) {
  result_ = result;
  message_ = std::move(message);
}

// A nonzero result fails the file even when no finding was stored. Under strict the list must be
// empty, so a single note is enough to fail.
bool CheckReport::Passed(bool strict) const {
  return result_ == 0 && errors_ == 0 && (!strict || findings_.empty());
}

// Hides a borrowed place again by giving 0 for it, so that Line() prints none. The texts point
// into the keys of text_ids_, so the View must not outlive the report.
CheckReport::View CheckReport::ViewOf(const Stored& stored) const {
  return {stored.kind,
          stored.placed ? stored.line : 0,
          stored.placed ? stored.column : 0,
          stored.number,
          *texts_[stored.tag],
          *texts_[stored.member],
          *texts_[stored.value],
          *texts_[stored.description]};
}

// Findings come mostly in file order already; those told later (a reference resolved after the
// last element) are put in their place, by a sorted list of indexes made only then.
template <class F>
void CheckReport::InFileOrder(F&& visit) const {
  const auto before = [](const Stored& a, const Stored& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  };
  if (std::is_sorted(findings_.begin(), findings_.end(), before)) {
    for (const Stored& stored : findings_)
      visit(stored);
    return;
  }
  std::vector<std::uint32_t> order(findings_.size());
  for (std::uint32_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return before(findings_[a], findings_[b]);
  });
  for (const std::uint32_t i : order)
    visit(findings_[i]);
}

// Two errors and one note give "2 errors and 1 note". After a failed load the counts follow the
// result, as in "a.xml: load failed with result 3 (text); 2 errors", and are dropped with their
// semicolon when there are no findings.
std::string CheckReport::Summary() const {
  std::string counts;
  if (errors_ != 0) counts = Counted(errors_, "error");
  if (Notes() != 0) counts += (counts.empty() ? "" : " and ") + Counted(Notes(), "note");
  if (result_ != 0) {
    std::string text = file_ + ": load failed with result " + std::to_string(result_);
    if (!message_.empty()) text += " (" + message_ + ")";
    return counts.empty() ? text : text + "; " + counts;
  }
  if (findings_.empty()) return file_ + ": loads whole, nothing skipped";
  if (errors_ == 0) return file_ + ": loads whole, with " + counts;
  return file_ + ": loaded with " + counts;
}

void CheckReport::WriteText(std::ostream& out) const {
  InFileOrder([&](const Stored& stored) { out << ViewOf(stored).Line(file_) << "\n"; });
  out << Summary() << "\n";
}

// The last line gets no newline, so that the object can stand inside a larger text; Json() adds
// one itself.
void CheckReport::WriteJson(std::ostream& out, int indent) const {
  const std::string pad(static_cast<std::size_t>(indent), ' ');
  nlohmann::ordered_json head;
  head["file"] = file_;
  head["result"] = result_;
  // Uses the test that is not strict: a load with notes alone is complete.
  head["complete"] = Passed();
  head["errors"] = errors_;
  head["notes"] = Notes();
  head["message"] = message_;
  // Written member by member, a finding a line, so that none of it is held whole.
  out << "{\n";
  for (const auto& [key, value] : head.items()) {
    out << pad << "  " << Dumped(key) << ": " << Dumped(value) << ",\n";
  }
  out << pad << "  \"findings\": [";
  // The first finding is preceded by a bare line break and later ones by a comma as well, so no
  // comma trails the last. Without findings the array closes on the same line as "[]".
  const char* separator = "\n";
  InFileOrder([&](const Stored& stored) {
    out << separator << pad << "    " << Dumped(ViewOf(stored).Json());
    separator = ",\n";
  });
  out << (findings_.empty() ? "" : "\n" + pad + "  ") << "],\n";
  // What a DXF file holds that did not come in, by DXF type.
  nlohmann::ordered_json not_restored = nlohmann::ordered_json::object();
  for (const Stored& stored : findings_) {
    if (stored.kind != Kind::kNotRestored) continue;
    const std::string& type = *texts_[stored.tag];
    // A type seen for the first time starts from 0 and becomes 1. The ordered object keeps the
    // types in the order they were first told, not in file order.
    not_restored[type] = not_restored.value(type, 0) + 1;
  }
  if (!not_restored.empty()) out << pad << "  \"not restored\": " << Dumped(not_restored) << ",\n";
  // The summary is always written and always last, which is why every member before it can end in
  // a comma.
  out << pad << "  \"summary\": " << Dumped(Summary()) << "\n" << pad << "}";
}

std::string CheckReport::Text() const {
  std::ostringstream out;
  WriteText(out);
  return out.str();
}

std::string CheckReport::Json() const {
  std::ostringstream out;
  WriteJson(out);
  out << "\n";
  return out.str();
}

std::string CheckReport::Describe(const qnxml::LoadFinding& finding) {
  std::string member, value, description;
  return View::Of(finding, member, value, description).Describe();
}

std::string CheckReport::FindingLine(const std::string& file, const qnxml::LoadFinding& finding) {
  std::string member, value, description;
  return View::Of(finding, member, value, description).Line(file);
}

}  // namespace qnxml_cli
