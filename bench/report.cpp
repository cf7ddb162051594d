/*
 * Prints the measured results section by section, then a summary against limits, and decides
 * whether the correctness checks passed. Nothing is measured here: the functions read finished
 * series of runs from Results. Series that ran in turns are compared by the median over their
 * pairs of runs, with the ratio of the best runs often beside it; the comparisons with cereal use
 * the best runs alone. ChecksPassed looks at correctness and not at the limits, so a missed time
 * or memory target does not change its answer.
 */
#include "bench/report.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace bench {
namespace {

// Memory is shown in binary units, unlike file sizes and speeds, which use 10^6 bytes: 1,536 KiB
// prints as 1.5.
double Mib(std::int64_t kib) {
  return static_cast<double>(kib) / 1024.0;
}

// 45,000,000 bytes in 0.5 s give 90 MB/s; a time of 0 gives 0 instead of a division by zero.
double MegabytesPerSecond(std::uintmax_t bytes, double seconds) {
  return seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0;
}

const char* YesNo(bool value) {
  return value ? "yes" : "no";
}

// "45,394,271"
std::string Grouped(std::uintmax_t value) {
  const std::string digits = std::to_string(value);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when the digits still to come, itself included, are a multiple
    // of three. For 1234567 that is at index 1 (six left) and index 4 (three left), giving
    // 1,234,567. The test for i > 0 keeps 123 from becoming ",123".
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped.push_back(',');
    grouped.push_back(digits[i]);
  }
  return grouped;
}

// Ends a phase's line with the times of its runs, and adds their processor times below.
void PrintRuns(const PhaseSeries& series) {
  // The caller has printed the start of the line up to "runs:" without a line break. The blank
  // field of 14 characters puts the second line under the text that follows the phase's name.
  for (const PhaseReport& run : series.runs)
    std::printf(" %.3f", run.seconds);
  std::printf("\n  %-14s processor time %.3f s, runs:", "", series.BestCpuSeconds());
  for (const PhaseReport& run : series.runs)
    std::printf(" %.3f", run.cpu_seconds);
  std::printf("\n");
}

void PrintPhase(const PhaseSeries& series, std::uintmax_t bytes) {
  // Peak, start and added memory come from one and the same run, so that, rounding aside, the
  // first is the sum of the other two.
  const PhaseReport& largest = series.Largest();
  std::printf("  %-14s %8.3f s %8.1f MB/s   peak %7.1f MiB = %6.1f at start + %6.1f   runs:",
              series.name.c_str(), series.BestSeconds(),
              MegabytesPerSecond(bytes, series.BestSeconds()), Mib(largest.peak_rss_kib),
              Mib(largest.start_rss_kib), Mib(largest.ExtraKib()));
  PrintRuns(series);
}

// A denominator that is zero or negative gives 0, which keeps infinities and NaN out of the
// printed tables.
double Ratio(double a, double b) {
  return b > 0 ? a / b : 0;
}

// Suits series that did not run in turns, where run i of one has nothing to do with run i of the
// other.
double TimeRatio(const PhaseSeries& a, const PhaseSeries& b) {
  return Ratio(a.BestSeconds(), b.BestSeconds());
}

double CpuRatio(const PhaseSeries& a, const PhaseSeries& b) {
  return Ratio(a.BestCpuSeconds(), b.BestCpuSeconds());
}

// The median over the pairs of runs made one after the other of a's time per unit over b's.
// A shared machine changes speed from moment to moment: the two runs of a pair see about the
// same speed, where the best runs of two series may come from different moments.
double PairedRatio(const PhaseSeries& a, const PhaseSeries& b, bool cpu, double a_units = 1,
                   double b_units = 1) {
  const auto seconds = [cpu](const PhaseReport& run) {
    return cpu ? run.cpu_seconds : run.seconds;
  };
  std::vector<double> ratios;
  // Pairs are formed by index, so both series must hold their runs in the order they were made.
  // Runs beyond the shorter series are left out.
  for (std::size_t pair = 0; pair < std::min(a.runs.size(), b.runs.size()); ++pair) {
    // Dividing by the units first makes runs of different size comparable: 3 s for 200 units
    // against 2 s for 100 units is 0.015 over 0.02, a ratio of 0.75.
    ratios.push_back(Ratio(seconds(a.runs[pair]) / a_units, seconds(b.runs[pair]) / b_units));
  }
  if (ratios.empty()) return 0.0;
  std::sort(ratios.begin(), ratios.end());
  const std::size_t middle = ratios.size() / 2;
  // An even count takes the mean of the middle two: 0.5, 0.9, 1.0 and 3.0 give 0.95, and the one
  // disturbed pair at 3.0 hardly matters.
  return ratios.size() % 2 == 1 ? ratios[middle] : (ratios[middle - 1] + ratios[middle]) / 2;
}

