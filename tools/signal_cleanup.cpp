/*
 * Keeps a fixed table of open folders that a handler for the stop signals empties of temporary
 * files before ending the process. CleanUpSavesInto and RemoveOwnFolderOnStop fill the table, and
 * ForgetOwnFolder gives a slot back. The first registration also installs the handlers, after the
 * file prefix is in place. Later changes to the table are made with the stop signals held, because
 * the handler reads it without any lock.
 */
#include "signal_cleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "automation/file_output.h"
#include "automation/posix_file.h"

namespace qnxml_cli {
namespace {

// The handler may only read what is ready before it runs: plain arrays, filled before the
// handlers are set up or while the signals are blocked.
struct OwnFolder {
  // -1 marks a free slot.
  int fd = -1;
  char path[4096] = {};
};

struct Watched {
  std::array<int, 16> folders{};
  int count = 0;
  char prefix[64] = {};
  std::size_t prefix_size = 0;
  std::array<OwnFolder, 4> own{};
};

// SetUpHandlers calls this before it installs the handler, so the static is already built when a
// signal first asks for it.
Watched& State() {
  static Watched watched;
  return watched;
}

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

bool IsDotEntry(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Only system calls: the handler may interrupt anything, malloc included. Removes the entries
// of `folder` whose names begin with `prefix` (all of them for an empty prefix).
void RemoveEntries(int folder, const char* prefix, std::size_t prefix_size) {
  // On the stack, since the handler must not allocate, and aligned because the kernel's directory
  // records are read in place.
  alignas(8) char entries[4096];
  // The descriptor keeps its place in the listing, so each pass has to start from the beginning.
  if (::lseek(folder, 0, SEEK_SET) != 0) return;
  while (true) {
    const long size = ::syscall(SYS_getdents64, folder, entries, sizeof entries);
    if (size <= 0) return;
    for (long offset = 0; offset < size;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + offset);
      // With a size of 0 strncmp finds every name equal, which is how an empty prefix selects all
      // entries.
      if (!IsDotEntry(entry->d_name) && std::strncmp(entry->d_name, prefix, prefix_size) == 0) {
        ::unlinkat(folder, entry->d_name, 0);
      }
      // Records differ in length, and each one tells where the next begins.
      offset += entry->d_reclen;
    }
  }
}

// Watched folders lose only the files with this process's prefix; own folders are emptied and then
// removed, as rmdir takes only an empty folder. _exit skips destructors and exit handlers, which
// could not run safely from a signal. SIGINT, number 2, gives status 130.
extern "C" void OnStopSignal(int signal) {
  const Watched& watched = State();
  for (int i = 0; i < watched.count; ++i) {
    RemoveEntries(watched.folders[static_cast<std::size_t>(i)], watched.prefix,
                  watched.prefix_size);
  }
  for (const OwnFolder& own : watched.own) {
    if (own.fd < 0) continue;
    RemoveEntries(own.fd, "", 0);
    ::rmdir(own.path);
  }
  ::_exit(128 + signal);
}

void Watch(const std::filesystem::path& folder) {
  Watched& watched = State();
  // When all 16 slots are taken a further folder is not watched, and the save goes on without it.
  if (watched.count == static_cast<int>(watched.folders.size())) return;
  // A bare file name such as "out.svg" has an empty parent path, which stands for the current
  // folder.
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // The handler never sees a half-made change.
  const automation::StopSignalsHeld blocked;
  watched.folders[static_cast<std::size_t>(watched.count++)] = fd;
}

void SetUpHandlers() {
  Watched& watched = State();
  const std::string prefix = automation::TemporaryFilePrefix();
  std::memcpy(watched.prefix, prefix.c_str(), prefix.size() + 1);
  watched.prefix_size = prefix.size();
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // Holds back all three signals while the handler runs, so a second one cannot interrupt the
  // clean-up.
  for (const int signal : kSignals)
    sigaddset(&action.sa_mask, signal);
  for (const int signal : kSignals)
    ::sigaction(signal, &action, nullptr);
  // A save's text may wait there too, for a moment under a name.
  Watch(automation::TemporaryFolder());
}

void SetUpHandlersOnce() {
  // A static's initializer runs once, so later calls cost nothing and install nothing.
  static const bool set_up = (SetUpHandlers(), true);
  static_cast<void>(set_up);
}

}  // namespace

void CleanUpSavesInto(const std::string& file) {
  SetUpHandlersOnce();
  const std::filesystem::path path(file);
  Watch(path.parent_path());
  std::error_code error;
  // Fails when the file does not exist yet, and then the folder above is enough. For a link
  // "out.svg" to "/data/real.svg" both the link's folder and "/data" are watched.
  const std::filesystem::path target = std::filesystem::canonical(path, error);
  if (!error && target.parent_path() != std::filesystem::absolute(path).parent_path()) {
    Watch(target.parent_path());
  }
}

void WarnOfInterruptedSave(const std::string& file) {
  if (const auto backup = automation::FindInterruptedSaveBackup(file)) {
    std::fprintf(stderr,
                 "qnxml: warning: '%s' holds what '%s' held before a save into it was "
                 "interrupted\n",
                 backup->c_str(), file.c_str());
  }
}

void RemoveOwnFolderOnStop(const std::string& folder) {
  SetUpHandlersOnce();
  Watched& watched = State();
  // The path must fit the slot with its terminating null; a longer one is not registered.
  if (folder.size() >= sizeof(OwnFolder::path)) return;
  for (OwnFolder& own : watched.own) {
    if (own.fd >= 0) continue;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    const automation::StopSignalsHeld blocked;
    std::memcpy(own.path, folder.c_str(), folder.size() + 1);
    own.fd = fd;
    return;
  }
}

void ForgetOwnFolder(const std::string& folder) {
  Watched& watched = State();
  for (OwnFolder& own : watched.own) {
    if (own.fd < 0 || folder != own.path) continue;
    // A signal arriving between the close and the reset would otherwise have the handler use a
    // closed descriptor.
    const automation::StopSignalsHeld blocked;
    ::close(own.fd);
    own.fd = -1;
    own.path[0] = '\0';
  }
}

}  // namespace qnxml_cli
