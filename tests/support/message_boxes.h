// Captures the message boxes shown on this thread while it lives, instead of showing them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "automation/message_box.h"

namespace qntest {

// The handler set in the constructor captures `this`, so the object may be neither copied nor
// moved while it lives.
class MessageBoxes {
 public:
  MessageBoxes() {
    // The replaced handler is put back by the destructor, so nested captures must end in the
    // reverse order of their construction.
    previous_ = automation::SetMessageBoxHandler(
        [this](std::u16string_view title, std::u16string_view text) {
          titles_.emplace_back(title);
          texts_.emplace_back(text);
        });
  }
  ~MessageBoxes() { automation::SetMessageBoxHandler(previous_); }
  MessageBoxes(const MessageBoxes&) = delete;
  MessageBoxes& operator=(const MessageBoxes&) = delete;

  const std::vector<std::u16string>& Titles() const { return titles_; }
  const std::vector<std::u16string>& Texts() const { return texts_; }
  void Clear() {
    titles_.clear();
    texts_.clear();
  }

 private:
  automation::MessageBoxHandler previous_;
  std::vector<std::u16string> titles_;
  std::vector<std::u16string> texts_;
};

}  // namespace qntest