double PairedTimeRatio(const PhaseSeries& a, const PhaseSeries& b) {
  return PairedRatio(a, b, false);
}

double PairedCpuRatio(const PhaseSeries& a, const PhaseSeries& b) {
  return PairedRatio(a, b, true);
}

// Prints the ratio of a pair of series: the median of the pairs, and that of the best runs.
void PrintPairedRatio(const char* what, const PhaseSeries& a, const PhaseSeries& b) {
  std::printf(
      "  ratio %s, median of the pairs of runs: time %.2f (processor time %.2f); "
      "of the best runs: %.2f (%.2f)\n",
      what, PairedTimeRatio(a, b), PairedCpuRatio(a, b), TimeRatio(a, b), CpuRatio(a, b));
}

// Memory is not compared pair by pair: a series contributes a single figure for what it added.
double MemoryRatio(const PhaseSeries& a, const PhaseSeries& b) {
  return Ratio(static_cast<double>(a.ExtraKib()), static_cast<double>(b.ExtraKib()));
}

// A target measured in wall-clock time and in processor time, with whether each meets it.
void PrintTarget(const char* target, double wall, double cpu, const char* limit,
                 bool (*meets)(double), const char* ideal = "") {
  // `limit` is only the text of the limit, while `meets` does the judging, so the two must be
  // changed together. A plain function pointer is enough because the callers pass lambdas that
  // capture nothing. Wall and processor time are judged apart, and one can meet the limit where
  // the other does not.
  std::printf("  %-40s %6.2f x %6.2f x   %-7s %-4s %-4s %s\n", target, wall, cpu, limit,
              YesNo(meets(wall)), YesNo(meets(cpu)), ideal);
}

void PrintCheck(const char* check, bool passed) {
  std::printf("  %-46s %s\n", check, YesNo(passed));
}

}  // namespace

void PrintHeader(const Options& options, const Machine& machine, const std::string& folder) {
  std::printf("qnxml_bench: %d entities, seed %u, best of %d runs\n", options.entities,
              options.seed, options.repeat);
  std::printf("machine: %u processors, %s\n", machine.processors, machine.cpu_model.c_str());
  std::printf("build: %s, %s\n", machine.build_type.c_str(), machine.compiler.c_str());
  // An empty folder option means that the user named none, and the folder in use is then a
  // temporary one.
  std::printf("files in %s%s\n", folder.c_str(),
              options.folder.empty() ? " (removed at the end)" : "");
  std::printf(
      "Each run is a child process of its own; peak is its peak resident set size, start the "
      "resident set size\nwhen its timed part began (the generated drawing and the program), "
      "+ what the timed part added.\nMB = 10^6 bytes.\n");
}

void PrintGenerated(double seconds, std::int64_t rss_kib) {
  std::printf("\ndrawing generated in %.3f s; resident set size after generating: %.1f MiB\n",
              seconds, Mib(rss_kib));
}

// What a save may add to the memory of its process: 32 MB plus a tenth of the file.
double SaveMemoryLimitMib(std::uintmax_t file_bytes) {
  // The file's bytes are converted to MiB to match the constant: a file of 104,857,600 bytes is
  // 100 MiB, so the limit is 32 + 10 = 42 MiB.
  return 32.0 + static_cast<double>(file_bytes) / 10.0 / (1024.0 * 1024.0);
}

// Time per entity of the larger drawing over that of the smaller one, on the wall clock or in
// processor time.
double CostPerEntityRatio(const Results& results, bool cpu = false) {
  // Index 1 is the larger drawing and index 0 the smaller; save_scaling and kScaling must both
  // keep that order. The entities per run cancel the different amounts of work, so 1 means that
  // the cost per entity does not grow with the drawing.
  return PairedRatio(results.save_scaling[1], results.save_scaling[0], cpu,
                     kScaling[1].EntitiesPerRun(), kScaling[0].EntitiesPerRun());
}

