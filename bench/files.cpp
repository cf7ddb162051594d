/*
 * Wraps file calls so that a failure ends in std::runtime_error with the path in its text; only
 * the comparison answers false instead. ReadFile sizes its buffer through FileSize. WorkFolder
 * holds a folder path and, while it owns the folder, deletes the whole tree on destruction.
 */
#include "bench/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace bench {

void SyncFile(const std::string& path) {
  // A read-only descriptor is enough, since fsync acts on the file itself. A stream that wrote the
  // file must be closed first, or its buffered bytes are missed.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path + " to sync it");
  // The status is kept so that the descriptor is closed before a throw.
  const int status = ::fsync(fd);
  ::close(fd);
  if (status != 0) throw std::runtime_error("cannot sync " + path);
}

std::uintmax_t FileSize(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) throw std::runtime_error("cannot read the size of " + path + ": " + error.message());
  return size;
}

bool SameContent(const std::string& a, const std::string& b) {
  std::ifstream first(a, std::ios::binary);
  std::ifstream second(b, std::ios::binary);
  if (!first || !second) return false;
  constexpr std::size_t kChunk = 1 << 16;
  std::string x(kChunk, '\0');
  std::string y(kChunk, '\0');
  while (true) {
    first.read(x.data(), kChunk);
    second.read(y.data(), kChunk);
    const std::streamsize got = first.gcount();
    if (got != second.gcount()) return false;
    if (x.compare(0, static_cast<std::size_t>(got), y, 0, static_cast<std::size_t>(got)) != 0) {
      return false;
    }
    // A short chunk means both files ended together. Two equal files of 65536 bytes take a second
    // pass that reads 0 bytes.
    if (got < static_cast<std::streamsize>(kChunk)) return true;
  }
}

std::string ReadFile(const std::string& path) {
  std::string text(FileSize(path), '\0');
  std::ifstream in(path, std::ios::binary);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (!in || in.gcount() != static_cast<std::streamsize>(text.size())) {
    throw std::runtime_error("cannot read " + path);
  }
  return text;
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closing flushes the buffer, so the check below also sees late write errors.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

WorkFolder::WorkFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qnxml-bench-XXXXXX";
  // mkdtemp replaces the X's in place, so the pattern becomes the real path.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a folder in " + pattern);
  path_ = pattern;
}

WorkFolder::WorkFolder(std::string path) : path_(std::move(path)), owned_(false) {
  std::error_code error;
  std::filesystem::create_directories(path_, error);
  if (error) throw std::runtime_error("cannot create " + path_ + ": " + error.message());
}

WorkFolder::~WorkFolder() {
  if (!owned_) return;
  // The error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace bench
