/*
 * Holds the helpers the commands share and two objects that work by scope. Session ties the host
 * to a progress line and, when verbose, to notes; CapturedMessageBox swaps the message box handler
 * and puts the former one back at its end.
 */
#include "command_context.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "automation/unicode.h"
#include "cli_error.h"

namespace qnxml_cli {

std::uint64_t ParseCount(const std::string& text, const std::string& what, std::uint64_t max) {
  std::uint64_t value = 0;
  const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  // Nineteen digits always fit in 64 bits, so stoull cannot overflow. The digit test comes first
  // because stoull would also take "-1" or leading spaces.
  if (digits && text.size() <= 19) value = std::stoull(text);
  if (!digits || text.size() > 19 || value > max) {
    throw UsageError{what + " must be a whole number from 0 to " + std::to_string(max)};
  }
  return value;
}

void CreateFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) RaiseFileError("cannot create folder '" + folder.string() + "'", ec);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string HumanSize(std::uintmax_t bytes) {
  char text[32];
  if (bytes >= 10 * 1024 * 1024) {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  } else if (bytes >= 10 * 1024) {
    std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024.0);
  } else {
    std::snprintf(text, sizeof text, "%ju bytes", bytes);
  }
  return text;
}

Session::Session(const Context& context, qnxml::LoadObserver* load)
    : progress_(stderr, context.ShowsProgress()), host_(context.program, Context::Warn) {
  host_.Observe(load, &progress_);
  // The lambda holds the context by reference, so the Context must outlive the session.
  if (context.verbose) host_.TimeCalls([&context](const std::string& line) { context.Note(line); });
  context.Note("server: " + host_.Origin());
}

CapturedMessageBox::CapturedMessageBox()
    : previous_(
          automation::SetMessageBoxHandler([this](std::u16string_view, std::u16string_view text) {
            // Each message replaces the one before, so Text() gives the last. The handler points
            // at this object, hence no copying.
            text_ = automation::ToUtf8(text);
          })) {}

CapturedMessageBox::~CapturedMessageBox() {
  automation::SetMessageBoxHandler(previous_);
}

}  // namespace qnxml_cli
