/*
 * Saves a document by filling a temporary file in the target's folder and renaming it over the
 * target once its bytes are on disk. The calls run in one order: construction fixes the path,
 * Create() opens the temporary file, Write() gathers bytes in a buffer, and Commit() flushes,
 * syncs, closes and renames. fd_ and temp_path_ record what is still open or still lying in the
 * folder, so the destructor knows what to undo after a failure. A write error is kept in
 * write_error_, which stops further writing until Commit() raises it.
 */
#include "xml/file_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>
#include <utility>

#include "automation/error.h"
#include "automation/unicode.h"
#include "xml/errors.h"
#include "xml/posix_file.h"

namespace xml {
namespace {

namespace errnum = automation::errnum;

// 262,144 bytes: 10 MiB of small pieces go out in about 40 write() calls.
constexpr std::size_t kBufferBytes = std::size_t{1} << 18;

// EROFS counts as permission denied and EDQUOT as disk full; an errno not listed, such as EIO,
// becomes the path/file access error.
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

[[noreturn]] void RaiseSaveError(const std::string& path, std::string_view step, int error) {
  const std::int32_t number = SaveErrorNumber(error);
  RaiseDescribed(number, automation::ToUtf8(automation::StandardDescription(number)) +
                             ": cannot save '" + path + "' (" + std::string(step) + ": " +
                             std::generic_category().message(error) + ")");
}

// "a.xml" gives ".", "/a.xml" gives "/" and "/x/y/a.xml" gives "/x/y". The temporary file goes
// there because rename() cannot move a file to another file system.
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
    if (line.starts_with("Umask:")) {
      // The mask is written in octal after a tab, which strtoul skips: "0022" gives 022.
      return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
  }
  // Reached when /proc is not mounted or its status has no such line.
  return 022;
}

// The mode the saved file gets: the replaced file's, or what a plain create would give.
mode_t TargetMode(const std::string& path) {
  struct stat info {};
  // 07777 keeps the permission bits and drops the file type. For a new file, a mask of 022 gives
  // 0666 & ~022 = 0644.
  if (::stat(path.c_str(), &info) == 0) return info.st_mode & 07777;
  return 0666 & ~ProcessUmask();
}

std::string PathToUtf8(const std::u16string& path) {
  std::string utf8;
  if (!automation::ToUtf8Strict(path, &utf8)) {
    RaiseDescribed(errnum::kPathFileAccessError, "Path/File access error: cannot save '" +
                                                     automation::ToUtf8(path) +
                                                     "' (the path holds an unpaired surrogate)");
  }
  return utf8;
}

}  // namespace

// folder_ is computed from path_, so path_ must stay declared before it.
FileOutput::FileOutput(const std::u16string& path)
    : path_(PathToUtf8(path)), folder_(FolderOf(path_)) {}

FileOutput::~FileOutput() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
}

void FileOutput::Create() {
  // Before the file exists: out of memory leaves nothing behind.
  buffer_ = std::make_unique_for_overwrite<char[]>(kBufferBytes);
  // mkostemp writes the chosen name over the X's. temp_path_ takes it over after success, so the
  // destructor does not unlink a file that was not created.
  std::string temp_path = folder_ + "/.qnxml-save-XXXXXX";
  fd_ = ::mkostemp(temp_path.data(), O_CLOEXEC);
  if (fd_ < 0) Fail("cannot create a file in '" + folder_ + "'", errno);
  temp_path_ = std::move(temp_path);
  // mkstemp creates the file private to its owner.
  if (::fchmod(fd_, TargetMode(path_)) != 0) Fail("cannot set the file mode", errno);
}

void FileOutput::Write(const char* data, std::size_t size) {
  // With 200,000 bytes held and 100,000 coming, the sum passes the limit and the held bytes go
  // first. A piece as large as the buffer then bypasses it, and order holds because used_ is 0 by
  // that time.
  if (used_ + size > kBufferBytes) Flush();
  if (size >= kBufferBytes) {
    WriteAll(data, size);
  } else {
    std::memcpy(buffer_.get() + used_, data, size);
    used_ += size;
  }
}

void FileOutput::Commit() {
  Flush();
  if (write_error_ != 0) Fail("cannot write", write_error_);
  // The data must be on disk before the rename, or a crash could leave the target's name on an
  // incomplete file.
  if (::fsync(fd_) != 0) Fail("cannot flush to disk", errno);
  // fd_ becomes -1 before the result is checked, so the destructor does not close the descriptor a
  // second time.
  if (::close(std::exchange(fd_, -1)) != 0) Fail("cannot close", errno);
  if (::rename(temp_path_.c_str(), path_.c_str()) != 0) Fail("cannot replace the file", errno);
  // The temporary name no longer exists, so the destructor has nothing to remove. An error from
  // SyncFolder() comes after the target has been replaced.
  temp_path_.clear();
  SyncFolder();
}

void FileOutput::Fail(std::string_view step, int error) const {
  RaiseSaveError(path_, step, error);
}

void FileOutput::Flush() {
  WriteAll(buffer_.get(), used_);
  used_ = 0;
}

void FileOutput::WriteAll(const char* bytes, std::size_t size) {
  // write() may take fewer bytes than asked, so the loop goes on from where it stopped. EINTR is
  // retried; a count of 0 sets no errno and is recorded as EIO.
  while (size > 0 && write_error_ == 0) {
    const ssize_t count = ::write(fd_, bytes, size);
    if (count > 0) {
      bytes += count;
      size -= static_cast<std::size_t>(count);
    } else if (count == 0 || errno != EINTR) {
      write_error_ = count == 0 ? EIO : errno;
    }
  }
}

// Makes the rename itself durable.
void FileOutput::SyncFolder() const {
  const FileDescriptor folder(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.fd < 0) Fail("the file is saved but its folder cannot be opened to sync", errno);
  // Some file systems cannot sync a folder (EINVAL); the file is complete there anyway.
  if (::fsync(folder.fd) != 0 && errno != EINVAL) {
    Fail("the file is saved but its folder cannot be synced", errno);
  }
}

}  // namespace xml
