// qnxml render: loads a drawing file into a fresh reference drawing through the qnXML server and
// draws it as SVG or PNG. Also the pictures the demo adds to its files.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "drawing/document.h"

namespace qnxml_cli {

struct RenderOptions {
  std::string file;
  std::string out;                    // .svg or .png, or "-"; empty: FILE named for the format
  std::optional<std::string> format;  // "svg" or "png"; by OUT's extension when absent
  std::optional<std::string> layout;  // model space when absent
  int width = 1024;                   // pixels
  std::string background = "white";
  std::function<void(const std::string&)> time_calls;  // --verbose: told of each call's time
};

inline constexpr const char* kRenderUsage =
    "qnxml render FILE [-o OUT.svg|-o OUT.png|-o -] [--format svg|png] [--layout NAME] "
    "[--width PIXELS] [--background COLOR]";
inline constexpr const char* kRenderHelp =
    "Loads FILE ('-': standard input, then -o is needed) into a fresh drawing and draws its\n"
    "model space (its first layout that holds entities when the model space holds none), or\n"
    "the layout NAME, fitted to its extents, as SVG or PNG: by --format, or\n"
    "by OUT's extension, which --format must then agree with (default OUT: FILE's name with\n"
    "the format's extension, .svg when no format is given). -o - writes the picture alone to\n"
    "standard output and needs --format.\n"
    "--width: 16 to 8192 pixels (default 1024); the height follows the drawing's shape.\n"
    "--background: #rrggbb, #rgb, r,g,b, white (default), black or none (transparent).\n"
    "Kinds of entity that cannot be drawn are listed on standard error, and so are inserts left\n"
    "out because what inserts draw would pass 2,000,000 primitives.";

// Runs the command: one line on `out` for the picture written, unless it went to standard
// output; failures and what was not drawn on `diagnostics`. Returns the exit status: 0 written, 1
// failed, 2 usage error.
int RunRender(const RenderOptions& options, const std::string& program_path, std::ostream& out,
              std::ostream& diagnostics);

// Writes the drawing as sample.svg and sample.png into `folder`; returns their paths. Raises
// automation::Error when a file cannot be written.
std::vector<std::string> WriteDemoPictures(drawing::Document& document, const std::string& folder);

}  // namespace qnxml_cli
