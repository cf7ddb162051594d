#include "render_command.h"

#include <filesystem>
#include <new>

#include "automation/error.h"
#include "automation/unicode.h"
#include "drawing/drawing.h"
#include "drawing/drawing_object.h"
#include "host_session.h"
#include "render/picture_file.h"
#include "signal_cleanup.h"
#include "standard_stream.h"

namespace qnxml_cli {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

std::string DefaultOutput(const std::string& file) {
  return std::filesystem::path(file).replace_extension(".svg").string();
}

void PrintFailure(std::ostream& diagnostics, std::int32_t number, const std::string& text) {
  diagnostics << "error " << number << ": " << text << "\n";
}

}  // namespace

int RunRender(const RenderOptions& options, const std::string& program_path, std::ostream& out,
              std::ostream& diagnostics) {
  const auto usage = [&](const std::string& message) {
    diagnostics << "qnxml render: " << message << " (usage: " << kRenderUsage << ")\n";
    return kExitUsage;
  };
  if (StreamFile::IsDash(options.file) && options.out.empty()) {
    return usage("a drawing read from standard input needs -o OUT.svg or -o OUT.png");
  }
  const std::string path = options.out.empty() ? DefaultOutput(options.file) : options.out;
  const std::optional<render::Format> format = render::FormatOfPath(path);
  if (!format) return usage("the output must end in .svg or .png: '" + path + "'");
  if (options.width < render::kMinWidth || options.width > render::kMaxSide) {
    return usage("--width must be a whole number from " + std::to_string(render::kMinWidth) +
                 " to " + std::to_string(render::kMaxSide));
  }
  const std::optional<render::Background> background =
      render::BackgroundFromText(options.background);
  if (!background)
    return usage("--background does not read as a color: '" + options.background + "'");

  try {
    const StreamFile in = StreamFile::ForInput(options.file);
    // Standard input is looked at through what it stands for: a file redirected into it too.
    std::error_code ignored;
    if (std::filesystem::equivalent(path, in.Path(), ignored)) {
      return usage("the output would replace the drawing file '" + in.Name() + "'");
    }
    HostSession session(program_path,
                        [&](const std::string& line) { diagnostics << line << "\n"; });
    session.TimeCalls(options.time_calls);
    const auto drawing = drawing::CreateDrawing();
    const std::int32_t result = session.Load(drawing.Get(), in.Path());
    if (result != 0) {
      diagnostics << "qnxml render: '" << in.Name() << "' did not load (result " << result << ")\n";
      return kExitFailed;
    }
    CleanUpSavesInto(path);
    WarnOfInterruptedSave(path);
    render::DrawOptions draw{std::nullopt, *background};
    if (options.layout) draw.layout = automation::FromUtf8(*options.layout);
    const render::PictureWritten written =
        render::WritePictureFile(drawing::DrawingFromDispatch(drawing.Get()).ActiveDocument(), draw,
                                 options.width, path, *format);
    for (const render::Skipped& kind : written.skipped) {
      diagnostics << "qnxml render: not drawn: " << kind.count << " " << kind.what << "\n";
    }
    out << "drew " << (options.layout ? "layout '" + *options.layout + "'" : "model space")
        << " of " << in.Name() << " into " << path << " (" << written.view.Width() << " x "
        << written.view.Height() << " pixels)\n";
    return kExitOk;
  } catch (const CallFailed& error) {
    PrintFailure(diagnostics, error.number, error.description);
  } catch (const automation::Error& error) {
    PrintFailure(diagnostics, error.Number(), automation::ToUtf8(error.Description()));
  } catch (const std::bad_alloc&) {
    PrintFailure(diagnostics, automation::errnum::kOutOfMemory, "Out of memory");
  }
  return kExitFailed;
}

std::vector<std::string> WriteDemoPictures(drawing::Document& document, const std::string& folder) {
  const render::DrawOptions options{std::nullopt, render::Background{render::Rgb{255, 255, 255}}};
  std::vector<std::string> paths;
  for (const auto& [name, format] : {std::pair{"sample.svg", render::Format::kSvg},
                                     std::pair{"sample.png", render::Format::kPng}}) {
    paths.push_back((std::filesystem::path(folder) / name).string());
    render::WritePictureFile(document, options, 1024, paths.back(), format);
  }
  return paths;
}

}  // namespace qnxml_cli
