// A document's bytes, read from a file once: a regular file by its size, anything else (a pipe, a
// FIFO, a device, standard input) to its end. Every message about the document is composed from
// this one buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "xml/parse_codes.h"

namespace xml {

// The allocation functions of the parser, which frees a buffer handed over to it.
struct BufferMemory {
  void* (*allocate)(std::size_t size);
  void (*deallocate)(void* block);
};

// Text in one block of the parser's memory, with one spare byte past the text: parsing in place
// overwrites the last byte of what it is given with its terminator.
class InputBuffer {
 public:
  explicit InputBuffer(BufferMemory memory) : memory_(memory) {}
  ~InputBuffer() { Free(); }
  InputBuffer(const InputBuffer&) = delete;
  InputBuffer& operator=(const InputBuffer&) = delete;
  InputBuffer(InputBuffer&& other) noexcept
      : memory_(other.memory_),
        data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  InputBuffer& operator=(InputBuffer&& other) noexcept;

  // Room for `capacity` bytes of text, keeping what the buffer holds; false when out of memory.
  [[nodiscard]] bool Reserve(std::size_t capacity);
  // Reserve(text.size()) and the text; false when out of memory.
  [[nodiscard]] bool Assign(std::string_view text);

  char* Spare() { return data_ + size_; }
  std::size_t SpareSize() const { return capacity_ - size_; }
  void Commit(std::size_t written) { size_ += written; }

  std::string_view Text() const { return {data_, size_}; }
  bool Empty() const { return size_ == 0; }

  // Hands the block to the parser, which frees it; returns it with its size including the spare
  // byte (a blank).
  std::pair<char*, std::size_t> Release();

 private:
  void Free();

  BufferMemory memory_;
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Why a document could not be read, or why its first bytes show it is none.
struct InputFault {
  std::int32_t code;
  std::string reason;  // no position
  std::uint32_t line = 0;
  std::uint32_t column = 0;  // both 0 when the fault has no place in the text
};

// Whether the first bytes of a document can begin one: after an optional byte order mark and
// blanks, the first character must be '<'. Undecided while the bytes so far are blank (or too
// few to tell the byte order mark) and more may come (`at_end` false).
struct StartCheck {
  bool decided = false;
  std::optional<InputFault> fault;  // when decided: the bytes cannot begin a document
};
StartCheck CheckDocumentStart(std::string_view head, bool at_end);

// Reads the file at `path` (UTF-8) into `bytes`, stopping as soon as its first bytes show that
// it cannot begin a document.
std::optional<InputFault> ReadInput(const std::string& path, InputBuffer* bytes);

}  // namespace xml
