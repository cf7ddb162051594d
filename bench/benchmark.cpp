/*
 * Drives the whole benchmark: generates one drawing, times saving, loading, rendering and
 * converting it, and prints each group of figures once it is complete. A timed piece of work is a
 * Phase, which prepares its input, brackets the measured part with the clock's Start and Stop and
 * then judges the outcome; RunPhase executes it in a child process and returns a report for
 * results_. What a child builds in memory ends with it, so phases hand on their products as files
 * in the work folder. Execute's order counts: drawing_ and xml_ come first, and the loads read
 * saved-by-qnxml.xml, which Save writes.
 */
#include "bench/benchmark.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>

#include "automation/message_box.h"
#include "automation/unicode.h"
#include "automation/variant.h"
#include "bench/cereal_peer.h"
#include "bench/checks_phase.h"
#include "bench/files.h"
#include "bench/load_baseline.h"
#include "bench/machine.h"
#include "bench/nested_blocks.h"
#include "bench/pieces_phase.h"
#include "bench/qnxml_host.h"
#include "bench/render_phase.h"
#include "bench/report.h"
#include "bench/save_baseline.h"
#include "bench/table_phase.h"
#include "drawing/drawing_object.h"

namespace bench {
namespace {

using automation::ComPtr;
using automation::IDispatch;
using automation::Variant;
using Phase = std::function<void(PhaseClock&)>;

double SecondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

drawing::Document& DocumentOf(IDispatch* drawing) {
  return drawing::DrawingFromDispatch(drawing).ActiveDocument();
}

// Judges the number a method hands back through its out parameter, which is apart from its
// HResult: a call can succeed as a call and still report 3, say. The callers start that number at
// -1, so a method that leaves it unset fails here too.
void RequireResultZero(std::int32_t result, const char* method) {
  if (result != 0) {
    throw std::runtime_error(std::string(method) + " returned " + std::to_string(result));
  }
}

// Turns a failed report into an exception that names the phase and ends the benchmark. Only `ok`
// is looked at here; a run's own check is judged later by PhaseSeries::Passed.
PhaseReport Required(PhaseReport report, const std::string& phase) {
  if (!report.ok) throw std::runtime_error(phase + ": " + report.error);
  return report;
}

// Runs `first` and `second` alternately, `repeat` times each, so that drift of the machine
// affects both alike. `first_run` tells a phase whether it is its first run.
void RunPair(int repeat, PhaseSeries& a, const std::function<Phase(bool)>& first, PhaseSeries& b,
             const std::function<Phase(bool)>& second) {
  for (int run = 0; run < repeat; ++run) {
    // The phase is built in the parent and only its body runs in the child. Just the first run
    // gets true, which the loads use to write their dump once, however large `repeat` is.
    a.runs.push_back(Required(RunPhase(first(run == 0)), a.name));
    b.runs.push_back(Required(RunPhase(second(run == 0)), b.name));
  }
}

// Work that needs a child of its own only to keep the parent small; its time is not shown.
void RunTask(const std::string& name, const std::function<void()>& task) {
  // The report matters only for its failure, which Required raises; whatever the task makes has to
  // reach a file, since its memory ends with the child.
  Required(RunPhase([&task](PhaseClock& clock) {
             clock.Start();
             task();
             clock.Stop();
           }),
           name);
}

// Holds what the parts share. The phases capture `this` and read these members when they run, so a
// Run has to outlive the phases it hands out.
class Run {
 public:
  explicit Run(const Options& options) : options_(options) {
    if (options.folder.empty()) {
      folder_.emplace();
    } else {
      folder_.emplace(options.folder);
    }
  }

  Results Execute();

 private:
  std::string File(const char* name) const { return folder_->File(name); }
  void Generate();
  void Save();
  void Render();
  void SaveScaling();
  void SaveScaled(ScalingSize size, PhaseClock& clock) const;
  void Load();
  void Checks();
  void Peer();
  void Nesting();
  Phase LoadBlocksPhase(const std::string& file, std::int32_t expected, std::size_t lines) const;

  Phase SaveXmlPhase() const;
  Phase SaveBaselinePhase() const;
  Phase LoadXmlPhase(bool dump) const;
  Phase LoadBaselinePhase(bool dump) const;

