// Waiting on a child process without ever hanging on it: a child that outlives its time limit
// is killed with SIGKILL, reaped, and the test fails naming it, so a command that ignores a
// signal or never ends costs the limit and no more.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace qntest {

// Long enough for the slowest command of the suite under the sanitizers, well inside the test
// timeout, so that the failure names the child rather than the whole test timing out.
inline constexpr std::chrono::milliseconds kChildTimeLimit = std::chrono::seconds(240);

// A limit counted from its making.
class TimeLimit {
 public:
  explicit TimeLimit(std::chrono::milliseconds limit = kChildTimeLimit);

  bool Passed() const;
  // What is left of it in milliseconds, for poll(); 0 once it has passed.
  int MillisecondsLeft() const;
  // The limit as a whole, for messages ("240 s", "0.5 s").
  std::string Text() const;

 private:
  std::chrono::milliseconds limit_;
  std::chrono::steady_clock::time_point deadline_;
};

// Reads each of `fds` into the sink of the same index until every one reaches its end or
// `limit` passes, and closes them all. Returns false when the limit passed first.
bool ReadPipes(const std::vector<int>& fds, const std::vector<std::string*>& sinks,
               const TimeLimit& limit);

// The wait status of child `pid` once it ends within `limit`. Past it, the child is killed
// with SIGKILL and reaped, the test fails with "<what> (pid N) did not end within <limit>;
// killed it", and none is returned; none too, with a failure, when it cannot be waited for.
std::optional<int> WaitForChild(pid_t pid, const std::string& what,
                                const TimeLimit& limit = TimeLimit());

// As WaitForChild, the exit status when the child exited; -1 when a signal ended it, or it had
// to be killed.
int ExitStatusOfChild(pid_t pid, const std::string& what, const TimeLimit& limit = TimeLimit());

// What `command`, run by /bin/sh, prints on standard output, within `limit`; the test fails
// when it cannot be started or outlives the limit.
std::string ShellOutput(const std::string& command, const TimeLimit& limit = TimeLimit());

}  // namespace qntest
