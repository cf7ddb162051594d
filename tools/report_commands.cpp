#include "report_commands.h"

#include <algorithm>
#include <iostream>
#include <optional>

#include "automation/error.h"
#include "automation/unicode.h"
#include "check_report.h"
#include "cli_error.h"
#include "drawing/drawing.h"
#include "drawing/drawing_object.h"
#include "dxf_census.h"
#include "file_census.h"
#include "host_session.h"
#include "progress_line.h"
#include "standard_stream.h"

namespace qnxml_cli {
namespace {

// Standard input can be read once.
void CheckStandardInputOnce(const std::vector<std::string>& files) {
  if (std::count_if(files.begin(), files.end(), StreamFile::IsDash) > 1) {
    throw UsageError{"- (standard input) can be given once"};
  }
}

// One report per file, as one JSON object, or a JSON array of them for several files. Prints
// nothing for reports in text.
class JsonReports {
 public:
  explicit JsonReports(const ReportOptions& options)
      : json_(options.json), several_(options.files.size() > 1) {
    if (json_ && several_) std::cout << "[";
  }
  // Starts the next report; returns the indent of its lines.
  int Next() {
    if (several_) std::cout << (count_++ == 0 ? "\n  " : ",\n  ");
    return several_ ? 2 : 0;
  }
  void End() {
    if (json_) std::cout << (several_ ? (count_ == 0 ? "]\n" : "\n]\n") : "\n");
  }

 private:
  bool json_;
  bool several_;
  int count_ = 0;
};

}  // namespace

int RunCheck(const Context& context, const ReportOptions& options) {
  CheckStandardInputOnce(options.files);
  Session session(context);
  JsonReports json(options);
  int status = kExitOk;
  for (const std::string& file : options.files) {
    const StreamFile in = StreamFile::ForInput(file);
    CheckReport report(in.Name());
    // The message box's text goes into the report instead of a line of its own.
    const CapturedMessageBox message;
    auto drawing = drawing::CreateDrawing();
    session.ObserveFindings(&report);
    const std::int32_t result = session->Load(drawing.Get(), in.Path());
    session.ObserveFindings(nullptr);
    report.SetResult(result, message.Text());
    if (options.json) {
      report.WriteJson(std::cout, json.Next());
    } else {
      report.WriteText(std::cout);
    }
    if (!report.Passed(options.strict)) status = kExitFailed;
  }
  json.End();
  return status;
}

int RunInfo(const Context& context, const ReportOptions& options) {
  CheckStandardInputOnce(options.files);
  JsonReports json(options);
  int status = kExitOk;
  for (const std::string& file : options.files) {
    const StreamFile in = StreamFile::ForInput(file);
    if (IsDxfFile(in.Path())) {
      // A DXF file is counted by DXF type.
      const std::optional<DxfCensus> dxf = CountDxf(in.Path());
      if (!dxf) {
        PrintFailure(321, in.Name() + ": cannot be counted (not readable, or not a DXF file)");
        status = kExitFailed;
      } else if (options.json) {
        std::cout << DxfCensusJson(*dxf, in.Name(), json.Next());
      } else {
        std::cout << in.Name() << " holds:\n" << FormatDxfCensus(*dxf);
      }
      continue;
    }
    ProgressLine progress(stderr, context.ShowsProgress(), ProgressLine::SteadySeconds, "info");
    std::optional<FileCensus> census;
    progress.Begin();
    // A file that cannot be counted is told of, and the next one counted.
    try {
      census = CountFile(in.Path(), &progress);
    } catch (const CallFailed& error) {
      PrintFailure(error.number, in.Name() + ": " + error.description);
    } catch (const automation::Error& error) {
      PrintFailure(error.Number(), in.Name() + ": " + automation::ToUtf8(error.Description()));
    }
    progress.End();
    if (!census) {
      status = kExitFailed;
    } else if (options.json) {
      const int indent = json.Next();
      std::cout << FileCensusJson(*census, in.Name(), indent);
    } else {
      std::cout << in.Name() << " holds:\n" << FormatFileCensus(*census);
    }
  }
  json.End();
  return status;
}

}  // namespace qnxml_cli
