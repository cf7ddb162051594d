#include "automation/file_output.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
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
    case EBADF:
      return errnum::kBadFileName;
    default:
      return errnum::kPathFileAccessError;
  }
}

[[noreturn]] void RaiseSaveError(const std::string& path, std::string_view step, int error,
                                 std::string_view note = {}) {
  const std::int32_t number = SaveErrorNumber(error);
  RaiseDescribed(number, ToUtf8(StandardDescription(number)) + ": cannot save '" + path + "' (" +
                             std::string(step) + ": " + std::generic_category().message(error) +
                             std::string(note) + ")");
}

[[noreturn]] void RaiseRefused(std::int32_t number, const std::string& path,
                               std::string_view what) {
  RaiseDescribed(number, ToUtf8(StandardDescription(number)) + ": cannot save '" + path + "' (" +
                             std::string(what) + ")");
}

[[noreturn]] void RaiseRefusedTarget(const std::string& path, std::string_view what) {
  RaiseRefused(errnum::kPathFileAccessError, path, what);
}

[[noreturn]] void RaiseBackupStands(const std::string& path, const std::string& backup) {
  RaiseRefused(
      errnum::kFileAlreadyExists, path,
      "the backup '" + backup + "' of an interrupted save stands; put it back or remove it first");
}

// "a" gives ".", "/a" gives "/" and "/d/a" gives "/d", so the result can always be opened as a
// folder.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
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

std::string PathToUtf8(const std::u16string& path) {
  RequireFileNameToSave(path);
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

// N of "/dev/fd/N", "/proc/self/fd/N" or the like for this process.
std::optional<int> DescriptorNumber(std::string_view path) {
  const std::string own = "/proc/" + std::to_string(::getpid()) + "/fd/";
  for (const std::string_view prefix :
       {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/"),
        std::string_view("/proc/thread-self/fd/"), std::string_view(own)}) {
    if (!path.starts_with(prefix)) continue;
    const std::string_view digits = path.substr(prefix.size());
    int number = -1;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error == std::errc() && end == digits.data() + digits.size() && !digits.empty()) {
      return number;
    }
  }
  return std::nullopt;
}

