/*
 * Hands out the pieces of a text in order while a second thread parses the following ones into a
 * ring of three slots. Piece i goes into slot i % 3, and the parsed and released counts, kept
 * under one mutex, decide which side may touch a slot. With a single piece, or no thread, pieces
 * are parsed on request in slot 0.
 */
#include "xml/document_pieces.h"

#include <system_error>

#include "automation/error.h"
#include "xml/errors.h"

namespace xml {

PieceFeed::PieceFeed(std::unique_ptr<PiecedText> text, Slot first)
    : text_(std::move(text)), parsed_(1) {
  slots_[0] = std::move(first);
  if (text_->Plan().pieces.size() == 1) {
    in_turn_ = true;
    return;
  }
  try {
    thread_ = std::thread([this] { ParseAhead(); });
  } catch (const std::system_error&) {
    // No thread to be had: each piece is parsed when it is asked for.
    in_turn_ = true;
  }
}

PieceFeed::~PieceFeed() {
  Stop();
}

void PieceFeed::Stop() {
  {
    // Set under the mutex, so the parsing thread cannot miss it between testing its condition and
    // going to sleep.
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void PieceFeed::ParseInto(std::size_t index, Slot& slot) const {
  slot.index = index;
  // Every piece passed the check before: a refusal now is a fault of the check or the text's
  // memory gone bad, never the file.
  if (!text_->Parse(index, slot.doc, slot.scratch)) {
    RaiseDescribed(automation::errnum::kPathFileAccessError,
                   "A piece of the document that passed the check does not parse.");
  }
}

void PieceFeed::ParseAhead() {
  const std::size_t count = text_->Plan().pieces.size();
  for (std::size_t i = 1; i < count; ++i) {
    {
      std::unique_lock lock(mutex_);
      // With nothing released, pieces 1 and 2 may parse but 3 waits: its slot, 3 % 3 = 0, may
      // still be in the caller's hands.
      changed_.wait(lock, [&] { return stopping_ || i < released_ + kSlots; });
      if (stopping_) return;
    }
    std::exception_ptr failure;
    try {
      ParseInto(i, slots_[i % kSlots]);
      text_->ReleaseThrough(i);
    } catch (...) {
      failure = std::current_exception();
    }
    {
      const std::lock_guard lock(mutex_);
      if (failure) {
        // parsed_ stays put, so Next still gives the pieces parsed earlier and raises only on
        // reaching this one.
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
  if (in_turn_) {
    current_ = nullptr;
    if (taken_ == count || stopping_) return nullptr;
    // Piece 0 came parsed from the constructor; each later one overwrites it.
    if (taken_ > 0) ParseInto(taken_, slots_[0]);
    ++taken_;
    return current_ = &slots_[0];
  }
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
