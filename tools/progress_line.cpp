/*
 * Keeps one line of text current by rewriting it in place after a carriage return. Begin sets the
 * starting time, OnProgress remembers each report but draws only some of them, and End draws the
 * last one and adds the line break. Begin has to come before the reports of a call, as their times
 * are measured from it.
 */
#include "progress_line.h"

#include <chrono>

namespace qnxml_cli {

ProgressLine::ProgressLine(std::FILE* out, bool enabled, Clock clock, std::string label)
    : out_(out), enabled_(enabled), clock_(std::move(clock)), label_(std::move(label)) {}

ProgressLine::~ProgressLine() {
  End();
}

double ProgressLine::SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void ProgressLine::Begin() {
  End();
  start_ = clock_();
  last_draw_ = -1;
  last_ = {};
}

void ProgressLine::End() {
  if (!shown_) return;
  Draw(Format(last_, clock_() - start_, label_));
  std::fputc('\n', out_);
  std::fflush(out_);
  shown_ = false;
  drawn_width_ = 0;
}

void ProgressLine::OnProgress(const qnxml::Progress& progress) {
  // Stored ahead of the checks, so End shows the final numbers even when their report came too
  // soon to be drawn.
  last_ = progress;
  if (!enabled_) return;
  const double now = clock_();
  // With a start at 10.0, a report at 10.5 shows nothing, 11.1 draws the line, 11.2 is skipped and
  // 11.4 redraws it.
  if (now - start_ < kQuietSeconds) return;
  if (shown_ && now - last_draw_ < kRedrawSeconds) return;
  last_draw_ = now;
  shown_ = true;
  Draw(Format(progress, now - start_, label_));
}

void ProgressLine::Draw(const std::string& text) {
  // Pads over what a longer earlier text left behind; no terminal control sequences.
  std::string line = "\r" + text;
  // A text of 36 characters after one of 40 gets 4 blanks.
  if (text.size() < drawn_width_) line.append(drawn_width_ - text.size(), ' ');
  drawn_width_ = text.size();
  std::fputs(line.c_str(), out_);
  std::fflush(out_);
}

std::string ProgressLine::Format(const qnxml::Progress& progress, double seconds,
                                 const std::string& label) {
  const double megabytes = static_cast<double>(progress.bytes) / 1e6;
  // 3,400,000 bytes in 2 seconds give 3.4 MB and 1.7 MB/s; a time of zero gives rate 0 instead of
  // a division by zero.
  const double rate = seconds > 0 ? megabytes / seconds : 0;
  char text[160];
  const char* phase = progress.phase == qnxml::Progress::Phase::kSave ? "save" : "load";
  std::snprintf(text, sizeof text, "%s: %llu of %llu entities, %.1f MB, %.1f MB/s",
                label.empty() ? phase : label.c_str(),
                static_cast<unsigned long long>(progress.done),
                static_cast<unsigned long long>(progress.total), megabytes, rate);
  return text;
}

}  // namespace qnxml_cli
