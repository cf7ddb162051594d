// What `qnxml check` reports: each thing a load skipped or could not restore, where the file
// holds it, as compilers report (FILE:LINE:COLUMN: text), then a summary; or all of it as JSON.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qnxml/observers.h"

namespace qnxml_cli {

class CheckReport final : public qnxml::LoadObserver {
 public:
  // `file` is the name findings are reported under.
  explicit CheckReport(std::string file) : file_(std::move(file)) {}

  void OnFinding(const qnxml::LoadFinding& finding) override { findings_.push_back(finding); }
  // The load's result and the message box it showed, if any.
  void SetResult(std::int32_t result, std::string message);

  const std::vector<qnxml::LoadFinding>& Findings() const { return findings_; }
  // The file loaded whole with nothing skipped.
  bool Clean() const { return result_ == 0 && findings_.empty(); }

  std::string Text() const;
  std::string Json() const;

  // "FILE:LINE:COLUMN: what was skipped or not restored, and why" (LINE:COLUMN: left out when
  // not known).
  static std::string FindingLine(const std::string& file, const qnxml::LoadFinding& finding);
  // What the finding says, without its place.
  static std::string Describe(const qnxml::LoadFinding& finding);

 private:
  std::string Summary() const;

  std::string file_;
  std::vector<qnxml::LoadFinding> findings_;
  std::int32_t result_ = 0;
  std::string message_;
};

}  // namespace qnxml_cli
