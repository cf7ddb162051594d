// What `qnxml check` reports: each thing a load skipped or could not restore, where the file
// holds it, as compilers report (FILE:LINE:COLUMN: error: text), in file order, then a summary;
// or all of it as JSON. An error is a fault of the file; a note is what the format does not
// carry back by design.
#pragma once

#include <cstdint>
#include <deque>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qnxml/observers.h"

namespace qnxml_cli {

enum class Severity { kError, kNote };
Severity SeverityOf(qnxml::LoadFinding::Kind kind);

// The findings are kept compactly (each text once, a few numbers per finding), so that a file
// of millions of findings takes memory after the file's size, not after the texts told.
class CheckReport final : public qnxml::LoadObserver {
 public:
  // `file` is the name findings are reported under.
  explicit CheckReport(std::string file) : file_(std::move(file)) {}

  void OnFinding(const qnxml::LoadFinding& finding) override;
  // The load's result and the message box it showed, if any.
  void SetResult(std::int32_t result, std::string message);

  std::size_t Errors() const { return errors_; }
  std::size_t Notes() const { return findings_.size() - errors_; }
  // The file loaded whole with no error; notes are allowed unless `strict`.
  bool Passed(bool strict = false) const;

  // The findings in file order (those without a place after the one told before them), then
  // the summary line.
  void WriteText(std::ostream& out) const;
  // One JSON object; `indent` spaces before each of its lines but the first.
  void WriteJson(std::ostream& out, int indent = 0) const;
  std::string Text() const;
  std::string Json() const;

  // "FILE:LINE:COLUMN: error: what was skipped or not restored, and why" (LINE:COLUMN: left out
  // when not known; "note:" for a note).
  static std::string FindingLine(const std::string& file, const qnxml::LoadFinding& finding);
  // What the finding says, without its place and severity.
  static std::string Describe(const qnxml::LoadFinding& finding);

 private:
  // A finding with its texts as indexes into texts_: 32 bytes.
  struct Stored {
    std::uint32_t line;  // where it sorts: its own place, or that of the one told before it
    std::uint32_t column;
    std::int32_t number;
    std::uint32_t tag;
    std::uint32_t member;
    std::uint32_t value;
    std::uint32_t description;
    qnxml::LoadFinding::Kind kind;
    bool placed;  // the file gave its place
  };
  struct View;

  std::uint32_t Intern(std::string text);
  View ViewOf(const Stored& stored) const;
  // Calls `visit` with each finding in file order.
  template <class F>
  void InFileOrder(F&& visit) const;
  std::string Summary() const;

  std::string file_;
  std::deque<Stored> findings_;  // grows by blocks: no copy of them all, no spare half
  std::unordered_map<std::string, std::uint32_t> text_ids_;
  std::vector<const std::string*> texts_;  // the keys of text_ids_, by id
  std::size_t errors_ = 0;
  std::int32_t result_ = 0;
  std::string message_;
};

}  // namespace qnxml_cli
