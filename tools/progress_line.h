// One updating line on a terminal that shows how far a long save or load has got.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "qnxml/observers.h"

namespace qnxml_cli {

class ProgressLine final : public qnxml::ProgressObserver {
 public:
  // Seconds on a steady clock.
  using Clock = std::function<double()>;
  static constexpr double kQuietSeconds = 1.0;    // work shorter than this shows nothing
  static constexpr double kRedrawSeconds = 0.25;  // the line changes at most this often

  // `enabled` false: never writes (standard error is no terminal, or --quiet). `label` names
  // the work on the line; empty: the phase ("save", "load").
  ProgressLine(std::FILE* out, bool enabled, Clock clock = SteadySeconds, std::string label = "");
  ~ProgressLine();

  // Around each call that reports progress: Begin starts its clock, End completes the line
  // if one was shown.
  void Begin();
  void End();

  void OnProgress(const qnxml::Progress& progress) override;

  // "save: 1200 of 5000 entities, 3.4 MB, 12.0 MB/s"
  static std::string Format(const qnxml::Progress& progress, double seconds,
                            const std::string& label = "");
  static double SteadySeconds();

 private:
  void Draw(const std::string& text);

  std::FILE* out_;
  bool enabled_;
  Clock clock_;
  std::string label_;
  double start_ = 0;
  double last_draw_ = -1;
  std::size_t drawn_width_ = 0;
  bool shown_ = false;
  qnxml::Progress last_{};
};

}  // namespace qnxml_cli
