// The file a save writes (a drawing, a picture, the registry's store), chosen by what stands at
// the path:
//   - nothing (or a dangling symbolic link): the file is created, mode 0666 less the umask;
//   - a regular file: replaced by a complete new file renamed over it, keeping owner, group,
//     mode (setuid and setgid dropped), extended attributes and ACLs. When one of these cannot
//     be kept, the file has more than one hard link, or its folder takes no new file, the
//     complete text is copied into the existing file instead (see "In place" below);
//   - a symbolic link, or a chain of them: the final target is written by these rules;
//   - an open descriptor named as /dev/stdout (stdin, stderr), /dev/fd/N or /proc/self/fd/N:
//     written through that descriptor, where it stands and in its mode (appending, say);
//   - a FIFO or a character device: written through;
//   - a folder, a socket or a block device, or a loop of links: refused (75).
// Until Commit() the target is untouched: the text waits in a temporary file beside the target
// (in the temporary folder for what is written through, or when the folder takes no new file),
// unnamed where the file system allows it, so that nothing is left behind if the process dies.
// A named one is called ".qnxml-save-<pid>-XXXXXX" (unlinked at once when written through or
// copied in place).
//
// In place: before the copy the old content is kept complete in a backup (see BackupPaths),
// which is removed once the copy is on disk, or once the old content is back after a failed
// copy. The stop signals (SIGINT, SIGTERM, SIGHUP) are blocked in the calling thread meanwhile,
// so that a single-threaded process that handles them stops only when the copy is done.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace automation {

// Raises 52 "Bad file name or number" for a path that holds a NUL character, which
// no file name can: the system would take the text before it for the name.
void RequireValidFileName(std::u16string_view path);
// As RequireValidFileName, and raises 52 for an empty path too, which no save can write.
void RequireFileNameToSave(std::u16string_view path);

// The first part of the name of a named temporary file of this process.
std::string TemporaryFilePrefix();

// $TMPDIR, or /tmp when it is unset or empty.
std::string TemporaryFolder();

// Where the backup of an in-place save of `path` stands: ".NAME.qnxml-backup" beside the file
// (NAME being the final target's name), or "qnxml-backup-<device>-<inode>" in the temporary
// folder when the file's folder takes no new file.
struct BackupPaths {
  std::string beside;
  std::string in_temporary_folder;  // empty when no file stands at the path
};
BackupPaths BackupPathsOf(const std::string& path);

// The backup an interrupted in-place save left of the file at `path` (UTF-8), if any: a regular
// file at one of its BackupPaths (in the temporary folder, only one of the caller's own).
std::optional<std::string> FindInterruptedSaveBackup(const std::string& path);

// How an existing regular file is replaced.
enum class Replacement {
  kKeepTheFile,  // as above: its owner, its hard links
  kRename,       // always by a new file renamed over it, which a hard link does not follow
};

class FileOutput final {
 public:
  // Raises 52 for an empty path or one that holds a NUL, 75 for one with an unpaired surrogate.
  explicit FileOutput(const std::u16string& path,
                      Replacement replacement = Replacement::kKeepTheFile);
  ~FileOutput();
  FileOutput(const FileOutput&) = delete;
  FileOutput& operator=(const FileOutput&) = delete;

  // Looks at the target and prepares the output; changes nothing at the target. Raises 76 path
  // not found, 70 permission denied (also when the saver may not write an existing file, or
  // may not read one that must be copied in place), 58 file already exists when a save in place
  // finds the backup of an interrupted one, 75 for a target that cannot be written, with the
  // path in the description.
  void Open();
  // Raises 61 disk full or 75, with the path.
  void Write(std::string_view bytes);
  // Writes `bytes` over those written before at `offset`, for a field whose value is known
  // only at the end. Raises 5 when they reach past what was written, 75 when they cannot be.
  void Overwrite(std::uint64_t offset, std::string_view bytes);
  // Makes the text the target's. A failure leaves the target as it was (what was written
  // through a stream excepted); once the new file is in place the save has succeeded.
  void Commit();

 private:
  enum class Mode { kCreate, kReplace, kInPlace, kThrough };

  void ResolveTarget();
  void OpenStream();
  void TakeDescriptor();
  void OpenSpoolForExistingFile();
  void OpenTemporary(const std::string& folder);
  void DropTemporaryName();
  void KeepOwnerModeAndAttributes();
  void PrepareInPlace();
  void LinkIn();
  void CopyInPlace();
  void MakeBackup(int target, off_t size);
  void PutOldContentBack(int target, off_t size, std::string_view step, int error);
  void WriteThrough();
  [[noreturn]] void Fail(std::string_view step, int error) const;

  std::string path_;    // as given, for messages
  std::string target_;  // the final target, links followed
  std::string folder_;  // the target's folder
  Replacement replacement_;
  Mode mode_ = Mode::kCreate;
  bool folder_takes_no_file_ = false;  // the spool and the backup go to the temporary folder
  uid_t owner_ = 0;
  gid_t group_ = 0;
  mode_t file_mode_ = 0;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  int descriptor_ = -1;    // the open descriptor the path names, if it names one
  int fd_ = -1;            // the text
  int through_fd_ = -1;    // what the text is written through
  std::string backup_;     // where an in-place save keeps the old content
  std::string temp_path_;  // a named temporary file, until it is renamed or removed
  std::uint64_t size_ = 0;
};

}  // namespace automation
