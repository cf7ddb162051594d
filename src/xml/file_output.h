// The file a save writes: a temporary file beside the target, renamed over it once complete and
// on disk. Until Commit() succeeds the target is untouched, and destruction removes the
// temporary file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace xml {

class FileOutput {
 public:
  // Raises 75 when the path holds an unpaired surrogate.
  explicit FileOutput(const std::u16string& path);
  ~FileOutput();
  FileOutput(const FileOutput&) = delete;
  FileOutput& operator=(const FileOutput&) = delete;

  // Creates the temporary file. Raises 76 path not found, 70 permission denied, 61 disk full,
  // 75 otherwise, with the path in the description; so do Commit() and a later Write().
  void Create();
  // Bytes are gathered into large writes, so a big document costs a few hundred system calls
  // rather than tens of thousands. Never raises: the first error is kept for Commit().
  void Write(const char* data, std::size_t size);
  // Writes what is left, syncs the file, renames it over the target and syncs the folder.
  void Commit();

 private:
  [[noreturn]] void Fail(std::string_view step, int error) const;
  void Flush();
  void WriteAll(const char* bytes, std::size_t size);
  void SyncFolder() const;

  std::string path_;
  std::string folder_;
  std::string temp_path_;
  int fd_ = -1;
  int write_error_ = 0;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

}  // namespace xml