void PrintSave(const Results& results) {
  std::printf("\nSave (SaveXML through the interface; baseline: pugixml tree from C++ objects)\n");
  PrintPhase(results.save_qnxml, results.qnxml_file_bytes);
  PrintPhase(results.save_baseline, results.baseline_file_bytes);
  // The three parts are read from one run, so that they belong together; picking the best of each
  // part would describe a run that never happened.
  const auto& splits = results.save_baseline.Fastest().splits;
  std::printf("  %-14s build tree %.3f s, write %.3f s, fsync %.3f s (SaveXML syncs too)\n", "",
              splits[0], splits[1], splits[2]);
  PrintPairedRatio("SaveXML / baseline", results.save_qnxml, results.save_baseline);
  std::printf("  memory added SaveXML / baseline: %.2f\n",
              MemoryRatio(results.save_qnxml, results.save_baseline));
  std::printf("  file size: SaveXML %s bytes, baseline %s bytes; identical: %s\n",
              Grouped(results.qnxml_file_bytes).c_str(),
              Grouped(results.baseline_file_bytes).c_str(), YesNo(results.files_identical));
}

// A render's runs, their picture's size and their ratio to the SaveXML runs they took turns with.
void PrintRenderSeries(const PhaseSeries& render, std::uintmax_t bytes, const PhaseSeries& save) {
  std::printf("  %-14s %8.3f s, file %s bytes   runs:", render.name.c_str(), render.BestSeconds(),
              Grouped(bytes).c_str());
  // Completes the line begun above, which ends in "runs:" for this purpose.
  PrintRuns(render);
  // The joined name is a temporary that lives until the call returns, so the pointer taken from it
  // stays valid while it is printed.
  PrintPairedRatio((render.name + " / SaveXML").c_str(), render, save);
}

void PrintRender(const Results& results) {
  std::printf(
      "\nRender of the generated drawing, 1024 pixels wide, in turns with SaveXML of it "
      "(SaveXML, render SVG, render PNG)\n");
  // This is the SaveXML series that took turns with the renders, not the one in the save section,
  // because a ratio by pairs needs runs made side by side.
  PrintPhase(results.save_beside_render, results.qnxml_file_bytes);
  PrintRenderSeries(results.render_svg, results.svg_file_bytes, results.save_beside_render);
  PrintRenderSeries(results.render_png, results.png_file_bytes, results.save_beside_render);
}

void PrintSaveScaling(const Results& results) {
  std::printf(
      "\nSaveXML cost per entity (drawings of 10,000 and 1,000,000 entities, each saved "
      "once before the timed saves;\na run saves the small one 100 times, the large one once)\n");
  // The two arrays are read in parallel: entry i of save_scaling holds the runs of the drawing
  // that entry i of kScaling describes.
  for (std::size_t i = 0; i < kScaling.size(); ++i) {
    const PhaseSeries& series = results.save_scaling[i];
    std::printf("  %-18s %8.3f s   %7.3f us per entity   memory added %6.1f MiB   runs:",
                series.name.c_str(), series.BestSeconds(),
                series.BestSeconds() / kScaling[i].EntitiesPerRun() * 1e6, Mib(series.ExtraKib()));
    // Written out here because PrintRuns would add a line of processor times, which this section
    // shows only in its ratio.
    for (const PhaseReport& run : series.runs)
      std::printf(" %.3f", run.seconds);
    std::printf("\n");
  }
  std::printf(
      "  ratio of the cost per entity, 1,000,000 / 10,000, median of the pairs of runs: %.2f "
      "(processor time %.2f)\n",
      CostPerEntityRatio(results), CostPerEntityRatio(results, true));
}

void PrintLoad(const Results& results) {
  std::printf(
      "\nLoad of SaveXML's file into a fresh drawing (LoadXML through the interface; "
      "baseline: pugixml and C++ calls)\n");
  // Both phases read the same file, so both speeds are worked out from SaveXML's file size.
  PrintPhase(results.load_qnxml, results.qnxml_file_bytes);
  PrintPhase(results.load_baseline, results.qnxml_file_bytes);
  PrintPairedRatio("LoadXML / baseline", results.load_qnxml, results.load_baseline);
  std::printf("  memory added LoadXML / baseline: %.2f\n",
              MemoryRatio(results.load_qnxml, results.load_baseline));
  std::printf("  dumps equal: %s (loaded drawings, LoadXML's and the baseline's)\n",
              YesNo(results.dumps_equal));
  std::printf("  LoadXML's drawing dumps as the generated one: %s\n",
              YesNo(results.load_equals_generated));
}

