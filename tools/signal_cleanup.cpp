#include "signal_cleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace qnxml_cli {
namespace {

// The handler may only read what is ready before it runs: plain arrays, filled before the
// handlers are set up or while the signals are blocked.
struct Watched {
  std::array<int, 16> folders{};
  int count = 0;
  char prefix[64] = {};
  std::size_t prefix_size = 0;
};

Watched& State() {
  static Watched watched;
  return watched;
}

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Only system calls: the handler may interrupt anything, malloc included.
void RemoveTemporaryFiles(int folder, const Watched& watched) {
  alignas(8) char entries[4096];
  if (::lseek(folder, 0, SEEK_SET) != 0) return;
  while (true) {
    const long size = ::syscall(SYS_getdents64, folder, entries, sizeof entries);
    if (size <= 0) return;
    for (long offset = 0; offset < size;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + offset);
      if (std::strncmp(entry->d_name, watched.prefix, watched.prefix_size) == 0) {
        ::unlinkat(folder, entry->d_name, 0);
      }
      offset += entry->d_reclen;
    }
  }
}

extern "C" void OnStopSignal(int signal) {
  const Watched& watched = State();
  for (int i = 0; i < watched.count; ++i) {
    RemoveTemporaryFiles(watched.folders[static_cast<std::size_t>(i)], watched);
  }
  ::_exit(128 + signal);
}

void SetUpHandlers() {
  Watched& watched = State();
  const std::string prefix = ".qnxml-save-" + std::to_string(::getpid()) + "-";
  std::memcpy(watched.prefix, prefix.c_str(), prefix.size() + 1);
  watched.prefix_size = prefix.size();
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : kSignals)
    sigaddset(&action.sa_mask, signal);
  for (const int signal : kSignals)
    ::sigaction(signal, &action, nullptr);
}

void Watch(const std::filesystem::path& folder) {
  Watched& watched = State();
  if (watched.count == static_cast<int>(watched.folders.size())) return;
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // Blocked meanwhile, so that the handler never sees a half-added folder.
  sigset_t stop;
  sigset_t previous;
  sigemptyset(&stop);
  for (const int signal : kSignals)
    sigaddset(&stop, signal);
  ::sigprocmask(SIG_BLOCK, &stop, &previous);
  watched.folders[static_cast<std::size_t>(watched.count++)] = fd;
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

void CleanUpSavesInto(const std::string& file) {
  static const bool set_up = (SetUpHandlers(), true);
  static_cast<void>(set_up);
  const std::filesystem::path path(file);
  Watch(path.parent_path());
  std::error_code error;
  const std::filesystem::path target = std::filesystem::canonical(path, error);
  if (!error && target.parent_path() != std::filesystem::absolute(path).parent_path()) {
    Watch(target.parent_path());
  }
}

}  // namespace qnxml_cli