// The descriptor a path names, through any links to it (/dev/stdout is one to /proc/self/fd/1).
// Opening such a path would open the file anew: at its start, without the descriptor's mode.
std::optional<int> DescriptorNamedBy(std::string path) {
  for (int links = 0; links <= kMaxLinks; ++links) {
    if (const std::optional<int> number = DescriptorNumber(path)) return number;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return std::nullopt;
    std::string next = LinkTarget(path);
    if (next.empty()) return std::nullopt;
    path = std::move(next);
  }
  return std::nullopt;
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

// A new file in `folder` open for reading and writing, mode 0600: unnamed where the file system
// allows it, else named (the name in `named`). -1 with errno when none can be made.
int CreateTemporary(const std::string& folder, std::string* named) {
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // File systems without unnamed files answer with one of these.
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  for (int attempt = 0;; ++attempt) {
    std::string path = folder + "/" + TemporaryFilePrefix() + RandomSuffix();
    const int named_fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    if (named_fd >= 0) {
      *named = std::move(path);
      return named_fd;
    }
    if (errno != EEXIST || attempt == 100) return -1;
  }
}

// Gives the file open as `fd` the name `path`, which must not exist yet (EEXIST if it does).
int LinkAs(int fd, const std::string& named, const std::string& path) {
  const std::string from = named.empty() ? "/proc/self/fd/" + std::to_string(fd) : named;
  if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    return errno;
  }
  return 0;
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

// Copies the first `size` bytes of `from` to the same offsets of `to`, or, with `at_offsets`
// false, to where `to` stands (a stream, or a descriptor that appends). 0, or the error.
int CopyBytes(int from, int to, off_t size, bool at_offsets) {
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  const auto chunk = std::make_unique_for_overwrite<char[]>(kChunk);
  for (off_t offset = 0; offset < size;) {
    const auto wanted = static_cast<std::size_t>(std::min<off_t>(size - offset, kChunk));
    const ssize_t count = ::pread(from, chunk.get(), wanted, offset);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return count == 0 ? EIO : errno;
    const auto bytes = static_cast<std::size_t>(count);
    if (!at_offsets) {
      int error = 0;
      if (!WriteAll(to, chunk.get(), bytes, &error)) return error;
    }
    for (std::size_t done = 0; at_offsets && done < bytes;) {
      const ssize_t written =
          ::pwrite(to, chunk.get() + done, bytes - done, offset + static_cast<off_t>(done));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return written == 0 ? EIO : errno;
      done += static_cast<std::size_t>(written);
    }
    offset += count;
  }
  return 0;
}

// Reads a list or a value of the extended attribute calls, which answer ERANGE when it grew
// between asking for its size and reading it.
template <typename Read>
int ReadGrowing(std::string& out, Read read) {
  while (true) {
    const ssize_t size = read(nullptr, 0);
    if (size < 0) return errno;
    out.resize(static_cast<std::size_t>(size));
    const ssize_t got = read(out.data(), out.size());
    if (got >= 0) {
      out.resize(static_cast<std::size_t>(got));
      return 0;
    }
    if (errno != ERANGE) return errno;
  }
}

// Gives the file open as `to` the extended attributes of the file at `from` (ACLs are among
// them). 0, or the error of the first that cannot be copied.
int CopyExtendedAttributes(const std::string& from, int to) {
  std::string names;
  if (const int error = ReadGrowing(names, [&](char* list, std::size_t size) {
        return ::llistxattr(from.c_str(), list, size);
      })) {
    return error == ENOTSUP ? 0 : error;
  }
  for (std::size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
    const char* name = names.c_str() + at;
    std::string value;
    const int error = ReadGrowing(value, [&](char* data, std::size_t size) {
      return ::lgetxattr(from.c_str(), name, data, size);
    });
    if (error == ENODATA) continue;  // removed meanwhile
    if (error != 0) return error;
    if (::fsetxattr(to, name, value.data(), value.size(), 0) != 0) return errno;
  }
  return 0;
}

// Makes a rename durable. The save has succeeded already: a folder that cannot be opened or
// synced (some file systems cannot sync one) is no failure.
void SyncFolder(const std::string& folder) {
  const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.fd >= 0) static_cast<void>(::fsync(fd.fd));
}

std::string BackupBeside(const std::string& target) {
  return FolderOf(target) + "/." + NameOf(target) + ".qnxml-backup";
}

std::string BackupInTemporaryFolder(dev_t device, ino_t inode) {
  return TemporaryFolder() + "/qnxml-backup-" + std::to_string(device) + "-" +
         std::to_string(inode);
}

bool IsBackup(const std::string& path, bool only_own) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         (!only_own || info.st_uid == ::geteuid());
}

}  // namespace

void RequireValidFileName(std::u16string_view path) {
  if (path.find(u'\0') != std::u16string_view::npos) {
    RaisePathFault(errnum::kBadFileName, path, "the file name holds a NUL character");
  }
}

void RequireFileNameToSave(std::u16string_view path) {
  if (path.empty()) RaisePathFault(errnum::kBadFileName, path, "the file name is empty");
  RequireValidFileName(path);
}

std::string TemporaryFilePrefix() {
  return ".qnxml-save-" + std::to_string(::getpid()) + "-";
}

std::string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

BackupPaths BackupPathsOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    std::string target = path;
    if (FollowDanglingLinks(target) != 0) return {};
    return {BackupBeside(target), {}};
  }
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                         &std::free);
  return {BackupBeside(real ? real.get() : path),
          BackupInTemporaryFolder(info.st_dev, info.st_ino)};
}

