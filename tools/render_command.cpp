#include "render_command.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <new>

#include "automation/error.h"
#include "automation/unicode.h"
#include "drawing/drawing.h"
#include "host_session.h"
#include "render/output_file.h"
#include "render/png_output.h"
#include "render/renderer.h"
#include "render/svg_output.h"

namespace qnxml_cli {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

enum class Format { kSvg, kPng };

std::optional<Format> FormatOf(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".svg") return Format::kSvg;
  if (extension == ".png") return Format::kPng;
  return std::nullopt;
}

std::string DefaultOutput(const std::string& file) {
  return std::filesystem::path(file).replace_extension(".svg").string();
}

// Draws the document and writes it; returns the picture's frame.
render::View WritePicture(drawing::Document& document, const render::DrawOptions& options,
                          int width, const std::string& path, Format format,
                          std::vector<render::Skipped>* skipped) {
  const render::Drawn drawn = render::DrawDocument(document, options);
  const render::View view = render::View::Fit(drawn.scene.extents, width);
  const std::string bytes = format == Format::kSvg
                                ? render::SvgText(drawn.scene, view, options.background)
                                : render::PngBytes(drawn.scene, view, options.background);
  render::WriteOutputFile(path, bytes);
  if (skipped) *skipped = drawn.skipped;
  return view;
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
  const std::string path = options.out.empty() ? DefaultOutput(options.file) : options.out;
  const std::optional<Format> format = FormatOf(path);
  if (!format) return usage("the output must end in .svg or .png: '" + path + "'");
  std::error_code ignored;
  if (std::filesystem::equivalent(path, options.file, ignored)) {
    return usage("the output would replace the drawing file '" + options.file + "'");
  }
  if (options.width < render::kMinWidth || options.width > render::kMaxSide) {
    return usage("--width must be a whole number from " + std::to_string(render::kMinWidth) +
                 " to " + std::to_string(render::kMaxSide));
  }
  const std::optional<render::Background> background =
      render::BackgroundFromText(options.background);
  if (!background)
    return usage("--background does not read as a color: '" + options.background + "'");

  try {
    HostSession session(program_path);
    const auto drawing = drawing::CreateDrawing();
    const std::int32_t result = session.Load(drawing.Get(), options.file);
    if (result != 0) {
      diagnostics << "qnxml render: '" << options.file << "' did not load (result " << result
                  << ")\n";
      return kExitFailed;
    }
    render::DrawOptions draw{std::nullopt, *background};
    if (options.layout) draw.layout = automation::FromUtf8(*options.layout);
    std::vector<render::Skipped> skipped;
    const render::View view =
        WritePicture(drawing::DrawingFromDispatch(drawing.Get()).ActiveDocument(), draw,
                     options.width, path, *format, &skipped);
    for (const render::Skipped& kind : skipped) {
      diagnostics << "qnxml render: not drawn: " << kind.count << " " << kind.what << "\n";
    }
    out << "drew " << (options.layout ? "layout '" + *options.layout + "'" : "model space")
        << " of " << options.file << " into " << path << " (" << view.Width() << " x "
        << view.Height() << " pixels)\n";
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
  for (const auto& [name, format] :
       {std::pair{"sample.svg", Format::kSvg}, std::pair{"sample.png", Format::kPng}}) {
    paths.push_back((std::filesystem::path(folder) / name).string());
    WritePicture(document, options, 1024, paths.back(), format, nullptr);
  }
  return paths;
}

}  // namespace qnxml_cli
