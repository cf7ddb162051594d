#include "automation/message_box.h"

#include <cstdio>
#include <utility>

#include "automation/unicode.h"

namespace automation {
namespace {

// Objects are used on the thread that made them, so each thread has its own user interface.
thread_local MessageBoxHandler tls_handler;

void WriteToStandardError(std::u16string_view title, std::u16string_view text) {
  const std::string line = ToUtf8(title) + ": " + ToUtf8(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void ShowMessageBox(std::u16string_view title, std::u16string_view text) {
  // A copy, so that a handler may replace itself while it runs.
  const MessageBoxHandler handler = tls_handler;
  if (handler) {
    handler(title, text);
  } else {
    WriteToStandardError(title, text);
  }
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  return std::exchange(tls_handler, std::move(handler));
}

}  // namespace automation
