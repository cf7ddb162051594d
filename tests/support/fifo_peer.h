// The other end of a FIFO that the code under test writes into or reads from, served on a
// thread of its own that never outwaits that code. A peer opens its end without blocking, so
// that the code under test failing before it opens the FIFO leaves no thread waiting in open;
// Finish, called once the code under test has returned, ends the peer and tells what passed.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace qntest {

// Takes in what is written into the FIFO. Its end is open from construction on, so the code
// under test finds a reader there.
class FifoReader {
 public:
  explicit FifoReader(const std::filesystem::path& fifo)
      : fd_(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
    if (fd_ >= 0) thread_ = std::thread([this] { Read(); });
  }
  ~FifoReader() { Finish(); }
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;

  bool Opened() const { return fd_ >= 0; }

  // Everything written, to the end: the code under test has closed its end by now, or never
  // opened it.
  const std::string& Finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return received_;
  }

 private:
  void Read() {
    char buffer[1 << 16];
    for (;;) {
      // Looked at before the read: what was written before Finish is all read after it.
      const bool stopping = stop_;
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got > 0) {
        received_.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (stopping) return;
      // No writer yet, or none any more (0), or one that has nothing more for now.
      if (got == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      } else {
        pollfd ready{fd_, POLLIN, 0};
        ::poll(&ready, 1, 20);
      }
    }
  }

  int fd_;
  std::atomic<bool> stop_{false};
  std::string received_;
  std::thread thread_;
};

// Writes a text into the FIFO once the code under test opens it for reading, then closes it
// or, to show that the reader does not wait for the end, holds it open until Finish. A hold
// lasts at most `longest`: a reader that waits for the end then gets it and the test learns of
// the wait from Finish.
class FifoWriter {
 public:
  enum class Then { kClose, kHold };

  FifoWriter(std::filesystem::path fifo, std::string text, Then then = Then::kClose,
             std::chrono::seconds longest = std::chrono::seconds(10))
      : fifo_(std::move(fifo)), text_(std::move(text)), then_(then), longest_(longest) {
    thread_ = std::thread([this] { Write(); });
  }
  ~FifoWriter() { Finish(); }
  FifoWriter(const FifoWriter&) = delete;
  FifoWriter& operator=(const FifoWriter&) = delete;

  struct Outcome {
    bool opened = false;  // a reader came
    std::size_t written = 0;
    bool outheld = false;  // the hold ran out before Finish
  };

  const Outcome& Finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return outcome_;
  }

 private:
  void Write() {
    // A reader that leaves early makes a write fail rather than stop the test program.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    const int fd = Open();
    if (fd < 0) return;
    outcome_.opened = true;
    while (outcome_.written < text_.size() && !stop_) {
      const ssize_t put =
          ::write(fd, text_.data() + outcome_.written, text_.size() - outcome_.written);
      if (put > 0) {
        outcome_.written += static_cast<std::size_t>(put);
      } else if (put < 0 && errno == EAGAIN) {
        pollfd ready{fd, POLLOUT, 0};
        ::poll(&ready, 1, 20);
      } else if (!(put < 0 && errno == EINTR)) {
        break;
      }
    }
    if (then_ == Then::kHold) Hold();
    ::close(fd);
  }

  // Opening for writing without blocking fails until a reader has the FIFO open.
  int Open() {
    while (!stop_) {
      const int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0 || errno != ENXIO) return fd;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1;
  }

  void Hold() {
    const auto until = std::chrono::steady_clock::now() + longest_;
    while (!stop_) {
      if (std::chrono::steady_clock::now() >= until) {
        outcome_.outheld = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  std::filesystem::path fifo_;
  std::string text_;
  Then then_;
  std::chrono::seconds longest_;
  std::atomic<bool> stop_{false};
  Outcome outcome_;
  std::thread thread_;
};

}  // namespace qntest
