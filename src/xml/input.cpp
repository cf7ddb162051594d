/*
 * Loads a document's bytes into one growable block and rejects early what cannot be a document.
 * ReadInput() reserves room, reads into the buffer's spare part and commits what arrived, and
 * passes the text so far to CheckDocumentStart() until that reaches a decision. Failures come back
 * as InputFault values rather than exceptions; Release() is the exception and throws when it
 * cannot allocate.
 */
#include "xml/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>

#include "xml/encoding.h"
#include "xml/posix_file.h"

namespace xml {
namespace {

using namespace parse_error_code;

InputFault FileFault(const std::string& path, int error) {
  if (error == ENOENT || error == ENOTDIR) {
    return {kFileNotFound, "The file '" + path + "' cannot be found."};
  }
  return {kFileUnreadable, "The file '" + path +
                               "' cannot be read: " + std::generic_category().message(error) + "."};
}

InputFault OutOfMemory() {
  return {kOutOfMemory, "Out of memory."};
}

// In UTF-8 a unit of 0x80 or more is one byte of a longer character, so it is shown as a byte:
// 0xE9 gives "the byte 0xE9". Printable ASCII is quoted, and the rest is shown as U+ and at least
// four hex digits.
std::string Shown(std::uint32_t unit, ByteForm form) {
  char text[32];
  if (form == ByteForm::kUtf8 && unit >= 0x80) {
    std::snprintf(text, sizeof text, "the byte 0x%02X", static_cast<unsigned>(unit));
  } else if (unit >= 0x20 && unit < 0x7F) {
    std::snprintf(text, sizeof text, "'%c'", static_cast<char>(unit));
  } else {
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(unit));
  }
  return text;
}

}  // namespace

InputBuffer& InputBuffer::operator=(InputBuffer&& other) noexcept {
  if (this != &other) {
    // The old block is freed before memory_ is replaced, since it belongs to the old allocation
    // functions.
    Free();
    memory_ = other.memory_;
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

bool InputBuffer::Reserve(std::size_t capacity) {
  // The null test makes Reserve(0) allocate a block even for an empty buffer, which Release()
  // relies on.
  if (data_ != nullptr && capacity <= capacity_) return true;
  // One byte more than this would wrap to a request for 0 bytes.
  if (capacity == static_cast<std::size_t>(-1)) return false;
  auto* data = static_cast<char*>(memory_.allocate(capacity + 1));
  // The old block and its text are still intact on this return.
  if (data == nullptr) return false;
  if (size_ > 0) std::memcpy(data, data_, size_);
  Free();
  data_ = data;
  capacity_ = capacity;
  return true;
}

bool InputBuffer::Assign(std::string_view text) {
  // Dropping the old text first keeps Reserve() from copying it into a new block.
  size_ = 0;
  if (!Reserve(text.size())) return false;
  if (!text.empty()) std::memcpy(data_, text.data(), text.size());
  size_ = text.size();
  return true;
}

std::pair<char*, std::size_t> InputBuffer::Release() {
  // An empty buffer still hands over a block: one blank, with size 1.
  if (data_ == nullptr && !Reserve(0)) throw std::bad_alloc();
  data_[size_] = ' ';
  capacity_ = 0;
  return {std::exchange(data_, nullptr), std::exchange(size_, 0) + 1};
}

// size_ and capacity_ stay as they are: Reserve() still needs the text's size after the old block
// is gone.
void InputBuffer::Free() {
  if (data_ != nullptr) memory_.deallocate(data_);
  data_ = nullptr;
}

StartCheck CheckDocumentStart(std::string_view head, bool at_end) {
  constexpr std::size_t kFormBytes = 4;
  // FF FE alone could be the UTF-16LE mark or the first half of the UTF-32LE mark FF FE 00 00, so
  // the form waits for four bytes or the end.
  if (head.size() < kFormBytes && !at_end) return {};
  const DetectedForm detected = DetectForm(head);
  std::uint32_t line = 1;
  std::uint32_t column = 1;
  std::size_t at = detected.bom_size;
  const std::size_t step = UnitSize(detected.form);
  for (std::optional<std::uint32_t> unit; (unit = UnitAt(head, at, detected.form));) {
    if (*unit == '<') return {true, std::nullopt};
    if (*unit == '\n' || *unit == '\r') {
      // CR LF is one line end: the LF after a CR starts no new line.
      const std::optional<std::uint32_t> before =
          at >= detected.bom_size + step ? UnitAt(head, at - step, detected.form) : std::nullopt;
      if (!(*unit == '\n' && before == std::uint32_t{'\r'})) ++line;
      column = 1;
    } else if (*unit == ' ' || *unit == '\t') {
      ++column;
    } else {
      return {true, InputFault{kNotADocument,
                               "The document does not begin with '<': it begins with " +
                                   Shown(*unit, detected.form),
                               line, column}};
    }
    at += step;
  }
  // Blanks alone stay undecided while more may come; at the end they pass without a fault.
  return {at_end, std::nullopt};
}

std::optional<InputFault> ReadInput(const std::string& path, InputBuffer* bytes) {
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd < 0) return FileFault(path, errno);
  struct stat info {};
  const bool regular = ::fstat(file.fd, &info) == 0 && S_ISREG(info.st_mode);
  // A regular file is held whole at once, with one byte more than its size, so that reaching
  // its end needs no second allocation.
  std::size_t capacity =
      regular ? static_cast<std::size_t>(info.st_size) + 1 : std::size_t{1} << 16;
  // The first bytes are read alone, so that what cannot be a document stops at once.
  constexpr std::size_t kFirstRead = 4096;
  bool start_decided = false;
  while (true) {
    if (!bytes->Reserve(capacity)) return OutOfMemory();
    // A full buffer must grow before the read: a read of 0 bytes returns 0, which would look like
    // the end of the file. A pipe's 65,536 bytes become 131,072, and the next Reserve() moves the
    // text.
    if (bytes->SpareSize() == 0) {
      capacity *= 2;
      continue;
    }
    const std::size_t wanted =
        start_decided ? bytes->SpareSize() : std::min(bytes->SpareSize(), kFirstRead);
    const ssize_t count = ::read(file.fd, bytes->Spare(), wanted);
    if (count < 0) {
      if (errno == EINTR) continue;
      return FileFault(path, errno);
    }
    bytes->Commit(static_cast<std::size_t>(count));
    if (!start_decided) {
      // This runs before the end is acted on, so a file shorter than four bytes is still checked,
      // with `at_end` true.
      StartCheck start = CheckDocumentStart(bytes->Text(), count == 0);
      if (start.fault) return std::move(start.fault);
      start_decided = start.decided;
    }
    if (count == 0) return std::nullopt;
  }
}

}  // namespace xml
