// qnxml_bench: measures SaveXML and LoadXML on a generated drawing against baselines that do
// the same work through direct C++ calls, and against cereal's XML archive; prints the figures
// and whether the targets are met.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string_view>

#include "bench/benchmark.h"
#include "bench/report.h"

namespace {

constexpr const char* kUsage =
    "usage: qnxml_bench [--entities N] [--seed S] [--repeat R] [--folder DIR]\n"
    "  --entities N   entities of the generated drawing (default 100000)\n"
    "  --seed S       seed of the generated drawing (default 1)\n"
    "  --repeat R     runs of each phase; the best time counts (default 5)\n"
    "  --folder DIR   where the files go and stay (default: a temporary folder, removed)\n";

// T is deduced from text limits and target alike, so all three must have the same type. That is
// why the seed's lower limit is spelled std::uint32_t{0} while the int options pass a plain 0.
template <class T>
bool ParseNumber(std::string_view text, T min, T max, T& out) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that does not fit, so "12x" yields 12 without an error
  // and only the comparison with the end rejects it. Empty and overflowing text fail through ec.
  // `out` keeps its old value on every failure.
  if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max) {
    return false;
  }
  out = value;
  return true;
}

// False, with a message, for arguments that do not read.
bool ParseOptions(int argc, char** argv, bench::Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (i + 1 == argc) {
      std::fprintf(stderr, "qnxml_bench: %s needs a value\n", argv[i]);
      return false;
    }
    // Consumes the value, so from here on argv[i - 1] is the flag and argv[i] its value, as the
    // messages below rely on.
    const std::string_view value = argv[++i];
    bool read = false;
    if (flag == "--entities") {
      read = ParseNumber(value, 0, 100000000, options.entities);
    } else if (flag == "--seed") {
      read = ParseNumber(value, std::uint32_t{0}, UINT32_MAX, options.seed);
    } else if (flag == "--repeat") {
      read = ParseNumber(value, 1, 1000, options.repeat);
    } else if (flag == "--folder") {
      options.folder = value;
      read = !value.empty();
    } else {
      std::fprintf(stderr, "qnxml_bench: unknown option %s\n", argv[i - 1]);
      return false;
    }
    if (!read) {
      std::fprintf(stderr, "qnxml_bench: %s does not take '%s'\n", argv[i - 1], argv[i]);
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Looks through all arguments before any is parsed, so --help wins even beside arguments that
  // would be refused.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  bench::Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    const bench::Results results = bench::RunBenchmark(options);
    // The exit status is 0 when the checks pass, 1 when they fail or the run throws, and 2 for bad
    // arguments.
    return bench::ChecksPassed(results) ? 0 : 1;
  } catch (const std::exception& error) {
    // Puts the figures printed so far ahead of the error when both streams go to the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "qnxml_bench: %s\n", error.what());
    return 1;
  }
}
