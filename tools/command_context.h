// What the commands of the command line share: the global options, the session with the qnXML
// object and its progress line, and small helpers for files, counts and times.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "automation/message_box.h"
#include "host_session.h"
#include "progress_line.h"
#include "qnxml/observers.h"

namespace qnxml_cli {

// A command given arguments it cannot take: exit 2 with this text.
struct UsageError {
  std::string message;
};

// What every command may use: the program's path and the global options.
struct Context {
  std::string program;
  bool quiet = false;
  bool verbose = false;

  // A note for people watching, on standard error: only with --verbose.
  void Note(const std::string& text) const {
    if (verbose) std::fprintf(stderr, "qnxml: %s\n", text.c_str());
  }
  static void Warn(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }
  // The progress line: on standard error when it is a terminal, unless --quiet.
  bool ShowsProgress() const { return !quiet && ::isatty(STDERR_FILENO) == 1; }
};

// A whole number from 0 to `max`; raises UsageError naming `what` otherwise.
std::uint64_t ParseCount(const std::string& text, const std::string& what, std::uint64_t max);
// Raises a file error when the folder cannot be made.
void CreateFolder(const std::filesystem::path& folder);
std::string ReadFile(const std::string& path);
// "123 bytes", "45.6 KB", "78.9 MB".
std::string HumanSize(std::uintmax_t bytes);

inline double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

template <class F>
double Timed(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return Seconds(std::chrono::steady_clock::now() - start);
}

// A session of the command: the qnXML object, with the progress line attached.
class Session {
 public:
  explicit Session(const Context& context, qnxml::LoadObserver* load = nullptr);
  HostSession& operator*() { return host_; }
  HostSession* operator->() { return &host_; }
  // Replaces the observer of the findings; null stops them.
  void ObserveFindings(qnxml::LoadObserver* load) { host_.Observe(load, &progress_); }

 private:
  ProgressLine progress_;  // outlives the object that reports to it
  HostSession host_;
};

// Sends the message box's text to a string instead of standard error while it lives.
class CapturedMessageBox {
 public:
  CapturedMessageBox();
  ~CapturedMessageBox();
  CapturedMessageBox(const CapturedMessageBox&) = delete;
  CapturedMessageBox& operator=(const CapturedMessageBox&) = delete;
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
  automation::MessageBoxHandler previous_;
};

}  // namespace qnxml_cli
