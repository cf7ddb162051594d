// The few file operations the benchmark needs around its phases.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

// Flushes the file's data to disk; throws std::runtime_error on failure.
void SyncFile(const std::string& path);
// The file's size in bytes; throws std::runtime_error when it cannot be read.
std::uintmax_t FileSize(const std::string& path);
// Whether both files exist and hold the same bytes.
bool SameContent(const std::string& a, const std::string& b);
// The file's bytes; throws std::runtime_error when it cannot be read whole.
std::string ReadFile(const std::string& path);
// Writes `text` to a new file at `path`; throws std::runtime_error on failure.
void WriteFile(const std::string& path, const std::string& text);

// A new, empty folder under $TMPDIR (or /tmp), removed with its files when this goes unless
// kept.
class WorkFolder {
 public:
  WorkFolder();
  // A folder the user names, created when missing; it and its files stay.
  explicit WorkFolder(std::string path);
  ~WorkFolder();
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  std::string File(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }
  void Keep() { owned_ = false; }

 private:
  std::string path_;
  bool owned_ = true;
};

}  // namespace bench
