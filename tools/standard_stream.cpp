/*
 * Turns a command's file argument into a path to open and a name for messages. A named file passes
 * through unchanged, while "-" becomes a /dev path or, for some inputs, a copy in a temporary
 * folder. The StreamFile owns that folder and deletes it when destroyed, so it must outlive every
 * use of its path.
 */
#include "standard_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

#include "automation/error.h"
#include "automation/file_output.h"
#include "automation/unicode.h"
#include "cli_error.h"
#include "signal_cleanup.h"

namespace qnxml_cli {
namespace {

namespace fs = std::filesystem;

// The file type bits of what the descriptor stands for; 0 when it is not open.
mode_t KindOf(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return 0;
  return status.st_mode & S_IFMT;
}

}  // namespace

// mkdtemp writes the final name over the X's, so it needs a writable, null-terminated copy of the
// pattern.
std::string MakeTemporaryFolder(const std::string& stem) {
  std::string pattern = (fs::path(automation::TemporaryFolder()) / (stem + "-XXXXXX")).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) {
    RaiseFileError("cannot create a temporary folder " + pattern,
                   std::error_code(errno, std::generic_category()));
  }
  // Registered as soon as it exists, so that a stop during the copying removes it too.
  RemoveOwnFolderOnStop(buffer.data());
  return buffer.data();
}

StreamFile::StreamFile(std::string path, std::string name, std::string folder)
    : path_(std::move(path)), name_(std::move(name)), folder_(std::move(folder)) {}

// Empties the source's folder, so that only one of the two objects deletes it.
StreamFile::StreamFile(StreamFile&& other) noexcept
    : path_(std::move(other.path_)),
      name_(std::move(other.name_)),
      folder_(std::exchange(other.folder_, std::string())) {}

StreamFile::~StreamFile() {
  if (folder_.empty()) return;
  // The overload with an error code keeps the destructor from throwing.
  std::error_code ec;
  fs::remove_all(folder_, ec);
  // Forgotten only after the removal, so a stop in the middle of it still finishes the job.
  ForgetOwnFolder(folder_);
}

StreamFile StreamFile::ForInput(const std::string& argument) {
  if (!IsDash(argument)) return StreamFile(argument, argument, "");
  const mode_t kind = KindOf(STDIN_FILENO);
  // A descriptor that is not open (kind 0) takes the copying path too, as a socket does.
  if (kind != 0 && kind != S_IFSOCK) return StreamFile("/dev/stdin", "<stdin>", "");
  // Owns the folder from here on, so raising below also removes it.
  StreamFile file("", "<stdin>", MakeTemporaryFolder("qnxml-stdin"));
  file.path_ = (fs::path(file.folder_) / "stdin.xml").string();
  std::ofstream out(file.path_, std::ios::binary);
  char buffer[1 << 16];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0)
    out.write(buffer, static_cast<std::streamsize>(got));
  // Closed before the check, so that a failure to flush the last bytes shows in `out`.
  out.close();
  if (std::ferror(stdin) || !out) {
    RaiseFailure(automation::errnum::kPathFileAccessError,
                 "cannot read standard input into " + file.path_);
  }
  return file;
}

StreamFile StreamFile::ForOutput(const std::string& argument) {
  // Refused here, before the drawing is built.
  automation::RequireFileNameToSave(automation::FromUtf8(argument));
  if (!IsDash(argument)) return StreamFile(argument, argument, "");
  return StreamFile("/dev/stdout", "<stdout>", "");
}

}  // namespace qnxml_cli
