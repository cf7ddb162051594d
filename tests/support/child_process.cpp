/*
 * Runs child processes for tests and collects their output and wait status under a deadline.
 * ShellOutput starts a shell writing into a pipe, ReadPipes drains the pipe, and WaitForChild then
 * reaps the child. Both steps share one TimeLimit, so time spent reading shortens the wait.
 * Reading comes first because a child blocked on a full pipe would never end.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <thread>

extern char** environ;

namespace qntest {

using Clock = std::chrono::steady_clock;

TimeLimit::TimeLimit(std::chrono::milliseconds limit)
    : limit_(limit), deadline_(Clock::now() + limit) {}

bool TimeLimit::Passed() const {
  return Clock::now() >= deadline_;
}

int TimeLimit::MillisecondsLeft() const {
  // Rounded up, so 0.3 ms left gives 1; rounding down to 0 would make poll() return at once and
  // the caller's loop spin until the deadline.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now());
  // A negative timeout would make poll() wait without end.
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

std::string TimeLimit::Text() const {
  std::ostringstream text;
  text << static_cast<double>(limit_.count()) / 1000 << " s";
  return text.str();
}

bool ReadPipes(const std::vector<int>& fds, const std::vector<std::string*>& sinks,
               const TimeLimit& limit) {
  std::vector<pollfd> polled;
  for (const int fd : fds)
    polled.push_back({fd, POLLIN, 0});
  std::size_t open_count = polled.size();
  while (open_count > 0 && !limit.Passed()) {
    if (::poll(polled.data(), polled.size(), limit.MillisecondsLeft()) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (std::size_t i = 0; i < polled.size(); ++i) {
      // A closed writer may show as POLLHUP without POLLIN, and only the read then finds the end.
      if (polled[i].fd < 0 || !(polled[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      const ssize_t n = ::read(polled[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(polled[i].fd);
        // The entry stays so that indexes still match `sinks`; poll() skips negative descriptors.
        polled[i].fd = -1;
        --open_count;
      }
    }
  }
  // Descriptors are left open here when the limit passed or poll() failed.
  for (const pollfd& entry : polled) {
    if (entry.fd >= 0) ::close(entry.fd);
  }
  return open_count == 0;
}

std::optional<int> WaitForChild(pid_t pid, const std::string& what, const TimeLimit& limit) {
  // Short naps at first, so that a quick child is not kept waiting for.
  auto nap = std::chrono::microseconds(100);
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) return status;
    if (ended < 0 && errno != EINTR) {
      ADD_FAILURE() << "cannot wait for " << what << " (pid " << pid
                    << "): " << std::strerror(errno);
      return std::nullopt;
    }
    // Checked after waitpid, so a child that has already ended yields its status even past the
    // limit.
    if (limit.Passed()) break;
    std::this_thread::sleep_for(nap);
    // Naps double from 100 us to 12.8 ms, then stay at 20 ms.
    nap = std::min(nap * 2, std::chrono::microseconds(20'000));
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  // This wait may block, as SIGKILL cannot be caught or ignored.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ADD_FAILURE() << what << " (pid " << pid << ") did not end within " << limit.Text()
                << "; killed it";
  return std::nullopt;
}

int ExitStatusOfChild(pid_t pid, const std::string& what, const TimeLimit& limit) {
  const std::optional<int> status = WaitForChild(pid, what, limit);
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

std::string ShellOutput(const std::string& command, const TimeLimit& limit) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy on descriptor 1 loses the close-on-exec flag, so the shell keeps only that one.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::string shell = "/bin/sh";
  std::string flag = "-c";
  std::string script = command;
  char* argv[] = {shell.data(), flag.data(), script.data(), nullptr};
  pid_t pid = -1;
  // posix_spawn returns the error number itself, hence strerror(spawned) below.
  const int spawned = ::posix_spawn(&pid, shell.c_str(), &actions, nullptr, argv, environ);
  // The parent's write end is closed next, since the pipe reaches its end only when no writer is
  // left.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    ADD_FAILURE() << "cannot start /bin/sh: " << std::strerror(spawned);
    return {};
  }
  std::string text;
  ReadPipes({out[0]}, {&text}, limit);
  WaitForChild(pid, "'" + command + "'", limit);
  return text;
}

}  // namespace qntest
