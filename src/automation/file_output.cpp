/*
 * Saves bytes to a path by staging them in a temporary file and putting that in place only on
 * commit. Open resolves the path and picks a mode, Write appends, and Commit finishes: a new or
 * replaced file is renamed into place, a file that must keep its identity is overwritten from the
 * staged copy, and a pipe or character device is written directly from the start. The calls must
 * come in that order, since they share the descriptor, the temporary name and the mode. Failures
 * raise an Error, and the destructor removes what an uncommitted save left behind.
 */
#include "automation/file_output.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <system_error>
#include <utility>

#include "automation/error.h"
#include "automation/posix_file.h"
#include "automation/unicode.h"

namespace automation {
namespace {

[[noreturn]] void RaiseDescribed(std::int32_t number, std::string_view utf8_description) {
  Raise(Error(number, {}, FromUtf8(utf8_description)));
}

// As the kernel counts: more links than this in one path is a loop.
constexpr int kMaxLinks = 40;

std::int32_t SaveErrorNumber(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return errnum::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return errnum::kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
      return errnum::kDiskFull;
    default:
      return errnum::kPathFileAccessError;
  }
}

// A full disk during Write reads "Disk full: cannot save '/d/a' (cannot write: No space left on
// device)".
[[noreturn]] void RaiseSaveError(const std::string& path, std::string_view step, int error) {
  const std::int32_t number = SaveErrorNumber(error);
  RaiseDescribed(number, ToUtf8(StandardDescription(number)) + ": cannot save '" + path + "' (" +
                             std::string(step) + ": " + std::generic_category().message(error) +
                             ")");
}

[[noreturn]] void RaiseRefusedTarget(const std::string& path, std::string_view what) {
  RaiseDescribed(errnum::kPathFileAccessError,
                 "Path/File access error: cannot save '" + path + "' (" + std::string(what) + ")");
}

// "a" gives ".", "/a" gives "/" and "/d/a" gives "/d", so the result can always be opened as a
// folder.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

mode_t ProcessUmask() {
  // Reading the mask through umask() would change it for every thread meanwhile.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The label is 6 characters long; strtoul skips the blank after it and reads octal, so "0022"
    // becomes 022.
    if (line.starts_with("Umask:")) {
      return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
  }
  return 022;
}

[[noreturn]] void RaisePathFault(std::int32_t number, std::u16string_view path,
                                 std::string_view why) {
  std::string shown = ToUtf8(path);
  for (char& c : shown) {
    // A NUL would end the message early for readers of what().
    if (c == '\0') c = '?';
  }
  RaiseDescribed(
      number, ToUtf8(StandardDescription(number)) + ": '" + shown + "' (" + std::string(why) + ")");
}

// Rejects what the system calls cannot express: a NUL would cut the name short at c_str(), and an
// unpaired surrogate has no UTF-8 form.
std::string PathToUtf8(const std::u16string& path) {
  RequireValidFileName(path);
  std::string utf8;
  if (!ToUtf8Strict(path, &utf8)) {
    RaisePathFault(errnum::kPathFileAccessError, path, "the path holds an unpaired surrogate");
  }
  return utf8;
}

// The path a symbolic link points to, read relative to the link's folder.
std::string LinkTarget(const std::string& link) {
  std::string target(PATH_MAX, '\0');
  const ssize_t size = ::readlink(link.c_str(), target.data(), target.size());
  if (size < 0) return {};
  target.resize(static_cast<std::size_t>(size));
  if (target.starts_with('/')) return target;
  return FolderOf(link) + "/" + target;
}

// Where a path ends that leads to nothing, following a chain of links; ELOOP for a loop.
int FollowDanglingLinks(std::string& path) {
  // A chain of 40 links is still accepted: 40 passes follow them and the 41st examines the name at
  // the end.
  for (int links = 0; links <= kMaxLinks; ++links) {
    struct stat info {};
    // ENOENT is the expected end here: path now names the file to create.
    if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(info.st_mode)) return 0;
    std::string next = LinkTarget(path);
    if (next.empty()) return errno;
    path = std::move(next);
  }
  return ELOOP;
}

std::string RandomSuffix() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // One generator per thread needs no lock. Uniqueness does not rest on it: the callers try
  // another suffix when the name exists.
  thread_local std::minstd_rand random(std::random_device{}());
  std::string suffix(8, 'a');
  for (char& c : suffix) {
    c = kLetters[random() % (sizeof kLetters - 1)];
  }
  return suffix;
}

// Continues after partial writes and interrupted calls. A write that takes nothing is reported as
// EIO, as repeating it might never end.
bool WriteAll(int fd, const char* bytes, std::size_t size, int* error) {
  while (size > 0) {
    const ssize_t count = ::write(fd, bytes, size);
    if (count > 0) {
      bytes += count;
      size -= static_cast<std::size_t>(count);
    } else if (count == 0 || errno != EINTR) {
      *error = count == 0 ? EIO : errno;
      return false;
    }
  }
  return true;
}

