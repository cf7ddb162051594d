// The benchmark run: generates the drawing, measures each phase in child processes and checks
// what the phases produced; prints each part as it completes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/dxf_import_phase.h"
#include "bench/dxf_phase.h"
#include "bench/phase_runner.h"

namespace bench {

struct Options {
  int entities = 100000;
  std::uint32_t seed = 1;
  int repeat = 5;
  std::string folder;  // empty: a temporary folder, removed at the end
};

// The runs of one phase.
struct PhaseSeries {
  std::string name;
  std::vector<PhaseReport> runs;

  const PhaseReport& Fastest() const;
  // The run whose timed part added the most to the peak.
  const PhaseReport& Largest() const;
  double BestSeconds() const { return Fastest().seconds; }
  // The least processor time of the runs.
  double BestCpuSeconds() const;
  std::int64_t ExtraKib() const { return Largest().ExtraKib(); }
  // Whether every run's own check passed.
  bool Passed() const;
};

struct Results {
  PhaseSeries save_qnxml{"SaveXML", {}};
  PhaseSeries save_baseline{"save baseline", {}};
  PhaseSeries load_qnxml{"LoadXML", {}};
  PhaseSeries load_baseline{"load baseline", {}};
  PhaseSeries load_nested{"LoadXML nested", {}};
  PhaseSeries load_flat{"LoadXML flat", {}};
  PhaseSeries save_cereal{"cereal save", {}};
  PhaseSeries load_cereal{"cereal load", {}};
  // SaveXML of the drawings of kScaling, for its cost per entity.
  std::array<PhaseSeries, 2> save_scaling{PhaseSeries{"SaveXML 10,000", {}},
                                          PhaseSeries{"SaveXML 1,000,000", {}}};
  // The renders and the SaveXML runs they take turns with.
  PhaseSeries save_beside_render{"SaveXML", {}};
  PhaseSeries render_svg{"render SVG", {}};
  PhaseSeries render_png{"render PNG", {}};
  // The reader's checks before parsing and the LoadXML runs they take turns with: one series
  // for each kernel this processor runs for runs of tags, the best first, and last one with
  // each tag scanned on its own.
  PhaseSeries load_beside_checks{"LoadXML", {}};
  std::vector<PhaseSeries> checks;
  std::uintmax_t qnxml_file_bytes = 0;
  std::uintmax_t baseline_file_bytes = 0;
  std::uintmax_t cereal_file_bytes = 0;
  std::uintmax_t nested_file_bytes = 0;
  std::uintmax_t flat_file_bytes = 0;
  std::uintmax_t svg_file_bytes = 0;
  std::uintmax_t png_file_bytes = 0;
  bool nested_loads_as_expected = false;  // result and lines of both block files
  bool files_identical = false;
  bool dumps_equal = false;
  bool load_equals_generated = false;
  bool load_commands_ok = false;  // `qnxml load`, `check` and `info` ended as they should
  bool table_loads_ok = false;    // the table's loads succeeded and its floor read every number
  bool cereal_round_trip = false;
  bool checks_found_plain = false;  // every checks run found the file plain
  DxfFigures dxf;
  DxfImportFigures dxf_import;
};

// A timed run of the cost per entity saves `saves` times a drawing of `entities`: both sizes
// then save the same number of entities in a run of seconds, so a shared machine's changes of
// speed, which a run of milliseconds can miss or catch whole, weigh on both alike.
struct ScalingSize {
  int entities;
  int saves;
  double EntitiesPerRun() const { return static_cast<double>(entities) * saves; }
};
inline constexpr std::array<ScalingSize, 2> kScaling = {{{10000, 100}, {1000000, 1}}};

// Runs everything and prints as it goes; throws std::runtime_error when a phase fails.
Results RunBenchmark(const Options& options);

}  // namespace bench
