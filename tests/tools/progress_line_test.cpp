// The progress line: silent for short work and when disabled, redrawn at most every quarter
// second, padded over longer earlier text, and ended with a line feed only when it was shown.
#include "progress_line.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace {

using qnxml::Progress;
using qnxml_cli::ProgressLine;

// What the line wrote, read back from a temporary file.
class Screen {
 public:
  Screen() : file_(std::tmpfile()) {}
  ~Screen() { std::fclose(file_); }
  std::FILE* File() { return file_; }
  std::string Text() {
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    for (int c; (c = std::fgetc(file_)) != EOF;)
      text += static_cast<char>(c);
    return text;
  }

 private:
  std::FILE* file_;
};

Progress Saved(std::uint64_t done, std::uint64_t bytes) {
  return {Progress::Phase::kSave, done, 1000, bytes};
}

TEST(ProgressLine, FormatsDoneOfTotalSizeAndRate) {
  EXPECT_EQ(ProgressLine::Format(Saved(250, 3'000'000), 2.0),
            "save: 250 of 1000 entities, 3.0 MB, 1.5 MB/s");
  EXPECT_EQ(ProgressLine::Format({Progress::Phase::kLoad, 0, 0, 0}, 0.0),
            "load: 0 of 0 entities, 0.0 MB, 0.0 MB/s");
  EXPECT_EQ(ProgressLine::Format({Progress::Phase::kLoad, 5, 9, 2'500'000}, 0.5, "info"),
            "info: 5 of 9 entities, 2.5 MB, 5.0 MB/s");
}

TEST(ProgressLine, ShortWorkShowsNothing) {
  Screen screen;
  double now = 100.0;
  {
    ProgressLine line(screen.File(), true, [&] { return now; });
    line.Begin();
    now = 100.9;
    line.OnProgress(Saved(500, 1'000'000));
    line.End();
  }
  EXPECT_EQ(screen.Text(), "");
}

TEST(ProgressLine, DisabledShowsNothingHoweverLong) {
  Screen screen;
  double now = 0;
  ProgressLine line(screen.File(), false, [&] { return now; });
  line.Begin();
  now = 30;
  line.OnProgress(Saved(500, 1'000'000));
  line.End();
  EXPECT_EQ(screen.Text(), "");
}

TEST(ProgressLine, LongWorkUpdatesOneLineAndEndsIt) {
  Screen screen;
  double now = 0;
  ProgressLine line(screen.File(), true, [&] { return now; });
  line.Begin();
  now = 1.0;
  line.OnProgress(Saved(10, 1'000'000));  // shown: a second has passed
  now = 1.1;
  line.OnProgress(Saved(20, 2'000'000));  // too soon to redraw
  now = 2.0;
  line.OnProgress(Saved(1000, 4'000'000));
  line.End();
  EXPECT_EQ(screen.Text(),
            "\rsave: 10 of 1000 entities, 1.0 MB, 1.0 MB/s"
            "\rsave: 1000 of 1000 entities, 4.0 MB, 2.0 MB/s"
            "\rsave: 1000 of 1000 entities, 4.0 MB, 2.0 MB/s\n");
}

TEST(ProgressLine, ShorterTextIsPaddedOverTheLonger) {
  Screen screen;
  double now = 0;
  ProgressLine line(screen.File(), true, [&] { return now; });
  line.Begin();
  now = 1.0;
  line.OnProgress(Saved(1000, 12'000'000));
  line.Begin();  // the next call ends the line and starts a clock of its own
  now = 3.0;
  line.OnProgress({Progress::Phase::kLoad, 1, 9, 0});
  line.End();
  const std::string first = "save: 1000 of 1000 entities, 12.0 MB, 12.0 MB/s";
  const std::string second = "load: 1 of 9 entities, 0.0 MB, 0.0 MB/s";
  EXPECT_EQ(screen.Text(),
            "\r" + first + "\r" + first + "\n" + "\r" + second + "\r" + second + "\n");
}

}  // namespace
