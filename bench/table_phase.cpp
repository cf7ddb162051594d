/*
 * Times LoadXML on a large vertex table and sets it against a bare pugixml parse of the same file.
 * Two files are generated, one of kRows rows and one of a single row, and both readers run on
 * both, so that subtracting the one-row time leaves the cost of the rows. Each phase is a closure
 * that drives a PhaseClock and sets a check value; RunTableFigures folds the reports into one
 * verdict and the printed figures.
 */
#include "bench/table_phase.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "automation/unicode.h"
#include "bench/phase_runner.h"
#include "bench/qnxml_host.h"
#include "drawing/drawing.h"

namespace bench {
namespace {

using automation::ComPtr;
using automation::Variant;
using Phase = std::function<void(PhaseClock&)>;

// NanosecondsPerRow divides by this less one, so it must stay above 1.
constexpr std::uint32_t kRows = 1000000;

// A drawing file of one polyface whose vertices are `rows` rows of three numbers, written as
// a save writes coordinates: up to three decimals.
std::string TableFile(std::uint32_t rows, std::uint32_t seed) {
  // The same seed draws the same numbers in the same order, so the one-row file holds exactly the
  // table's first row.
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> thousandths(0, 999999);
  std::string text = "<QuarnelXMLFile><qnEntities><qnPolyface><Vertices Value=\"{";
  char number[32];
  for (std::uint32_t row = 0; row < rows; ++row) {
    text += '[';
    for (int coordinate = 0; coordinate < 3; ++coordinate) {
      if (coordinate) text += ',';
      // With no precision given, to_chars writes the shortest text that reads back as the same
      // double: 123456 becomes 123.456 and 5000 becomes 5.
      const auto written = std::to_chars(number, number + sizeof number,
                                         thousandths(random) / 1000.0, std::chars_format::general);
      text.append(number, written.ptr);
    }
    text += ']';
  }
  text += "}\"/></qnPolyface></qnEntities></QuarnelXMLFile>";
  return text;
}

// LoadXML of the file into a fresh drawing, once untimed first so that the type information
// is known, as in a long-lived host.
Phase LoadPhase(const std::string& path) {
  return [path](PhaseClock& clock) {
    const ComPtr<qnxml::_qnXML> xml = CreateQnXml();
    const ComPtr<automation::IDispatch> fresh = drawing::CreateDrawing();
    std::int32_t result = -1;
    const std::u16string name = automation::FromUtf8(path);
    RequireSucceeded(xml->LoadXML(Variant::Object(fresh.Get()), name, &result), "LoadXML");
    clock.Start();
    const automation::HResult hr = xml->LoadXML(Variant::Object(fresh.Get()), name, &result);
    clock.Stop();
    RequireSucceeded(hr, "LoadXML");
    // The call can succeed while LoadXML reports a non-zero result, so the result is checked apart
    // from hr; RunTableFigures accepts only a check of 1.
    clock.SetCheck(result == 0);
  };
}

// pugixml's tree of the file, and every number of the table read where it stands.
Phase FloorPhase(const std::string& path, std::uint32_t rows) {
  return [path, rows](PhaseClock& clock) {
    // Reading the file is inside the timed span, since LoadXML is given a path and has to read it
    // too.
    clock.Start();
    std::string text = ReadFile(path);
    pugi::xml_document doc;
    // Parsing in place leaves the tree's strings pointing into `text`, which must therefore
    // outlive `doc` and stay unmodified.
    if (!doc.load_buffer_inplace(text.data(), text.size())) {
      throw std::runtime_error("pugixml cannot parse " + path);
    }
    // The steps follow TableFile's nesting down to Vertices and its Value; a missing node yields
    // an empty value, so the count check fails.
    const std::string_view value =
        doc.first_child().first_child().first_child().first_child().first_attribute().value();
    std::vector<double> numbers;
    const char* const end = value.data() + value.size();
    for (const char* p = value.data(); p != end;) {
      if (*p == '{' || *p == '}' || *p == '[' || *p == ']' || *p == ',') {
        ++p;
        continue;
      }
      double number = 0;
      // Stops at the first character that cannot continue the number, so `[1.5,2]` gives 1.5 and
      // leaves p at the comma.
      const auto read = std::from_chars(p, end, number);
      if (read.ec != std::errc()) throw std::runtime_error("not a number in " + path);
      numbers.push_back(number);
      p = read.ptr;
    }
    clock.Stop();
    clock.SetCheck(numbers.size() == std::size_t{rows} * 3);
  };
}

// Sorts its own copy, leaving the caller's order alone. The list must not be empty; 4, 1, 3, 2
// gives 2.5.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Nanoseconds a row: what the table adds to the run of the one-row file, over its rows.
double NanosecondsPerRow(const PhaseReport& table, const PhaseReport& one_row) {
  return (table.seconds - one_row.seconds) * 1e9 / (kRows - 1);
}

}  // namespace

bool RunTableFigures(const Options& options, const WorkFolder& folder) {
  const std::string table = folder.File("table-1m.xml");
  const std::string one_row = folder.File("table-1.xml");
  WriteFile(table, TableFile(kRows, options.seed));
  WriteFile(one_row, TableFile(1, options.seed));
  std::printf("\ntable of %u rows of 3 numbers (one polyface's vertices), %.1f MB:\n", kRows,
              static_cast<double>(FileSize(table)) / 1e6);
  bool ok = true;
  std::vector<double> load_runs;
  std::vector<double> floor_runs;
  std::vector<double> ratios;
  const auto run = [&ok](const Phase& phase) {
    const PhaseReport report = RunPhase(phase);
    // One failed run keeps the verdict false, though the remaining runs still go ahead.
    ok = ok && report.ok && report.check == 1;
    return report;
  };
  for (int pair = 0; pair < std::max(options.repeat, 5); ++pair) {
    const double load = NanosecondsPerRow(run(LoadPhase(table)), run(LoadPhase(one_row)));
    const double floor =
        NanosecondsPerRow(run(FloorPhase(table, kRows)), run(FloorPhase(one_row, 1)));
    load_runs.push_back(load);
    floor_runs.push_back(floor);
    // Timing noise can make the floor zero or negative; such a pair counts as ratio 0 instead of
    // dividing by it.
    ratios.push_back(floor > 0 ? load / floor : 0);
  }
  std::printf("  %-44s", "pugixml floor (parse, read every number), ns:");
  for (const double ns : floor_runs)
    std::printf(" %.0f", ns);
  std::printf("\n  %-44s", "LoadXML a row, ns:");
  for (const double ns : load_runs)
    std::printf(" %.0f", ns);
  std::printf("\n  ratio LoadXML / floor a row, median of the pairs: %.2f\n", Median(ratios));
  std::remove(table.c_str());
  std::remove(one_row.c_str());
  return ok;
}

}  // namespace bench