std::optional<std::string> FindInterruptedSaveBackup(const std::string& path) {
  const BackupPaths paths = BackupPathsOf(path);
  if (!paths.beside.empty() && IsBackup(paths.beside, false)) return paths.beside;
  // Anyone may put a file in the temporary folder.
  if (!paths.in_temporary_folder.empty() && IsBackup(paths.in_temporary_folder, true)) {
    return paths.in_temporary_folder;
  }
  return std::nullopt;
}

FileOutput::FileOutput(const std::u16string& path, Replacement replacement)
    : path_(PathToUtf8(path)), replacement_(replacement) {}

FileOutput::~FileOutput() {
  if (fd_ >= 0) ::close(fd_);
  if (through_fd_ >= 0) ::close(through_fd_);
  if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
}

void FileOutput::Open() {
  ResolveTarget();
  switch (mode_) {
    case Mode::kThrough:
      // The descriptor is taken before a file of the save's own could get its number; a stream
      // is opened by name only once the spool stands, since a stream opened and closed again
      // would tell its reader the text is empty.
      if (descriptor_ >= 0) TakeDescriptor();
      OpenTemporary(TemporaryFolder());
      if (descriptor_ < 0) OpenStream();
      break;
    case Mode::kCreate:
      OpenTemporary(folder_);
      if (::fchmod(fd_, 0666 & ~ProcessUmask()) != 0) Fail("cannot set the file mode", errno);
      break;
    case Mode::kReplace:
    case Mode::kInPlace:
      OpenSpoolForExistingFile();
      KeepOwnerModeAndAttributes();
      if (mode_ == Mode::kInPlace) PrepareInPlace();
      break;
  }
  // Only a file that is renamed into place needs its name until then.
  if (mode_ == Mode::kThrough || mode_ == Mode::kInPlace) DropTemporaryName();
}

void FileOutput::ResolveTarget() {
  if (const std::optional<int> descriptor = DescriptorNamedBy(path_)) {
    descriptor_ = *descriptor;
    mode_ = Mode::kThrough;
    return;
  }
  struct stat info {};
  if (::stat(path_.c_str(), &info) != 0) {
    const int error = errno;
    if (error != ENOENT) {
      if (error == ELOOP) RaiseRefusedTarget(path_, "the symbolic links form a loop");
      Fail("cannot reach the file", error);
    }
    target_ = path_;
    if (const int follow_error = FollowDanglingLinks(target_)) {
      if (follow_error == ELOOP) RaiseRefusedTarget(path_, "the symbolic links form a loop");
      Fail("cannot follow the symbolic link", follow_error);
    }
    mode_ = Mode::kCreate;
    folder_ = FolderOf(target_);
    return;
  }
  if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)) {
    mode_ = Mode::kThrough;
    return;
  }
  if (S_ISDIR(info.st_mode)) RaiseRefusedTarget(path_, "it is a folder");
  if (!S_ISREG(info.st_mode)) {
    RaiseRefusedTarget(path_, S_ISBLK(info.st_mode) ? "it is a block device" : "it is a socket");
  }
  struct stat link {};
  target_ = path_;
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
  mode_ = info.st_nlink > 1 && replacement_ == Replacement::kKeepTheFile ? Mode::kInPlace
                                                                         : Mode::kReplace;
  owner_ = info.st_uid;
  group_ = info.st_gid;
  file_mode_ = info.st_mode & 01777;  // without setuid and setgid, as another user's write
  device_ = info.st_dev;
  inode_ = info.st_ino;
}

void FileOutput::OpenStream() {
  through_fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (through_fd_ < 0) Fail("cannot open", errno);
}

void FileOutput::TakeDescriptor() {
  const std::string which = "descriptor " + std::to_string(descriptor_);
  const int flags = ::fcntl(descriptor_, F_GETFL);
  if (flags < 0) Fail(which + " is not open", errno);
  if ((flags & O_ACCMODE) == O_RDONLY) RaiseRefusedTarget(path_, which + " is open for reading");
  struct stat info {};
  if (::fstat(descriptor_, &info) == 0 && S_ISDIR(info.st_mode)) {
    RaiseRefusedTarget(path_, which + " is a folder");
  }
  // A copy shares the descriptor's offset and mode; the caller's own stays open.
  through_fd_ = ::fcntl(descriptor_, F_DUPFD_CLOEXEC, 0);
  if (through_fd_ < 0) Fail("cannot copy " + which, errno);
}

