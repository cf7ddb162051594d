// Runs one phase of the benchmark in a child process, so that its time and its peak memory
// are its own: the child times the part of interest and reads its peak resident set size
// (getrusage) and reports both back through a pipe.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace bench {

struct PhaseReport {
  bool ok = false;
  std::string error;               // why the phase failed
  double seconds = 0;              // the timed part, wall clock
  double cpu_seconds = 0;          // the processor time the timed part used (user + system)
  std::int64_t start_rss_kib = 0;  // resident set size when the timed part began
  std::int64_t peak_rss_kib = 0;   // peak resident set size when it ended
  std::array<double, 3> splits{};  // parts of the time, as the phase defines them
  int check = -1;                  // the phase's own verdict: -1 none, 0 failed, 1 passed

  // What the timed part added to the peak.
  std::int64_t ExtraKib() const { return peak_rss_kib - start_rss_kib; }
};

// Given to a phase: it starts and stops the clock around the part to measure, and may leave
// splits and a verdict. Work after Stop() counts neither in time nor in memory.
class PhaseClock {
 public:
  void Start();
  void Stop();
  void SetSplits(std::array<double, 3> splits) { report_.splits = splits; }
  void SetCheck(bool passed) { report_.check = passed ? 1 : 0; }
  bool Stopped() const { return stopped_; }
  PhaseReport& Report() { return report_; }

 private:
  PhaseReport report_;
  double started_ = 0;
  double cpu_started_ = 0;
  bool running_ = false;
  bool stopped_ = false;
};

// Runs `phase` in a forked child and waits for its report. An exception in the phase, a
// phase that never stops its clock, and a child that dies all give a report with ok false.
PhaseReport RunPhase(const std::function<void(PhaseClock&)>& phase);

// The resident set size of this process now, in KiB.
std::int64_t CurrentRssKib();

}  // namespace bench