// Makes a rename durable. The save has succeeded already: a folder that cannot be opened or
// synced (some file systems cannot sync one) is no failure.
void SyncFolder(const std::string& folder) {
  const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.fd >= 0) static_cast<void>(::fsync(fd.fd));
}

}  // namespace

void RequireValidFileName(std::u16string_view path) {
  if (path.find(u'\0') != std::u16string_view::npos) {
    RaisePathFault(errnum::kBadFileName, path, "the file name holds a NUL character");
  }
}

std::string TemporaryFilePrefix() {
  return ".qnxml-save-" + std::to_string(::getpid()) + "-";
}

FileOutput::FileOutput(const std::u16string& path, Replacement replacement)
    : path_(PathToUtf8(path)), replacement_(replacement) {}

// An unnamed temporary file vanishes when closed; a named one must be unlinked. LinkIn clears
// temp_path_ after the rename, so a committed file is not touched.
FileOutput::~FileOutput() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
}

void FileOutput::Open() {
  ResolveTarget();
  if (mode_ == Mode::kStream) {
    OpenStream();
    return;
  }
  OpenTemporary();
  if (mode_ == Mode::kCreate) {
    // The temporary file starts as 0600 and fchmod ignores the umask, so the usual creation mode
    // is worked out here: 0666 & ~022 = 0644.
    if (::fchmod(fd_, 0666 & ~ProcessUmask()) != 0) Fail("cannot set the file mode", errno);
  } else {
    KeepOwnerAndMode();
  }
}

void FileOutput::ResolveTarget() {
  struct stat info {};
  if (::stat(path_.c_str(), &info) != 0) {
    const int error = errno;
    if (error != ENOENT) {
      if (error == ELOOP) RaiseRefusedTarget(path_, "the symbolic links form a loop");
      Fail("cannot reach the file", error);
    }
    target_ = path_;
    // ENOENT from stat means a missing file or a dangling link. Following the link makes the save
    // create the file it points to and leaves the link itself in place.
    if (const int follow_error = FollowDanglingLinks(target_)) {
      if (follow_error == ELOOP) RaiseRefusedTarget(path_, "the symbolic links form a loop");
      Fail("cannot follow the symbolic link", follow_error);
    }
    mode_ = Mode::kCreate;
    folder_ = FolderOf(target_);
    return;
  }
  // These have no old content to replace, and a rename would put a regular file in their place.
  if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)) {
    mode_ = Mode::kStream;
    return;
  }
  if (S_ISDIR(info.st_mode)) RaiseRefusedTarget(path_, "it is a folder");
  if (!S_ISREG(info.st_mode)) {
    RaiseRefusedTarget(path_, S_ISBLK(info.st_mode) ? "it is a block device" : "it is a socket");
  }
  struct stat link {};
  target_ = path_;
  // rename replaces a link rather than the file behind it, so the target must be the resolved
  // path.
  if (::lstat(path_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path_.c_str(), nullptr),
                                                           &std::free);
    if (!real) Fail("cannot follow the symbolic link", errno);
    target_ = real.get();
  }
  folder_ = FolderOf(target_);
  // The saver must be allowed to write the file itself, not only its folder.
  if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
    Fail("the file may not be written", errno);
  }
  // A rename would leave the file's other hard links on the old text. With two links and
  // kKeepTheFile the file is therefore overwritten; with one link it is replaced.
  mode_ = info.st_nlink > 1 && replacement_ == Replacement::kKeepTheFile ? Mode::kInPlace
                                                                         : Mode::kReplace;
  owner_ = info.st_uid;
  group_ = info.st_gid;
  file_mode_ = info.st_mode & 01777;  // without setuid and setgid, as another user's write
  // CopyInPlace compares these to be sure that it writes into the same file.
  device_ = info.st_dev;
  inode_ = info.st_ino;
}

void FileOutput::OpenStream() {
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) Fail("cannot open", errno);
}

void FileOutput::OpenTemporary() {
  // The folder is the target's own because rename cannot cross file systems. CopyInPlace reads the
  // text back, hence O_RDWR, and 0600 keeps it private until the final mode is set.
  fd_ = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ >= 0) return;
  const int error = errno;
  // File systems without unnamed files answer with one of these.
  if (error != EOPNOTSUPP && error != EISDIR && error != EINVAL) {
    Fail("cannot create a file in '" + folder_ + "'", error);
  }
  for (int attempt = 0; fd_ < 0; ++attempt) {
    std::string temp_path = folder_ + "/" + TemporaryFilePrefix() + RandomSuffix();
    fd_ = ::open(temp_path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      temp_path_ = std::move(temp_path);
    } else if (errno != EEXIST || attempt == 100) {
      Fail("cannot create a file in '" + folder_ + "'", errno);
    }
  }
}

