// Scoped pieces of the system's interface: a file descriptor closed when it goes out of scope,
// the stop signals held off for a while.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <utility>

namespace automation {

struct FileDescriptor {
  explicit FileDescriptor(int value) : fd(value) {}
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Release() { return std::exchange(fd, -1); }
  int fd;
};

// Blocks SIGINT, SIGTERM and SIGHUP in this thread for its lifetime: one that comes meanwhile is
// taken when it ends.
class StopSignalsHeld {
 public:
  StopSignalsHeld() {
    sigset_t stop;
    sigemptyset(&stop);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
      sigaddset(&stop, signal);
    ::pthread_sigmask(SIG_BLOCK, &stop, &previous_);
  }
  ~StopSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace automation
