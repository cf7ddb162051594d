/*
 * Converts a drawing between XML and DXF by loading IN into a new drawing and writing that to OUT.
 * OutputFormat settles the direction from --to or the file extensions, and the input format is
 * simply the other one. RunConvert checks the options, then loads, then writes, and stops before
 * writing if the load gives a nonzero result.
 */
#include "convert_command.h"

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "drawing/drawing.h"
#include "standard_stream.h"

namespace qnxml_cli {
namespace {

enum class Format { kXml, kDxf };

std::optional<Format> FormatOfName(std::string name) {
  // The cast to unsigned char matters: std::tolower is undefined for negative values other than
  // EOF.
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (name == "xml") return Format::kXml;
  if (name == "dxf") return Format::kDxf;
  return std::nullopt;
}

std::optional<Format> FormatOfPath(const std::string& path) {
  const std::string extension = std::filesystem::path(path).extension().string();
  // The extension includes its dot, which substr(1) drops: "plan.DXF" gives "DXF" and so kDxf. The
  // empty case must leave first, as substr(1) throws on an empty string.
  if (extension.empty()) return std::nullopt;
  return FormatOfName(extension.substr(1));
}

Format OtherFormat(Format format) {
  return format == Format::kXml ? Format::kDxf : Format::kXml;
}

// The format OUT is written in; IN is the other.
Format OutputFormat(const ConvertOptions& options) {
  // An explicit --to decides alone and the extensions are not looked at: with --to dxf, an IN
  // named "a.txt" is read as XML.
  if (options.to) {
    const std::optional<Format> to = FormatOfName(*options.to);
    if (!to) throw UsageError{"--to must be xml or dxf, not '" + *options.to + "'"};
    return *to;
  }
  if (StreamFile::IsDash(options.in) || StreamFile::IsDash(options.out)) {
    throw UsageError{"with '-' for IN or OUT, --to xml or --to dxf says what OUT is"};
  }
  const std::optional<Format> in = FormatOfPath(options.in);
  const std::optional<Format> out = FormatOfPath(options.out);
  if (!in || !out || *in == *out) {
    throw UsageError{"IN and OUT must be one .xml and one .dxf file"};
  }
  return *out;
}

std::string DxfVersion(const ConvertOptions& options) {
  if (!options.dxf_version) return "R2018";
  // Works on a copy, so "r12" becomes "R12" while the error quotes the text as typed.
  std::string version = *options.dxf_version;
  std::transform(version.begin(), version.end(), version.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (version != "R12" && version != "R2000" && version != "R2018") {
    throw UsageError{"--dxf-version must be R12, R2000 or R2018, not '" + *options.dxf_version +
                     "'"};
  }
  return version;
}

}  // namespace

int RunConvert(const Context& context, const ConvertOptions& options) {
  const Format out_format = OutputFormat(options);
  const std::string version = DxfVersion(options);
  if (options.dxf_version && out_format != Format::kDxf) {
    throw UsageError{"--dxf-version applies to a DXF output only"};
  }
  const StreamFile in = StreamFile::ForInput(options.in);
  const StreamFile out = StreamFile::ForOutput(options.out);
  auto drawing = drawing::CreateDrawing();
  Session session(context);
  const std::int32_t result = OtherFormat(out_format) == Format::kXml
                                  ? session->Load(drawing.Get(), in.Path())
                                  : session->ImportDxf(drawing.Get(), in.Path());
  if (result != 0) {
    std::cerr << "qnxml convert: '" << in.Name() << "' did not load (result " << result << ")\n";
    return 1;
  }
  // Times the writing alone; the load is already over.
  const double seconds = Timed([&] {
    if (out_format == Format::kDxf) {
      session->ExportDxf(drawing.Get(), out.Path(), version);
    } else {
      session->Save(drawing.Get(), out.Path());
    }
  });
  context.Note("wrote " + out.Name() + " in " + std::to_string(seconds) + " s");
  return 0;
}

}  // namespace qnxml_cli