  // Kept by reference: the caller's Options must live as long as the Run, as they do in
  // RunBenchmark.
  const Options& options_;
  std::optional<WorkFolder> folder_;
  ComPtr<IDispatch> drawing_;
  ComPtr<qnxml::_qnXML> xml_;
  Results results_;
};

Results Run::Execute() {
  PrintHeader(options_, ThisMachine(), folder_->Path());
  Generate();
  xml_ = CreateQnXml();
  Save();
  results_.dxf = RunDxfExport(drawing_.Get(), folder_->Path(), options_.repeat, SaveXmlPhase());
  PrintDxf(results_.dxf);
  Render();
  SaveScaling();
  Load();
  results_.load_commands_ok = RunLoadFigures(options_, *folder_, File("saved-by-qnxml.xml"));
  results_.table_loads_ok = RunTableFigures(options_, *folder_);
  // Reads exported.dxf from the work folder, so that file has to be there by now. The LoadXML runs
  // it alternates with get false, because Load has already written the dump.
  results_.dxf_import =
      RunDxfImport(folder_->Path() + "/exported.dxf", options_.repeat, LoadXmlPhase(false));
  PrintDxfImport(results_.dxf_import);
  Checks();
  Nesting();
  Peer();
  PrintSummary(results_);
  return results_;
}

void Run::Generate() {
  drawing_ = drawing::CreateDrawing();
  const double seconds = SecondsOf(
      [&] { drawing::GenerateDrawing(drawing_.Get(), options_.entities, options_.seed); });
  PrintGenerated(seconds, CurrentRssKib());
}

Phase Run::SaveXmlPhase() const {
  // The arguments are converted before the clock starts and the result is judged after it stops,
  // so the time covers SaveXML alone. The same phase serves Save, the DXF export and Render.
  return [this](PhaseClock& clock) {
    const Variant draw = Variant::Object(drawing_.Get());
    const std::u16string path = automation::FromUtf8(File("saved-by-qnxml.xml"));
    std::int32_t result = -1;
    clock.Start();
    const automation::HResult hr = xml_->SaveXML(draw, path, &result);
    clock.Stop();
    RequireSucceeded(hr, "SaveXML");
    RequireResultZero(result, "SaveXML");
  };
}

Phase Run::SaveBaselinePhase() const {
  return [this](PhaseClock& clock) {
    drawing::Document& document = DocumentOf(drawing_.Get());
    const std::string path = File("saved-by-baseline.xml");
    clock.Start();
    const SaveSplits splits = SaveDirect(document, path);
    clock.Stop();
    clock.SetSplits({splits.build_seconds, splits.write_seconds, splits.sync_seconds});
  };
}

void Run::Save() {
  RunPair(
      options_.repeat, results_.save_qnxml, [this](bool) { return SaveXmlPhase(); },
      results_.save_baseline, [this](bool) { return SaveBaselinePhase(); });
  // Each run writes to the same path, so the sizes and the comparison describe the files that the
  // last runs left.
  results_.qnxml_file_bytes = FileSize(File("saved-by-qnxml.xml"));
  results_.baseline_file_bytes = FileSize(File("saved-by-baseline.xml"));
  results_.files_identical = SameContent(File("saved-by-qnxml.xml"), File("saved-by-baseline.xml"));
  PrintSave(results_);
}

// A render and a save of the same drawing take turns, as the phases of a pair do.
void Run::Render() {
  const std::string svg = File("rendered.svg");
  const std::string png = File("rendered.png");
  for (int run = 0; run < options_.repeat; ++run) {
    // A series of its own, so that the renders are set against saves made between them. Each of
    // these saves writes saved-by-qnxml.xml again, from the same drawing.
    results_.save_beside_render.runs.push_back(
        Required(RunPhase(SaveXmlPhase()), results_.save_beside_render.name));
    results_.render_svg.runs.push_back(
        Required(RunPhase(RenderPhase(drawing_.Get(), render::Format::kSvg, svg)),
                 results_.render_svg.name));
    results_.render_png.runs.push_back(
        Required(RunPhase(RenderPhase(drawing_.Get(), render::Format::kPng, png)),
                 results_.render_png.name));
  }
  results_.svg_file_bytes = FileSize(svg);
  results_.png_file_bytes = FileSize(png);
  PrintRender(results_);
}

// Each run generates its drawing in its own child and saves it once untimed, so that the timed
// saves find the type information known, as every save of a long-lived host does. The sizes
// take turns, so that each pair of runs sees the machine at about the same speed.
void Run::SaveScaling() {
  for (int pair = 0; pair < std::min(options_.repeat, 5); ++pair) {
    // The index ties kScaling to save_scaling, so the names there must keep the order of the
    // sizes: 10,000 first, then 1,000,000.
    for (std::size_t i = 0; i < kScaling.size(); ++i) {
      results_.save_scaling[i].runs.push_back(Required(
          RunPhase([this, size = kScaling[i]](PhaseClock& clock) { SaveScaled(size, clock); }),
          results_.save_scaling[i].name));
    }
  }
  PrintSaveScaling(results_);
}

void Run::SaveScaled(ScalingSize size, PhaseClock& clock) const {
  const ComPtr<IDispatch> drawing = drawing::CreateDrawing();
  drawing::GenerateDrawing(drawing.Get(), size.entities, options_.seed);
  const Variant draw = Variant::Object(drawing.Get());
  // A file of its own, so that saved-by-qnxml.xml stays as it is for the loads that follow.
  const std::u16string path = automation::FromUtf8(File("scaling.xml"));
  std::int32_t result = -1;
  // The untimed save comes on top of size.saves: the small drawing is saved 101 times and timed
  // for 100, the large one twice and timed for one. Either way the timed saves write 1,000,000
  // entities, 10,000 x 100 or 1,000,000 x 1.
  RequireSucceeded(xml_->SaveXML(draw, path, &result), "SaveXML");
  clock.Start();
  for (int save = 0; save < size.saves; ++save) {
    RequireSucceeded(xml_->SaveXML(draw, path, &result), "SaveXML");
    RequireResultZero(result, "SaveXML");
  }
  clock.Stop();
}

// The dump of the loaded drawing is written after the clock stops, on the first run only.
Phase Run::LoadXmlPhase(bool dump) const {
  return [this, dump](PhaseClock& clock) {
    // A new drawing for each run, made before the clock starts, so no load adds to the content of
    // another.
    const ComPtr<IDispatch> fresh = drawing::CreateDrawing();
    const Variant draw = Variant::Object(fresh.Get());
    const std::u16string path = automation::FromUtf8(File("saved-by-qnxml.xml"));
    std::int32_t result = -1;
    clock.Start();
    const automation::HResult hr = xml_->LoadXML(draw, path, &result);
    clock.Stop();
    RequireSucceeded(hr, "LoadXML");
    RequireResultZero(result, "LoadXML");
    // The drawing ends with this child, so its dump goes to a file for Load to compare. Only a
    // load that reported success gets this far.
    if (dump) WriteFile(File("loaded-by-qnxml.dump"), drawing::DumpDrawing(fresh.Get()));
  };
}

Phase Run::LoadBaselinePhase(bool dump) const {
  return [this, dump](PhaseClock& clock) {
    const ComPtr<IDispatch> fresh = drawing::CreateDrawing();
    drawing::Document& document = DocumentOf(fresh.Get());
    // The file SaveXML wrote, not the baseline's own, so both loaders read the same input.
    const std::string path = File("saved-by-qnxml.xml");
    clock.Start();
    LoadDirect(document, path);
    clock.Stop();
    if (dump) WriteFile(File("loaded-by-baseline.dump"), drawing::DumpDrawing(fresh.Get()));
  };
}

void Run::Load() {
  RunTask("dump of the generated drawing",
          [this] { WriteFile(File("generated.dump"), drawing::DumpDrawing(drawing_.Get())); });
  RunPair(
      options_.repeat, results_.load_qnxml, [this](bool first) { return LoadXmlPhase(first); },
      results_.load_baseline, [this](bool first) { return LoadBaselinePhase(first); });
  // Two comparisons settle three dumps: if both hold, the baseline's load matches the generated
  // drawing as well.
  results_.dumps_equal = SameContent(File("loaded-by-qnxml.dump"), File("loaded-by-baseline.dump"));
  results_.load_equals_generated =
      SameContent(File("loaded-by-qnxml.dump"), File("generated.dump"));
  PrintLoad(results_);
}

// The checks take turns with LoadXML of the same file, as the renders do with SaveXML.
void Run::Checks() {
  const std::string path = File("saved-by-qnxml.xml");
  std::vector<xml::TagKernel> kernels;
  for (const xml::TagKernel kernel : {xml::TagKernel::kAvx512, xml::TagKernel::kAvx2,
                                      xml::TagKernel::kSse2, xml::TagKernel::kNone}) {
    if (!xml::Supports(kernel)) continue;
    kernels.push_back(kernel);
    // Grows in step with `kernels`, so index i below means the same kernel in both. If Supports
    // turns down only kAvx512, index 0 is kAvx2, 1 is kSse2 and 2 is kNone.
    results_.checks.push_back({std::string("checks ") + KernelName(kernel), {}});
  }
  for (int run = 0; run < options_.repeat; ++run) {
    results_.load_beside_checks.runs.push_back(
        Required(RunPhase(LoadXmlPhase(false)), results_.load_beside_checks.name));
    for (std::size_t i = 0; i < kernels.size(); ++i) {
      results_.checks[i].runs.push_back(
          Required(RunPhase(ChecksPhase(path, kernels[i])), results_.checks[i].name));
    }
  }
  results_.checks_found_plain =
      std::all_of(results_.checks.begin(), results_.checks.end(),
                  [](const PhaseSeries& series) { return series.Passed(); });
  PrintChecks(results_);
}

// A load of one of the block files; its check: the expected result, and every line in the one
// block.
Phase Run::LoadBlocksPhase(const std::string& file, std::int32_t expected,
                           std::size_t lines) const {
  return [this, file, expected, lines](PhaseClock& clock) {
    const ComPtr<IDispatch> fresh = drawing::CreateDrawing();
    const Variant draw = Variant::Object(fresh.Get());
    const std::u16string path = automation::FromUtf8(file);
    // The nested file's refused attachments are reported; nobody is there to read them.
    automation::SetMessageBoxHandler([](std::u16string_view, std::u16string_view) {});
    std::int32_t result = -1;
    clock.Start();
    const automation::HResult hr = xml_->LoadXML(draw, path, &result);
    clock.Stop();
    RequireSucceeded(hr, "LoadXML");
    // A wrong result or count does not throw; it is recorded and makes nested_loads_as_expected
    // false. The block is looked up only if the result was the expected one.
    clock.SetCheck(result == expected &&
                   DocumentOf(fresh.Get()).Blocks().Named(u"QNDIM_NONE").Entities().Count() ==
                       lines);
  };
}

void Run::Nesting() {
  const BlockFileShape shape;
  const std::string nested = File("nested-blocks.xml");
  const std::string flat = File("flat-blocks.xml");
  RunTask("block files", [&] {
    WriteFile(nested, NestedBlocksFile(shape));
    WriteFile(flat, FlatBlocksFile(shape));
  });
  // Each load is over in a quarter of a second: twice the runs give its best time.
  RunPair(
      2 * options_.repeat, results_.load_nested,
      [&](bool) { return LoadBlocksPhase(nested, kNestedBlocksResult, NestedBlocksLines(shape)); },
      results_.load_flat, [&](bool) { return LoadBlocksPhase(flat, 0, FlatBlocksLines(shape)); });
  results_.nested_file_bytes = FileSize(nested);
  results_.flat_file_bytes = FileSize(flat);
  results_.nested_loads_as_expected = results_.load_nested.Passed() && results_.load_flat.Passed();
  PrintNesting(results_, shape.blocks);
}

void Run::Peer() {
  peer::Drawing structs;
  // Converted once in this process and outside the phases, so the save's time leaves the
  // conversion out; its seconds are printed apart.
  const double convert_seconds =
      SecondsOf([&] { structs = PeerFromDocument(DocumentOf(drawing_.Get())); });
  const std::string path = File("saved-by-cereal.xml");
  const Phase save = [&](PhaseClock& clock) {
    clock.Start();
    const CerealSaveSplits splits = SaveCereal(structs, path);
    clock.Stop();
    clock.SetSplits({splits.write_seconds, splits.sync_seconds, 0});
  };
  const Phase load = [&](PhaseClock& clock) {
    clock.Start();
    // Lives to the end of the phase, past Stop, so neither destroying it nor comparing it with the
    // structs is timed.
    const peer::Drawing loaded = LoadCereal(path);
    clock.Stop();
    clock.SetCheck(loaded == structs);
  };
  for (int run = 0; run < options_.repeat; ++run) {
    results_.save_cereal.runs.push_back(Required(RunPhase(save), "cereal save"));
  }
  for (int run = 0; run < options_.repeat; ++run) {
    results_.load_cereal.runs.push_back(Required(RunPhase(load), "cereal load"));
  }
  results_.cereal_file_bytes = FileSize(path);
  results_.cereal_round_trip = results_.load_cereal.Passed();
  PrintPeer(results_, convert_seconds);
}

}  // namespace

// The series must hold a run: for an empty one min_element returns end(), which must not be
// dereferenced. Of equally fast runs the earliest is given.
const PhaseReport& PhaseSeries::Fastest() const {
  return *std::min_element(runs.begin(), runs.end(),
                           [](const auto& a, const auto& b) { return a.seconds < b.seconds; });
}

// A single run whose check is not 1 fails the series; a series without runs passes, as all_of does
// on an empty range.
bool PhaseSeries::Passed() const {
  return std::all_of(runs.begin(), runs.end(),
                     [](const PhaseReport& run) { return run.check == 1; });
}

// May come from another run than Fastest: if one run takes 2.0 s with 1.8 s of processor time and
// another 2.1 s with 1.7 s, the best time is 2.0 and the best processor time 1.7.
double PhaseSeries::BestCpuSeconds() const {
  return std::min_element(
             runs.begin(), runs.end(),
             [](const auto& a, const auto& b) { return a.cpu_seconds < b.cpu_seconds; })
      ->cpu_seconds;
}

const PhaseReport& PhaseSeries::Largest() const {
  return *std::max_element(runs.begin(), runs.end(), [](const auto& a, const auto& b) {
    return a.ExtraKib() < b.ExtraKib();
  });
}

Results RunBenchmark(const Options& options) {
  return Run(options).Execute();
}

}  // namespace bench
