// Stands between a program and the system calls that decide whether a save is durable (loaded
// with LD_PRELOAD): writes each fsync and rename, with the inodes they touch, to the file named
// by $QNXML_SHIM_LOG; with $QNXML_SHIM_TMPFILE set to EINVAL or EOPNOTSUPP refuses unnamed
// temporary files, as file systems without them answer; with $QNXML_SHIM_FAIL_FTRUNCATE set to
// N fails the first N calls of ftruncate with EIO, as a failing disk would.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

using OpenAt = int (*)(int, const char*, int, ...);

void Log(const char* format, ...) {
  const char* path = std::getenv("QNXML_SHIM_LOG");
  if (path == nullptr) return;
  static const auto open_at = Next<OpenAt>("openat");
  const int fd = open_at(AT_FDCWD, path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  char line[4096];
  va_list arguments;
  va_start(arguments, format);
  const int size = std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  if (size > 0) static_cast<void>(::write(fd, line, static_cast<std::size_t>(size)));
  ::close(fd);
}

unsigned long long InodeOf(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 ? info.st_ino : 0;
}

unsigned long long InodeAt(int folder, const char* path) {
  struct stat info {};
  return ::fstatat(folder, path, &info, AT_SYMLINK_NOFOLLOW) == 0 ? info.st_ino : 0;
}

// The answer a file system without unnamed files gives, or 0 to let the call through.
int RefusalOfUnnamedFiles(int flags) {
  if ((flags & O_TMPFILE) != O_TMPFILE) return 0;
  const char* refusal = std::getenv("QNXML_SHIM_TMPFILE");
  if (refusal == nullptr) return 0;
  const int error = std::strcmp(refusal, "EINVAL") == 0 ? EINVAL : EOPNOTSUPP;
  Log("tmpfile refused %s\n", refusal);
  return error;
}

int Opened(int folder, const char* path, int flags, mode_t mode) {
  if (const int error = RefusalOfUnnamedFiles(flags)) {
    errno = error;
    return -1;
  }
  static const auto open_at = Next<OpenAt>("openat");
  return open_at(folder, path, flags, mode);
}

mode_t ModeArgument(int flags, va_list arguments) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE
             ? static_cast<mode_t>(va_arg(arguments, unsigned int))
             : 0;
}

// Whether this call of ftruncate is one of those to fail.
bool FailsTruncation() {
  static int calls = 0;
  const char* failing = std::getenv("QNXML_SHIM_FAIL_FTRUNCATE");
  return failing != nullptr && calls++ < std::atoi(failing);
}

}  // namespace

extern "C" {

int ftruncate(int fd, off_t length) {
  Log("ftruncate %llu %lld\n", InodeOf(fd), static_cast<long long>(length));
  if (FailsTruncation()) {
    errno = EIO;
    return -1;
  }
  static const auto next = Next<int (*)(int, off_t)>("ftruncate");
  return next(fd, length);
}

int fsync(int fd) {
  Log("fsync %llu\n", InodeOf(fd));
  static const auto next = Next<int (*)(int)>("fsync");
  return next(fd);
}

int rename(const char* from, const char* to) {
  Log("rename %llu %s\n", InodeAt(AT_FDCWD, from), to);
  static const auto next = Next<int (*)(const char*, const char*)>("rename");
  return next(from, to);
}

int renameat(int from_folder, const char* from, int to_folder, const char* to) {
  Log("rename %llu %s\n", InodeAt(from_folder, from), to);
  static const auto next = Next<int (*)(int, const char*, int, const char*)>("renameat");
  return next(from_folder, from, to_folder, to);
}

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  return Opened(AT_FDCWD, path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  return Opened(folder, path, flags, mode);
}

// The same calls under their large-file names.
int open64(const char* path, int flags, ...) __attribute__((alias("open")));
int openat64(int folder, const char* path, int flags, ...) __attribute__((alias("openat")));
int ftruncate64(int fd, off_t length) __attribute__((alias("ftruncate")));

}  // extern "C"
