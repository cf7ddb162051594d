// qnxml convert: a drawing file from XML to DXF (or back, once DXF can be read), the direction
// told by the files' extensions or, for standard input and output, by --to.
#pragma once

#include <optional>
#include <string>

#include "command_context.h"

namespace qnxml_cli {

struct ConvertOptions {
  std::string in;
  std::string out;
  std::optional<std::string> dxf_version;  // R12, R2000 or R2018 (the default)
  std::optional<std::string> to;           // xml or dxf
};

inline constexpr const char* kConvertUsage =
    "qnxml convert IN OUT [--dxf-version R12|R2000|R2018] [--to xml|dxf]";
inline constexpr const char* kConvertHelp =
    "Loads IN into a fresh drawing and writes it to OUT in the other format: .xml to .dxf\n"
    "(DXF R2018 unless --dxf-version says otherwise) or .dxf to .xml, by the extensions in\n"
    "any letter case. With '-' for IN or OUT (standard input, standard output) --to says what\n"
    "OUT is.";

// Exit 0 when OUT is written; usage errors raise UsageError, failures CallFailed or
// automation::Error.
int RunConvert(const Context& context, const ConvertOptions& options);

}  // namespace qnxml_cli