void FileOutput::OpenSpoolForExistingFile() {
  fd_ = CreateTemporary(folder_, &temp_path_);
  if (fd_ >= 0) return;
  const int error = errno;
  if ((error != EACCES && error != EPERM) || replacement_ == Replacement::kRename) {
    Fail("cannot create a file in '" + folder_ + "'", error);
  }
  // The folder takes no new file, but the file itself may be written.
  folder_takes_no_file_ = true;
  mode_ = Mode::kInPlace;
  OpenTemporary(TemporaryFolder());
}

void FileOutput::OpenTemporary(const std::string& folder) {
  fd_ = CreateTemporary(folder, &temp_path_);
  if (fd_ < 0) Fail("cannot create a file in '" + folder + "'", errno);
}

void FileOutput::DropTemporaryName() {
  if (temp_path_.empty()) return;
  ::unlink(temp_path_.c_str());
  temp_path_.clear();
}

void FileOutput::KeepOwnerModeAndAttributes() {
  if (mode_ == Mode::kInPlace) return;
  // The owner first: a change of owner clears setuid, setgid and file capabilities.
  if ((owner_ != ::geteuid() || group_ != ::getegid()) && ::fchown(fd_, owner_, group_) != 0) {
    if (errno != EPERM || replacement_ == Replacement::kRename) {
      Fail("cannot keep the file's owner", errno);
    }
    // Only the existing file keeps its owner: the text goes into it.
    mode_ = Mode::kInPlace;
    return;
  }
  if (::fchmod(fd_, file_mode_) != 0) Fail("cannot set the file mode", errno);
  if (const int error = CopyExtendedAttributes(target_, fd_)) {
    if (replacement_ == Replacement::kRename) {
      Fail("cannot keep the file's extended attributes", error);
    }
    mode_ = Mode::kInPlace;
  }
}

void FileOutput::PrepareInPlace() {
  backup_ =
      folder_takes_no_file_ ? BackupInTemporaryFolder(device_, inode_) : BackupBeside(target_);
  if (const std::optional<std::string> found = FindInterruptedSaveBackup(target_)) {
    RaiseBackupStands(path_, *found);
  }
  if (::faccessat(AT_FDCWD, target_.c_str(), R_OK, AT_EACCESS) != 0) {
    Fail("the file may not be read, which its backup needs", errno);
  }
}

void FileOutput::Write(std::string_view bytes) {
  int error = 0;
  if (!WriteAll(fd_, bytes.data(), bytes.size(), &error)) Fail("cannot write", error);
  // Counted only once everything is written; CopyInPlace takes this as the length of the new text.
  size_ += bytes.size();
}

void FileOutput::Overwrite(std::uint64_t offset, std::string_view bytes) {
  if (offset > size_ || bytes.size() > size_ - offset) {
    Raise(Error(errnum::kInvalidProcedureCall, u"", u"Bytes overwritten past the end of the text"));
  }
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t written =
        ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) Fail("cannot write", written == 0 ? EIO : errno);
    done += static_cast<std::size_t>(written);
  }
}

void FileOutput::Commit() {
  switch (mode_) {
    case Mode::kThrough:
      WriteThrough();
      return;
    case Mode::kInPlace:
      CopyInPlace();
      return;
    case Mode::kCreate:
    case Mode::kReplace:
      if (::fsync(fd_) != 0) Fail("cannot flush to disk", errno);
      LinkIn();
      SyncFolder(folder_);
      return;
  }
}

