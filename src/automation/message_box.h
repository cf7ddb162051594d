// A modal message box with one OK button. With no display (a server) the default writes one
// line "<title>: <text>" to standard error; a host installs its own handler.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace automation {

using MessageBoxHandler = std::function<void(std::u16string_view title, std::u16string_view text)>;

// Shows the box and returns when it has been closed.
void ShowMessageBox(std::u16string_view title, std::u16string_view text);

// Installs a handler for the calling thread (objects are used on the thread that made them);
// an empty handler restores the default. Returns the previous handler.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

}  // namespace automation
