// The file a save writes (a drawing, the registry's store), chosen by what stands at the path:
//   - nothing (or a dangling symbolic link): the file is created, mode 0666 less the umask;
//   - a regular file: replaced by a complete new file renamed over it, keeping owner, group and
//     mode (setuid and setgid dropped). When the owner cannot be kept or the file has more than
//     one hard link, the complete text is copied into the existing file instead;
//   - a symbolic link, or a chain of them: the final target is written by these rules;
//   - a FIFO or a character device: written straight through;
//   - a folder, a socket or a block device, or a loop of links: refused (75).
// Until Commit() the target is untouched (a stream excepted); the text waits in a temporary
// file beside the target, unnamed where the file system allows it, so that nothing is left
// behind if the process dies. A named one is called ".qnxml-save-<pid>-XXXXXX".
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace automation {

// Raises 52 "Bad file name or number" for a path that holds a NUL character, which
// no file name can: the system would take the text before it for the name.
void RequireValidFileName(std::u16string_view path);

// The first part of the name of a named temporary file of this process.
std::string TemporaryFilePrefix();

// How an existing regular file is replaced.
enum class Replacement {
  kKeepTheFile,  // as above: its owner, its hard links
  kRename,       // always by a new file renamed over it, which a hard link does not follow
};

class FileOutput final {
 public:
  // Raises 52 when the path holds a NUL, 75 when it holds an unpaired surrogate.
  explicit FileOutput(const std::u16string& path,
                      Replacement replacement = Replacement::kKeepTheFile);
  ~FileOutput();
  FileOutput(const FileOutput&) = delete;
  FileOutput& operator=(const FileOutput&) = delete;

  // Looks at the target and prepares the output; changes nothing at the target. Raises 76 path
  // not found, 70 permission denied (also when the saver may not write an existing file), 75
  // for a target that cannot be written, with the path in the description.
  void Open();
  // Raises 61 disk full or 75, with the path.
  void Write(std::string_view bytes);
  // Makes the text the target's. A failure before the rename leaves the target as it was; once
  // the new file is in place the save has succeeded.
  void Commit();

 private:
  enum class Mode { kCreate, kReplace, kInPlace, kStream };

  void ResolveTarget();
  void OpenStream();
  void OpenTemporary();
  void KeepOwnerAndMode();
  void LinkIn();
  void CopyInPlace();
  [[noreturn]] void Fail(std::string_view step, int error) const;

  std::string path_;    // as given, for messages and streams
  std::string target_;  // the final target, links followed
  std::string folder_;  // the target's folder
  Replacement replacement_;
  Mode mode_ = Mode::kCreate;
  uid_t owner_ = 0;
  gid_t group_ = 0;
  mode_t file_mode_ = 0;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  int fd_ = -1;
  std::string temp_path_;  // a named temporary file, until it is renamed or removed
  std::uint64_t size_ = 0;
};

}  // namespace automation
