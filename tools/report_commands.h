// The commands that report on files without keeping a drawing: `check`, which loads each file
// into a fresh drawing and lists its findings, and `info`, which counts what each file holds.
#pragma once

#include <string>
#include <vector>

#include "command_context.h"

namespace qnxml_cli {

struct ReportOptions {
  std::vector<std::string> files;
  bool json = false;
  bool strict = false;
};

// One report per file; the exit status is the worst of them.
int RunCheck(const Context& context, const ReportOptions& options);
int RunInfo(const Context& context, const ReportOptions& options);

}  // namespace qnxml_cli