// A share of a LoadXML run, in per cent: the median of the turns, and that of the best runs.
void PrintShareOfLoad(const PhaseSeries& part, const PhaseSeries& load) {
  // The ratios are fractions of a LoadXML run and become per cent here: 0.025 prints as 2.5 %.
  std::printf(
      "  share of LoadXML, median of the turns: time %.1f %% (processor time %.1f %%); "
      "of the best runs: %.1f %% (%.1f %%)\n",
      100 * PairedTimeRatio(part, load), 100 * PairedCpuRatio(part, load),
      100 * TimeRatio(part, load), 100 * CpuRatio(part, load));
}

void PrintChecks(const Results& results) {
  std::printf(
      "\nThe reader's checks before parsing (characters, UTF-8, line map, markup scan) of "
      "SaveXML's file in memory,\nin turns with LoadXML of it; runs of tags passed by each "
      "kernel this processor runs, and each tag scanned on its own\n");
  PrintPhase(results.load_beside_checks, results.qnxml_file_bytes);
  // The entries of `checks` all share one series of LoadXML runs, so their percentages have a
  // common base and can be compared with one another.
  for (const PhaseSeries& checks : results.checks) {
    PrintPhase(checks, results.qnxml_file_bytes);
    PrintShareOfLoad(checks, results.load_beside_checks);
  }
  std::printf("  the file found plain (no check of the parsed tree needed): %s\n",
              YesNo(results.checks_found_plain));
}

void PrintNesting(const Results& results, int blocks) {
  std::printf(
      "\nLoad of %d blocks nested in one another's entities (no name element but the innermost's) "
      "and of the same blocks side by side\n",
      blocks);
  // Each speed uses its own file's size, while the ratio below compares the times of whole loads
  // and takes no account of the sizes.
  PrintPhase(results.load_nested, results.nested_file_bytes);
  PrintPhase(results.load_flat, results.flat_file_bytes);
  PrintPairedRatio("nested / flat", results.load_nested, results.load_flat);
  std::printf("  file sizes %s and %s bytes\n", Grouped(results.nested_file_bytes).c_str(),
              Grouped(results.flat_file_bytes).c_str());
  std::printf("  results and lines as expected: %s\n", YesNo(results.nested_loads_as_expected));
}

void PrintPeer(const Results& results, double convert_seconds) {
  std::printf("\nPeer: cereal XML archive of plain structs (converted once in %.3f s, untimed)\n",
              convert_seconds);
  PrintPhase(results.save_cereal, results.cereal_file_bytes);
  PrintPhase(results.load_cereal, results.cereal_file_bytes);
  // A report has room for three parts, but this section prints two, as serializing and writing are
  // timed as one.
  const auto& splits = results.save_cereal.Fastest().splits;
  std::printf("  %-14s serialize and write %.3f s, fsync %.3f s\n", "", splits[0], splits[1]);
  std::printf("  file size: cereal %s bytes (SaveXML %s); loaded structs equal the saved: %s\n",
              Grouped(results.cereal_file_bytes).c_str(), Grouped(results.qnxml_file_bytes).c_str(),
              YesNo(results.cereal_round_trip));
  // Best runs are compared here, since the cereal phases did not take turns with those of qnXML.
  // Below 1 means that qnXML is faster.
  std::printf("  SaveXML / cereal save: %.2f    LoadXML / cereal load: %.2f\n",
              TimeRatio(results.save_qnxml, results.save_cereal),
              TimeRatio(results.load_qnxml, results.load_cereal));
}