void FileOutput::KeepOwnerAndMode() {
  // The temporary file is only a staging copy in this mode, so its owner and mode do not matter.
  if (mode_ == Mode::kInPlace) return;
  if ((owner_ != ::geteuid() || group_ != ::getegid()) && ::fchown(fd_, owner_, group_) != 0) {
    if (errno != EPERM || replacement_ == Replacement::kRename) {
      Fail("cannot keep the file's owner", errno);
    }
    // Only the existing file keeps its owner: the text goes into it.
    mode_ = Mode::kInPlace;
    return;
  }
  if (::fchmod(fd_, file_mode_) != 0) Fail("cannot set the file mode", errno);
}

void FileOutput::Write(std::string_view bytes) {
  int error = 0;
  if (!WriteAll(fd_, bytes.data(), bytes.size(), &error)) Fail("cannot write", error);
  // Counted only once everything is written; CopyInPlace takes this as the length of the new text.
  size_ += bytes.size();
}

void FileOutput::Commit() {
  switch (mode_) {
    case Mode::kStream:
      // fd_ becomes -1 before the result is checked, so the destructor does not close the
      // descriptor again after a failure.
      if (::close(std::exchange(fd_, -1)) != 0) Fail("cannot close", errno);
      return;
    case Mode::kInPlace:
      CopyInPlace();
      return;
    case Mode::kCreate:
    case Mode::kReplace:
      // The data must reach the disk before the rename, or a crash could leave the name on an
      // incomplete file.
      if (::fsync(fd_) != 0) Fail("cannot flush to disk", errno);
      LinkIn();
      SyncFolder(folder_);
      return;
  }
}

void FileOutput::LinkIn() {
  if (temp_path_.empty()) {
    // An unnamed file gets a name of its own first: linkat cannot replace a file.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; temp_path_.empty(); ++attempt) {
      std::string temp_path = folder_ + "/" + TemporaryFilePrefix() + RandomSuffix();
      // The /proc entry is a symbolic link to the open file; AT_SYMLINK_FOLLOW links the file
      // itself.
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp_path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        temp_path_ = std::move(temp_path);
      } else if (errno != EEXIST || attempt == 100) {
        Fail("cannot name the new file", errno);
      }
    }
  }
  // Closed before the rename, so that an error reported only now still leaves the old file in
  // place.
  if (::close(std::exchange(fd_, -1)) != 0) Fail("cannot close", errno);
  if (::rename(temp_path_.c_str(), target_.c_str()) != 0) Fail("cannot replace the file", errno);
  // The temporary name is gone; clearing it stops the destructor from unlinking it.
  temp_path_.clear();
}

// Overwrites the existing file, which keeps its inode and so its links, owner and mode. It is
// opened without O_TRUNC, so the old text stays until the checks and the reservation are done.
void FileOutput::CopyInPlace() {
  const FileDescriptor target(::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
  if (target.fd < 0) Fail("cannot open", errno);
  struct stat info {};
  if (::fstat(target.fd, &info) != 0) Fail("cannot examine", errno);
  // Checked on the open descriptor, so the answer holds for the very file written below, even if
  // the path changes again.
  if (info.st_dev != device_ || info.st_ino != inode_) {
    RaiseRefusedTarget(path_, "the file was replaced while it was being saved");
  }
  // Room first, so that a full disk leaves the old text whole.
  const auto size = static_cast<off_t>(size_);
  // fallocate rejects a length of zero. File systems that cannot reserve space go on without it.
  if (size > 0) {
    if (::fallocate(target.fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS) {
      Fail("no room for the text", errno);
    }
  }
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  const auto chunk = std::make_unique_for_overwrite<char[]>(kChunk);
  for (off_t offset = 0; offset < size;) {
    // pread takes its own offset, as the descriptor's position stands at the end after Write.
    // Reaching the end before size bytes counts as EIO.
    const ssize_t count = ::pread(fd_, chunk.get(), kChunk, offset);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) Fail("cannot read the saved text back", count == 0 ? EIO : errno);
    const auto bytes = static_cast<std::size_t>(count);
    for (std::size_t done = 0; done < bytes;) {
      const ssize_t written =
          ::pwrite(target.fd, chunk.get() + done, bytes - done, offset + static_cast<off_t>(done));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) Fail("cannot write", written == 0 ? EIO : errno);
      done += static_cast<std::size_t>(written);
    }
    offset += count;
  }
  // Cuts off the old tail when the new text is shorter: 300 bytes over 500 would otherwise keep
  // the last 200.
  if (::ftruncate(target.fd, size) != 0) Fail("cannot set the file's length", errno);
  if (::fsync(target.fd) != 0) Fail("cannot flush to disk", errno);
}

// Messages name the path the caller gave, not the resolved target or the temporary file.
void FileOutput::Fail(std::string_view step, int error) const {
  RaiseSaveError(path_, step, error);
}

}  // namespace automation