void FileOutput::LinkIn() {
  if (temp_path_.empty()) {
    // An unnamed file gets a name of its own first: linkat cannot replace a file.
    for (int attempt = 0; temp_path_.empty(); ++attempt) {
      std::string temp_path = folder_ + "/" + TemporaryFilePrefix() + RandomSuffix();
      if (const int error = LinkAs(fd_, {}, temp_path); error == 0) {
        temp_path_ = std::move(temp_path);
      } else if (error != EEXIST || attempt == 100) {
        Fail("cannot name the new file", error);
      }
    }
  }
  if (::close(std::exchange(fd_, -1)) != 0) Fail("cannot close", errno);
  if (::rename(temp_path_.c_str(), target_.c_str()) != 0) Fail("cannot replace the file", errno);
  temp_path_.clear();
}

void FileOutput::WriteThrough() {
  // Nothing goes out before the text is complete.
  if (const int error = CopyBytes(fd_, through_fd_, static_cast<off_t>(size_), false)) {
    Fail("cannot write", error);
  }
  if (::close(std::exchange(through_fd_, -1)) != 0) Fail("cannot close", errno);
}

void FileOutput::CopyInPlace() {
  // A stop is taken when the file is whole again.
  const StopSignalsHeld held;
  const FileDescriptor target(::open(target_.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY));
  if (target.fd < 0) Fail("cannot open", errno);
  struct stat info {};
  if (::fstat(target.fd, &info) != 0) Fail("cannot examine", errno);
  if (info.st_dev != device_ || info.st_ino != inode_) {
    RaiseRefusedTarget(path_, "the file was replaced while it was being saved");
  }
  // Room first, so that a full disk leaves the old text whole.
  const auto size = static_cast<off_t>(size_);
  if (size > 0 && ::fallocate(target.fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS) {
    Fail("no room for the text", errno);
  }
  MakeBackup(target.fd, info.st_size);
  int error = CopyBytes(fd_, target.fd, size, true);
  const char* step = "cannot write";
  if (error == 0 && ::ftruncate(target.fd, size) != 0) {
    error = errno;
    step = "cannot set the file's length";
  }
  if (error == 0 && ::fsync(target.fd) != 0) {
    error = errno;
    step = "cannot flush to disk";
  }
  if (error != 0) PutOldContentBack(target.fd, info.st_size, step, error);
  ::unlink(backup_.c_str());
  SyncFolder(FolderOf(backup_));
}

void FileOutput::MakeBackup(int target, off_t size) {
  const std::string folder = FolderOf(backup_);
  std::string named;
  const FileDescriptor backup(CreateTemporary(folder, &named));
  if (backup.fd < 0) Fail("cannot make a backup in '" + folder + "'", errno);
  int error = CopyBytes(target, backup.fd, size, true);
  if (error == 0 && ::fsync(backup.fd) != 0) error = errno;
  if (error == 0) error = LinkAs(backup.fd, named, backup_);
  if (!named.empty()) ::unlink(named.c_str());
  if (error == EEXIST) RaiseBackupStands(path_, backup_);
  if (error != 0) Fail("cannot make the backup '" + backup_ + "'", error);
  // The name must be on disk before the copy begins.
  SyncFolder(folder);
}

void FileOutput::PutOldContentBack(int target, off_t size, std::string_view step, int error) {
  const FileDescriptor backup(::open(backup_.c_str(), O_RDONLY | O_CLOEXEC));
  const bool back = backup.fd >= 0 && CopyBytes(backup.fd, target, size, true) == 0 &&
                    ::ftruncate(target, size) == 0 && ::fsync(target) == 0;
  if (!back) {
    RaiseSaveError(path_, step, error, "; its old content is kept in '" + backup_ + "'");
  }
  ::unlink(backup_.c_str());
  SyncFolder(FolderOf(backup_));
  Fail(step, error);
}

// Messages name the path the caller gave, not the resolved target or the temporary file.
void FileOutput::Fail(std::string_view step, int error) const {
  RaiseSaveError(path_, step, error);
}

}  // namespace automation
