/*
 * Writes bytes to a path by the route that fits what stands there. WriteOutputFile resolves a
 * link, inspects the target and picks one: Replacement fills a separate file in the same folder
 * and renames it over the target, WriteThrough feeds a FIFO or device, and RewriteInPlace
 * overwrites a file with several links. System calls report through errno, which is read right
 * after the failing call and handed to Fail, which raises it as an automation error.
 */
#include "render/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <system_error>
#include <utility>

#include "automation/error.h"
#include "automation/unicode.h"

namespace render {
namespace {

namespace errnum = automation::errnum;

// Errors outside these groups, such as EIO or EISDIR, become the general access error.
std::int32_t NumberOf(int error) {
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

// `step` is only read before the throw, so callers may pass a string built within the call.
[[noreturn]] void Fail(const std::string& path, std::string_view step, int error) {
  const std::int32_t number = NumberOf(error);
  automation::Raise(automation::Error(
      number, u"qnRender",
      std::u16string(automation::StandardDescription(number)) +
          automation::FromUtf8(": cannot write '" + path + "' (" + std::string(step) + ": " +
                               std::generic_category().message(error) + ")")));
}

// Owns one file descriptor, -1 standing for none. Copies are ruled out because both would close
// the same number, which may by then belong to another file.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }
  // While none is held no close runs, so the errno of a failed open in the argument is still there
  // for the caller to read.
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes it, returning close's error (0 for none).
  int Close() { return ::close(std::exchange(fd_, -1)) == 0 ? 0 : errno; }

 private:
  int fd_;
};

// 0, or the error of the write that failed.
int WriteAll(int fd, std::string_view bytes) {
  // A write may take only part of the bytes; the rest is offered again until none is left.
  while (!bytes.empty()) {
    const ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    // A count of zero would repeat forever, so it is reported as EIO.
    if (count <= 0) return count == 0 ? EIO : errno;
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return 0;
}

// "a.svg" gives ".", "/a.svg" gives "/" and "out/a.svg" gives "out".
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

mode_t NewFileMode() {
  // umask() reads the mask only by changing it; /proc tells it without a change.
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  // Used when /proc cannot be read or has no such line; it leads to mode 0644.
  mode_t mask = 022;
  if (fd >= 0) {
    char text[4096];
    const ssize_t size = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (size > 0) {
      text[size] = '\0';
      if (const char* line = std::strstr(text, "Umask:")) {
        // The 6 skips "Umask:", strtoul skips the blank after it, and the digits are octal: 0027
        // leads to mode 0640.
        mask = static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8));
      }
    }
  }
  return 0666 & ~mask;
}

void WriteThrough(const std::string& path, std::string_view bytes) {
  // Not blocking on a FIFO that nobody reads: that is an error, not a wait.
  Descriptor file(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.Get() < 0) {
    if (errno == ENXIO) Fail(path, "nothing reads from it", errno);
    Fail(path, "cannot open it", errno);
  }
  // Waiting is turned on again after the open, or a slow reader's full pipe would fail the write
  // with EAGAIN.
  const int flags = ::fcntl(file.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    Fail(path, "cannot set it to wait", errno);
  }
  if (const int error = WriteAll(file.Get(), bytes)) Fail(path, "cannot write", error);
  if (const int error = file.Close()) Fail(path, "cannot close", error);
}

// Hard links share one file: replacing it would part them, so it is rewritten where it is.
void RewriteInPlace(const std::string& path, std::string_view bytes) {
  Descriptor file(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (file.Get() < 0) Fail(path, "cannot open it", errno);
  if (const int error = WriteAll(file.Get(), bytes)) Fail(path, "cannot write", error);
  // The open did not truncate, so 40 bytes written over 100 leave 60 old ones to cut off.
  if (::ftruncate(file.Get(), static_cast<off_t>(bytes.size())) != 0) {
    Fail(path, "cannot set its size", errno);
  }
  if (::fsync(file.Get()) != 0) Fail(path, "cannot flush to disk", errno);
  if (const int error = file.Close()) Fail(path, "cannot close", error);
}

// The sizeof less 1 leaves out the terminating zero, so the remainder picks among 36 characters.
// Should a name be taken, linkat fails rather than overwrite it.
std::string TemporaryName(const std::string& folder) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  std::string name = folder + "/.qnxml-render-";
  for (int i = 0; i < 12; ++i)
    name += kLetters[device() % (sizeof kLetters - 1)];
  return name;
}

// A file in `folder` that has no name until Commit() gives it the target's; where the file
// system cannot make unnamed files, a named one that destruction removes.
class Replacement {
 public:
  Replacement(std::string path, const struct stat* existing)
      : path_(std::move(path)), folder_(FolderOf(path_)) {
    const mode_t mode = existing ? existing->st_mode & 07777 : NewFileMode();
    fd_.Reset(::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (fd_.Get() < 0) {
      // These errors are taken to mean that unnamed files are not supported here; others end the
      // attempt.
      if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        Fail(path_, "cannot create a file in '" + folder_ + "'", errno);
      }
      std::string name = folder_ + "/.qnxml-render-XXXXXX";
      fd_.Reset(::mkostemp(name.data(), O_CLOEXEC));
      if (fd_.Get() < 0) Fail(path_, "cannot create a file in '" + folder_ + "'", errno);
      named_ = std::move(name);
    }
    // The umask narrows the mode given to open, and mkostemp makes its file 0600, so the wanted
    // mode is set explicitly.
    if (::fchmod(fd_.Get(), mode) != 0) Fail(path_, "cannot set the file mode", errno);
    // Only a privileged process can give a file away; others keep their own.
    if (existing) (void)::fchown(fd_.Get(), existing->st_uid, existing->st_gid);
  }
  ~Replacement() {
    // named_ is set from the moment the file has a name until the rename succeeds, so an exception
    // out of Commit removes it. An unnamed file vanishes when its descriptor closes.
    if (!named_.empty()) ::unlink(named_.c_str());
  }
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  void Commit(std::string_view bytes) {
    if (const int error = WriteAll(fd_.Get(), bytes)) Fail(path_, "cannot write", error);
    // The contents must reach the disk before the rename, or a crash could leave the target's name
    // on an incomplete file.
    if (::fsync(fd_.Get()) != 0) Fail(path_, "cannot flush to disk", errno);
    if (named_.empty()) {
      // linkat cannot replace a file: the unnamed file gets a name of its own first.
      std::string name = TemporaryName(folder_);
      // This entry is a symbolic link to the open file; AT_SYMLINK_FOLLOW makes linkat name the
      // file, not the entry.
      const std::string self = "/proc/self/fd/" + std::to_string(fd_.Get());
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        Fail(path_, "cannot name the new file", errno);
      }
      named_ = std::move(name);
    }
    // Closed before the rename, so that an error reported only now still leaves the target alone.
    if (const int error = fd_.Close()) Fail(path_, "cannot close", error);
    if (::rename(named_.c_str(), path_.c_str()) != 0) Fail(path_, "cannot replace the file", errno);
    named_.clear();
    // The rename changes the folder, which needs a flush of its own to last through a crash.
    Descriptor folder(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Some file systems cannot sync a folder; the file is complete there anyway.
    if (folder.Get() >= 0) (void)::fsync(folder.Get());
  }

