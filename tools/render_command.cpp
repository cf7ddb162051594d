/*
 * Turns parsed render options into a written picture, and writes the two sample pictures of the
 * demo. What the options alone can get wrong is refused first as a usage error, before a stream is
 * opened or a session started. After that the drawing is loaded through a HostSession, the output
 * folder is registered for signal clean-up, a layout is chosen and render::WritePictureFile draws.
 * CallFailed, automation::Error and std::bad_alloc raised on the way each end as one "error N:
 * text" line and exit status kExitFailed.
 */
#include "render_command.h"

#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <variant>

#include "automation/error.h"
#include "automation/unicode.h"
#include "cli_error.h"
#include "drawing/drawing.h"
#include "drawing/drawing_object.h"
#include "drawing/layout.h"
#include "host_session.h"
#include "render/picture_file.h"
#include "signal_cleanup.h"
#include "standard_stream.h"

namespace qnxml_cli {
namespace {

std::string ExtensionOf(render::Format format) {
  return format == render::Format::kPng ? ".png" : ".svg";
}

// The match is exact: "PNG" gives no format, and ChooseOutput then refuses it.
std::optional<render::Format> FormatNamed(const std::string& name) {
  if (name == "svg") return render::Format::kSvg;
  if (name == "png") return render::Format::kPng;
  return std::nullopt;
}

struct Output {
  std::string argument;  // as given, "-" for standard output
  render::Format format = render::Format::kSvg;
};

// Where the picture goes and in which format; the usage error that refuses them otherwise.
std::variant<Output, std::string> ChooseOutput(const RenderOptions& options) {
  // Stays empty without --format, so the steps below can tell "not asked" from "asked for SVG".
  std::optional<render::Format> asked;
  if (options.format) {
    asked = FormatNamed(*options.format);
    if (!asked) return "--format must be svg or png: '" + *options.format + "'";
  }
  // Standard output has no extension to take the format from, so only --format can settle it.
  if (StreamFile::IsDash(options.out)) {
    if (!asked) return std::string("a picture on standard output needs --format svg or png");
    return Output{options.out, *asked};
  }
  // The default output name is made from FILE's name, and "-" offers none to build on.
  if (StreamFile::IsDash(options.file) && options.out.empty()) {
    return std::string(
        "a drawing read from standard input needs -o OUT.svg, -o OUT.png or -o - with --format");
  }
  // Without OUT only the extension of FILE changes, so the picture lands beside the drawing:
  // "plans/a.xml" gives "plans/a.svg", or "plans/a.png" with --format png.
  const std::string path =
      options.out.empty()
          ? std::filesystem::path(options.file)
                .replace_extension(ExtensionOf(asked.value_or(render::Format::kSvg)))
                .string()
          : options.out;
  // The extension decides and --format may only confirm it. An empty `named` differs from any
  // format asked for, so "a.txt" with --format png is refused as a disagreement; the check after
  // this one is reached only when no --format was given.
  const std::optional<render::Format> named = render::FormatOfPath(path);
  if (asked && named != asked) {
    return "--format " + *options.format + " does not agree with the output's extension: '" + path +
           "'";
  }
  if (!named) return "the output must end in .svg or .png: '" + path + "'";
  return Output{path, *named};
}

void PrintFailure(std::ostream& diagnostics, std::int32_t number, const std::string& text) {
  diagnostics << "error " << number << ": " << text << "\n";
}

// A drawing whose model space is empty is drawn on its first sheet that holds anything, not as
// a blank picture; none when the model space holds entities or no layout does.
std::optional<std::string> SheetOfEmptyModel(drawing::Document& document) {
  if (document.Entities().Entities().Count() != 0) return std::nullopt;
  // The first layout with entities wins, in the collection's order. Its name is returned as UTF-8,
  // the form --layout arrives in, so RunRender treats both alike.
  for (std::size_t i = 0; i < document.Layouts().Count(); ++i) {
    drawing::Layout& layout = document.Layouts().At(i);
    if (layout.Entities().Entities().Count() != 0) return automation::ToUtf8(layout.Name());
  }
  return std::nullopt;
}

}  // namespace

int RunRender(const RenderOptions& options, const std::string& program_path, std::ostream& out,
              std::ostream& diagnostics) {
  const auto usage = [&](const std::string& message) {
    diagnostics << "qnxml render: " << message << " (usage: " << kRenderUsage << ")\n";
    return kExitUsage;
  };
  const std::variant<Output, std::string> chosen = ChooseOutput(options);
  if (const auto* refusal = std::get_if<std::string>(&chosen)) return usage(*refusal);
  const Output& output = std::get<Output>(chosen);
  // Both bounds are allowed values. The check stands before the try block, so a bad width costs no
  // load.
  if (options.width < render::kMinWidth || options.width > render::kMaxSide) {
    return usage("--width must be a whole number from " + std::to_string(render::kMinWidth) +
                 " to " + std::to_string(render::kMaxSide));
  }
  const std::optional<render::Background> background =
      render::BackgroundFromText(options.background);
  if (!background)
    return usage("--background does not read as a color: '" + options.background + "'");

  try {
    // Both objects live to the end of the try block: a temporary copy of standard input must still
    // be there when the session loads it.
    const StreamFile in = StreamFile::ForInput(options.file);
    const StreamFile picture = StreamFile::ForOutput(output.argument);
    const std::string& path = picture.Path();
    // Standard input is looked at through what it stands for: a file redirected into it too.
    std::error_code ignored;
    // Compares the files themselves, not their spelling, so "./a.svg" or a link to the drawing is
    // caught too. An output that does not exist yet makes the call fail with an error code and
    // return false, which lets it pass.
    if (std::filesystem::equivalent(path, in.Path(), ignored)) {
      return usage("the output would replace the drawing file '" + in.Name() + "'");
    }
    HostSession session(program_path,
                        [&](const std::string& line) { diagnostics << line << "\n"; });
    session.TimeCalls(options.time_calls);
    const auto drawing = drawing::CreateDrawing();
    // A load can fail without an exception, by a nonzero result. Returning here leaves the output
    // path untouched.
    const std::int32_t result = session.Load(drawing.Get(), in.Path());
    if (result != 0) {
      diagnostics << "qnxml render: '" << in.Name() << "' did not load (result " << result << ")\n";
      return kExitFailed;
    }
    // Has to come before the picture is written, so that a stop signal during the write finds the
    // folder already watched.
    CleanUpSavesInto(path);
    WarnOfInterruptedSave(path);
    drawing::Document& document = drawing::DrawingFromDispatch(drawing.Get()).ActiveDocument();
    render::DrawOptions draw{std::nullopt, *background};
    // A name given with --layout is used even if that layout is empty; the substitute sheet is
    // looked for only without one. The same variable words the closing line, so the user learns
    // which sheet was drawn.
    std::optional<std::string> layout = options.layout;
    if (!layout) layout = SheetOfEmptyModel(document);
    if (layout) draw.layout = automation::FromUtf8(*layout);
    const render::PictureWritten written =
        render::WritePictureFile(document, draw, options.width, path, output.format);
    for (const render::Skipped& kind : written.skipped) {
      diagnostics << "qnxml render: not drawn: " << kind.count << " " << kind.what << "\n";
    }
    // On standard output the picture goes alone.
    if (StreamFile::IsDash(output.argument)) return kExitOk;
    // The size comes from the finished view, since the height is known only after the drawing has
    // been fitted.
    out << "drew " << (layout ? "layout '" + *layout + "'" : "model space") << " of " << in.Name()
        << " into " << path << " (" << written.view.Width() << " x " << written.view.Height()
        << " pixels)\n";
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
  // No layout is set and SheetOfEmptyModel is not consulted here, unlike in RunRender.
  const render::DrawOptions options{std::nullopt, render::Background{render::Rgb{255, 255, 255}}};
  std::vector<std::string> paths;
  for (const auto& [name, format] : {std::pair{"sample.svg", render::Format::kSvg},
                                     std::pair{"sample.png", render::Format::kPng}}) {
    // The path goes into the result before the write. If the write raises, the vector is lost with
    // it, so a caller gets either both paths or the exception.
    paths.push_back((std::filesystem::path(folder) / name).string());
    render::WritePictureFile(document, options, 1024, paths.back(), format);
  }
  return paths;
}

}  // namespace qnxml_cli
