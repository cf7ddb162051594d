/*
 * Measures a piece of work in a forked child and brings the figures back to the parent as bytes.
 * The child runs the phase with a PhaseClock, writes a fixed-size record and then the error text
 * into a pipe, and exits. The parent reads until the pipe closes, collects the child's status and
 * decodes the bytes. A failing pipe, fork or phase comes back as a report with a message, so
 * callers test ok before they use the figures.
 */
#include "bench/phase_runner.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <stdexcept>

namespace bench {
namespace {

double Now() {
  // The steady clock is not moved by changes to the system time; only differences between two
  // readings mean anything.
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Processor time of this process: unlike the wall clock, it leaves out the time other
// processes of a shared machine had the processor.
double CpuNow() {
  timespec time{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

std::int64_t PeakRssKib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;  // KiB on Linux
}

// The fixed part of a report as it crosses the pipe; the error text follows it.
struct WireReport {
  bool ok;
  double seconds;
  double cpu_seconds;
  std::int64_t start_rss_kib;
  std::int64_t peak_rss_kib;
  std::array<double, 3> splits;
  int check;
  std::uint32_t error_length;
};

void WriteAll(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t count = ::write(fd, bytes, size);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;  // the parent reports the short read
    bytes += count;
    size -= static_cast<std::size_t>(count);
  }
}

std::string ReadAll(int fd) {
  std::string data;
  char buffer[4096];
  while (true) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return data;
    data.append(buffer, static_cast<std::size_t>(count));
  }
}

[[noreturn]] void RunChild(const std::function<void(PhaseClock&)>& phase, int fd) {
  PhaseClock clock;
  PhaseReport& report = clock.Report();
  try {
    phase(clock);
    report.ok = clock.Stopped();
    if (!report.ok) report.error = "the phase never stopped its clock";
  } catch (const std::exception& error) {
    // Also reached when the phase throws after Stop(), so a report can carry times and still be a
    // failure.
    report.ok = false;
    report.error = error.what();
  }
  const WireReport wire{report.ok,           report.seconds,
                        report.cpu_seconds,  report.start_rss_kib,
                        report.peak_rss_kib, report.splits,
                        report.check,        static_cast<std::uint32_t>(report.error.size())};
  // The struct can cross as raw bytes because the reader is the same program, forked, with the
  // same layout. A std::string member could not, which is why the error text goes separately.
  WriteAll(fd, &wire, sizeof wire);
  WriteAll(fd, report.error.data(), report.error.size());
  ::close(fd);
  std::fflush(nullptr);
  // Skips tearing down what the phase built: that is no part of the measurement.
  ::_exit(0);
}

PhaseReport Failed(std::string error) {
  PhaseReport report;
  report.error = std::move(error);
  return report;
}

PhaseReport Decode(const std::string& data) {
  WireReport wire{};
  if (data.size() < sizeof wire) return Failed("the phase ended without a report");
  std::memcpy(&wire, data.data(), sizeof wire);
  PhaseReport report;
  report.ok = wire.ok;
  report.seconds = wire.seconds;
  report.cpu_seconds = wire.cpu_seconds;
  report.start_rss_kib = wire.start_rss_kib;
  report.peak_rss_kib = wire.peak_rss_kib;
  report.splits = wire.splits;
  report.check = wire.check;
  report.error = data.substr(sizeof wire, wire.error_length);
  return report;
}

}  // namespace

void PhaseClock::Start() {
  report_.start_rss_kib = CurrentRssKib();
  running_ = true;
  // The clocks are read last, the wall clock after the processor time, so that reading the memory
  // size above is not timed. Stop() reads them first, in mirrored order.
  cpu_started_ = CpuNow();
  started_ = Now();
}

void PhaseClock::Stop() {
  const double stopped = Now();
  const double cpu_stopped = CpuNow();
  if (!running_ || stopped_) throw std::logic_error("the phase clock was not running");
  report_.seconds = stopped - started_;
  report_.cpu_seconds = cpu_stopped - cpu_started_;
  report_.peak_rss_kib = PeakRssKib();
  running_ = false;
  stopped_ = true;
}

std::int64_t CurrentRssKib() {
  std::ifstream statm("/proc/self/statm");
  std::int64_t pages = 0;
  std::int64_t resident = 0;
  statm >> pages >> resident;
  // statm counts in pages: with pages of 4096 bytes, 1000 resident pages make 4000 KiB. An
  // unreadable file gives 0.
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

PhaseReport RunPhase(const std::function<void(PhaseClock&)>& phase) {
  int fds[2];
  if (::pipe(fds) != 0) return Failed(std::string("pipe: ") + std::strerror(errno));
  std::fflush(nullptr);  // the child must not print what the parent had buffered
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return Failed(std::string("fork: ") + std::strerror(errno));
  }
  if (child == 0) {
    ::close(fds[0]);
    RunChild(phase, fds[1]);
  }
  ::close(fds[1]);
  // Has to come before waitpid: a child with more to write than the pipe holds would block while
  // the parent waited for it to end. Reading ends only when no write end is open, hence the close
  // above.
  const std::string data = ReadAll(fds[0]);
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Tested before decoding, so a killed child is reported by its signal, not as a missing report.
  if (WIFSIGNALED(status)) {
    return Failed("the phase was ended by signal " + std::to_string(WTERMSIG(status)));
  }
  return Decode(data);
}

}  // namespace bench