 private:
  // Declared before folder_, which the constructor derives from it.
  std::string path_;
  std::string folder_;
  Descriptor fd_;
  std::string named_;
};

}  // namespace

void WriteOutputFile(const std::string& path, std::string_view bytes) {
  if (path.empty()) Fail(path, "no file name", ENOENT);
  std::string target = path;
  struct stat info {};
  // lstat sees the link itself. Working on the resolved path puts the new file in the real file's
  // folder and keeps the link, which a rename onto it would replace.
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) Fail(path, "the link leads nowhere", errno);
    target = resolved;
  }
  if (::stat(target.c_str(), &info) != 0) {
    if (errno != ENOENT) Fail(path, "cannot look at it", errno);
    Replacement(target, nullptr).Commit(bytes);
    return;
  }
  if (S_ISDIR(info.st_mode)) Fail(path, "it is a folder", EISDIR);
  if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
    return WriteThrough(target, bytes);
  }
  if (!S_ISREG(info.st_mode)) Fail(path, "it is not a file", EINVAL);
  // A rename needs write permission on the folder only, so without this check a read-only file
  // would be replaced.
  if (::access(target.c_str(), W_OK) != 0) Fail(path, "it may not be written", errno);
  if (info.st_nlink > 1) return RewriteInPlace(target, bytes);
  Replacement(target, &info).Commit(bytes);
}

}  // namespace render