void PrintSummary(const Results& results) {
  const PhaseSeries& save = results.save_qnxml;
  const PhaseSeries& load = results.load_qnxml;
  const double save_memory = MemoryRatio(save, results.save_baseline);
  // Cereal is the numerator here, the inverse of the ratio in PrintPeer, so that larger is better:
  // 3 s for cereal against 1.5 s for SaveXML is a speed-up of 2.
  const double save_speedup = TimeRatio(results.save_cereal, save);
  const double load_speedup = TimeRatio(results.load_cereal, load);
  std::printf(
      "\nSummary (time on the wall clock and in processor time; a ratio of two phases run in "
      "turns is the\nmedian over their pairs of runs, one against cereal that of the best runs)\n");
  std::printf("  %-40s %8s %8s   %-7s %-4s %-4s\n", "target", "wall", "cpu", "limit", "met", "met");
  PrintTarget("SaveXML time / save baseline time", PairedTimeRatio(save, results.save_baseline),
              PairedCpuRatio(save, results.save_baseline), "<= 0.7",
              [](double r) { return r <= 0.7; });
  // Both sides are in MiB, so the result is the part of the allowance that was used: 21 MiB added
  // against a limit of 42 MiB gives 0.5.
  const double memory_share =
      Ratio(Mib(save.ExtraKib()), SaveMemoryLimitMib(results.qnxml_file_bytes));
  // Memory has no wall or processor variant, so the same share fills both columns.
  PrintTarget("SaveXML memory added / (32 MB + file/10)", memory_share, memory_share, "<= 1",
              [](double r) { return r <= 1; });
  std::printf("  %-40s (%.1f MiB of %.1f MiB; %.2f x the baseline's)\n", "", Mib(save.ExtraKib()),
              SaveMemoryLimitMib(results.qnxml_file_bytes), save_memory);
  // The limit has two sides: a cost per entity that falls sharply with size misses it just as one
  // that rises does.
  PrintTarget("SaveXML cost per entity, 1,000,000 / 10,000", CostPerEntityRatio(results),
              CostPerEntityRatio(results, true), "0.8-1.2",
              [](double r) { return r >= 0.8 && r <= 1.2; });
  // The loop goes over pointers so that the two series, with all their runs, are not copied into
  // the list.
  for (const PhaseSeries* render : {&results.render_svg, &results.render_png}) {
    PrintTarget((render->name + " time / SaveXML time").c_str(),
                PairedTimeRatio(*render, results.save_beside_render),
                PairedCpuRatio(*render, results.save_beside_render), "<= 1",
                [](double r) { return r <= 1; });
  }
  PrintTarget("LoadXML time / load baseline time", PairedTimeRatio(load, results.load_baseline),
              PairedCpuRatio(load, results.load_baseline), "<= 1.8",
              [](double r) { return r <= 1.8; });
  // front() must not be called on an empty vector, so without any measured checks the row is left
  // out. The first entry stands for the reader's checks here and is named at the end of the row;
  // the rest appear in PrintChecks alone.
  if (!results.checks.empty()) {
    const double share = PairedTimeRatio(results.checks.front(), results.load_beside_checks);
    const double cpu_share = PairedCpuRatio(results.checks.front(), results.load_beside_checks);
    // Printed directly because PrintTarget shows its figures as multiples. The shares are still
    // fractions when compared, so 0.03 is the 3 % of the limit text.
    std::printf("  %-40s %6.1f %% %6.1f %%   %-7s %-4s %-4s (%s)\n",
                "reader's checks time / LoadXML time", 100 * share, 100 * cpu_share, "<= 3 %",
                YesNo(share <= 0.03), YesNo(cpu_share <= 0.03),
                results.checks.front().name.c_str());
  }
  PrintTarget("LoadXML nested blocks / flat blocks",
              PairedTimeRatio(results.load_nested, results.load_flat),
              PairedCpuRatio(results.load_nested, results.load_flat), "<= 2",
              [](double r) { return r <= 2; });
  // The remark about the ideal is judged on the wall-clock figure alone and has no part in the
  // "met" columns.
  PrintTarget(
      "SaveXML speed-up over cereal save", save_speedup, CpuRatio(results.save_cereal, save), "> 1",
      [](double r) { return r > 1; },
      save_speedup >= 2.5 ? "(ideal ~2.5 x: yes)" : "(ideal ~2.5 x: no)");
  PrintTarget(
      "LoadXML speed-up over cereal load", load_speedup, CpuRatio(results.load_cereal, load), "> 1",
      [](double r) { return r > 1; },
      load_speedup >= 1.3 ? "(ideal ~1.3 x: yes)" : "(ideal ~1.3 x: no)");
  // Heads the second table with the same widths that PrintCheck uses, which keeps its yes and no
  // under "passed".
  std::printf("  %-46s %s\n", "check", "passed");
  PrintCheck("save baseline's file identical to SaveXML's", results.files_identical);
  PrintCheck("dumps equal (LoadXML, load baseline)", results.dumps_equal);
  PrintCheck("LoadXML's drawing dumps as the generated one", results.load_equals_generated);
  PrintCheck("cereal round trip equal", results.cereal_round_trip);
  PrintCheck("block files load as expected", results.nested_loads_as_expected);
  PrintCheck("reader's checks found SaveXML's file plain", results.checks_found_plain);
}

// All of these must hold. The command runs, the table loads and the two DXF results have no row in
// the summary's check table, yet any one of them makes the answer false.
bool ChecksPassed(const Results& results) {
  return results.files_identical && results.dumps_equal && results.load_equals_generated &&
         results.cereal_round_trip && results.nested_loads_as_expected &&
         results.checks_found_plain && results.load_commands_ok && results.table_loads_ok &&
         results.dxf.Passed() && results.dxf_import.Passed();
}

}  // namespace bench
