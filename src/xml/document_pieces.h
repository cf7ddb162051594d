// The pieces of a document's text, parsed ahead on a thread of their own while the caller walks
// the piece before: a few documents, reused in turn.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <pugixml.hpp>

#include "xml/reader.h"

namespace xml {

class PieceFeed {
 public:
  struct Slot {
    pugi::xml_document doc;
    std::vector<char> scratch;  // the text the tree was parsed from
    std::size_t index = 0;      // of the piece in the text's plan
    PieceTree Tree() { return {&doc, &scratch}; }
  };

  // `first` holds the first piece, parsed (see ReadDocumentFileInPieces).
  PieceFeed(std::unique_ptr<PiecedText> text, Slot first);
  ~PieceFeed();
  PieceFeed(const PieceFeed&) = delete;
  PieceFeed& operator=(const PieceFeed&) = delete;

  const PiecedText& Text() const { return *text_; }

  // The next piece, parsed; null after the last. It stays the caller's until the next call.
  // Raises what parsing it raised.
  const Slot* Next();
  // The piece the caller holds; null before the first and after the last.
  const Slot* Current() const { return current_; }
  // Stops parsing ahead; Next then gives nothing more.
  void Stop();

 private:
  static constexpr std::size_t kSlots = 3;

  void ParseAhead();
  // Raises what parsing piece `index` into `slot` raises.
  void ParseInto(std::size_t index, Slot& slot) const;

  std::unique_ptr<PiecedText> text_;
  std::array<Slot, kSlots> slots_;
  const Slot* current_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t parsed_ = 0;    // pieces parsed; the first comes parsed
  std::size_t released_ = 0;  // pieces the caller is done with
  std::size_t taken_ = 0;     // pieces given to the caller
  bool stopping_ = false;
  bool in_turn_ = false;        // no thread parses ahead: nothing to parse, or none started
  std::exception_ptr failure_;  // of piece `parsed_`, which then never comes
  std::thread thread_;
};

}  // namespace xml
