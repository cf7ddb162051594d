#include "xml/document_pieces.h"

#include "automation/error.h"
#include "xml/errors.h"

namespace xml {

PieceFeed::PieceFeed(std::unique_ptr<PiecedText> text) : text_(std::move(text)) {
  thread_ = std::thread([this] { ParseAhead(); });
}

PieceFeed::~PieceFeed() {
  Stop();
}

void PieceFeed::Stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void PieceFeed::ParseAhead() {
  const std::size_t count = text_->Plan().pieces.size();
  for (std::size_t i = 0; i < count; ++i) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || i < released_ + kSlots; });
      if (stopping_) return;
    }
    Slot& slot = slots_[i % kSlots];
    slot.index = i;
    std::exception_ptr failure;
    try {
      // The check before has parsed every piece already: a refusal now is the text's memory
      // gone bad, never the file.
      if (!text_->Parse(i, slot.doc, slot.scratch)) {
        RaiseDescribed(automation::errnum::kPathFileAccessError,
                       "A piece of the document that parsed before does not parse again.");
      }
    } catch (...) {
      failure = std::current_exception();
    }
    if (!failure) text_->ReleaseThrough(i);
    {
      const std::lock_guard lock(mutex_);
      if (failure) {
        failure_ = failure;
      } else {
        ++parsed_;
      }
    }
    changed_.notify_all();
    if (failure) return;
  }
}

const PieceFeed::Slot* PieceFeed::Next() {
  const std::size_t count = text_->Plan().pieces.size();
  std::unique_lock lock(mutex_);
  if (current_) ++released_;
  current_ = nullptr;
  changed_.notify_all();
  if (taken_ == count || stopping_) return nullptr;
  changed_.wait(lock, [&] { return parsed_ > taken_ || failure_; });
  if (parsed_ <= taken_) std::rethrow_exception(failure_);
  current_ = &slots_[taken_ % kSlots];
  ++taken_;
  return current_;
}

}  // namespace xml
