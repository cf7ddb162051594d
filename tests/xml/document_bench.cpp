// Figures for the DOM at drawing scale: the save side builds ~1.4 million member elements (a file
// of ~47 MB) and saves them; the load side parses such a file.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "automation/unicode.h"
#include "xml/document.h"

namespace {

// Element count behind the full-size benchmarks. The item rates multiply iterations by this same
// constant, so the loops that build and the figures reported must keep using one value.
constexpr int kMembers = 1'400'000;

// Two parallel lists: the name and the value at one index belong to the same member, so both must
// have the same length.
struct MemberValues {
  std::vector<std::u16string> names;
  std::vector<std::u16string> values;
};

// Built once, on the first call, and then shared by reference. The conversions to UTF-16 are
// therefore paid by the first caller and not for each member.
const MemberValues& Values() {
  static const MemberValues values = [] {
    MemberValues v;
    for (int i = 0; i < 64; ++i) {
      v.names.push_back(u"Item" + automation::FromUtf8(std::to_string(i)));
      // std::to_string prints a double with six decimals, so index 0 gives 0.000000 and index 2
      // gives 2469.135600.
      v.values.push_back(automation::FromUtf8(std::to_string(i * 1234.5678)));
    }
    return v;
  }();
  return values;
}

// Names come cached as UTF-8, as the save side passes them.
void BuildDrawing(xml::Document& doc, int members) {
  constexpr std::string_view kDrawing = "drawing";
  constexpr std::string_view kMember = "member";
  const MemberValues& v = Values();
  xml::Element root = doc.CreateElement(kDrawing);
  root.SetAttribute("version", u"1");
  for (int i = 0; i < members; ++i) {
    xml::Element member = doc.CreateElement(kMember);
    // The index wraps at the pool size, so member 64 reuses the strings of member 0. The 64 here
    // must match the loop that fills the lists.
    member.SetAttribute("name", v.names[i % 64]);
    member.SetAttribute("type", u"5");
    member.SetAttribute("value", v.values[i % 64]);
    root.AppendChild(member);
  }
  doc.AppendChild(root);
}

// The text is made on the first call and kept for the life of the process, while the document that
// produced it is freed when the lambda returns. Since that first call builds a whole drawing,
// callers make it outside their timed loop.
const std::string& SavedDrawing() {
  static const std::string text = [] {
    xml::Document doc;
    BuildDrawing(doc, kMembers);
    return doc.SaveToString();
  }();
  return text;
}

// Freeing a document is timed on its own (BM_Destroy), not with what built it.
void DestroyUntimed(benchmark::State& state, std::unique_ptr<xml::Document>& doc) {
  // The pointer is taken by reference so that the tree is freed here, with the clock stopped. Left
  // to the end of the loop body, the destructor would run inside the timed region.
  state.PauseTiming();
  doc.reset();
  state.ResumeTiming();
}

// The process id keeps two runs at the same time from sharing a file. The save and load benchmarks
// of one process use the same path, and each removes it when done.
std::string BenchFilePath() {
  return "/tmp/document_bench-" + std::to_string(::getpid()) + ".xml";
}

void BM_CreateElementUtf8(benchmark::State& state) {
  auto doc = std::make_unique<xml::Document>();
  int created = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(doc->CreateElement(std::string_view("member")));
    // The shift binds tighter than the comparison, so the limit is 1,048,576 elements. Elements
    // that are not attached still belong to the document, so replacing it is what releases them,
    // and that is done with the clock stopped.
    if (++created == 1 << 20) {  // bound the memory
      state.PauseTiming();
      doc = std::make_unique<xml::Document>();
      created = 0;
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CreateElementUtf8);

void BM_BuildDrawing(benchmark::State& state) {
  for (auto _ : state) {
    auto doc = std::make_unique<xml::Document>();
    BuildDrawing(*doc, kMembers);
    DestroyUntimed(state, doc);
  }
  state.SetItemsProcessed(state.iterations() * kMembers);
}
BENCHMARK(BM_BuildDrawing)->Unit(benchmark::kMillisecond);

void BM_SaveToString(benchmark::State& state) {
  xml::Document doc;
  BuildDrawing(doc, kMembers);
  // Declared outside the loop because the rate below needs the size after the last text is gone.
  // Freeing each text falls inside the timing.
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = doc.SaveToString();
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  // Size of one saved document in millions of bytes, not a rate.
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_SaveToString)->Unit(benchmark::kMillisecond);

// The path stays the same through the loop, so the first save creates the file and later ones
// replace it.
void BM_SaveFile(benchmark::State& state) {
  xml::Document doc;
  BuildDrawing(doc, kMembers);
  const std::string path = BenchFilePath();
  for (auto _ : state)
    doc.Save(automation::FromUtf8(path));
  // The saved drawing comes from the same builder and member count, so its size is that of the
  // file. Asking for it after the loop keeps a possible first build out of the timing.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * SavedDrawing().size()));
  std::remove(path.c_str());
}
BENCHMARK(BM_SaveFile)->Unit(benchmark::kMillisecond);

void BM_LoadBuffer(benchmark::State& state) {
  // Fetched before the loop, so building the text is not measured as loading.
  const std::string& text = SavedDrawing();
  for (auto _ : state) {
    auto doc = std::make_unique<xml::Document>();
    if (!doc->LoadBuffer(text)) state.SkipWithError("load failed");
    DestroyUntimed(state, doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LoadBuffer)->Unit(benchmark::kMillisecond);

// Escaped values take the decoding path of the loader.
void BM_LoadBufferEscaped(benchmark::State& state) {
  xml::Document source;
  xml::Element root = source.CreateElement(std::string_view("drawing"));
  for (int i = 0; i < kMembers; ++i) {
    xml::Element member = source.CreateElement(std::string_view("member"));
    // On saving, the two quotes, the less-than sign and the ampersand become references, which
    // gives the loader four to decode in each value.
    member.SetAttribute("text", u"a \"quoted\" <value> & more");
    root.AppendChild(member);
  }
  source.AppendChild(root);
  const std::string text = source.SaveToString();
  for (auto _ : state) {
    auto doc = std::make_unique<xml::Document>();
    if (!doc->LoadBuffer(text)) state.SkipWithError("load failed");
    DestroyUntimed(state, doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LoadBufferEscaped)->Unit(benchmark::kMillisecond);

// The reverse of DestroyUntimed: parsing runs with the clock stopped and only the release of the
// tree is measured.
void BM_Destroy(benchmark::State& state) {
  const std::string& text = SavedDrawing();
  for (auto _ : state) {
    state.PauseTiming();
    auto doc = std::make_unique<xml::Document>();
    if (!doc->LoadBuffer(text)) state.SkipWithError("load failed");
    state.ResumeTiming();
    doc.reset();
  }
  state.SetItemsProcessed(state.iterations() * kMembers);
}
BENCHMARK(BM_Destroy)->Unit(benchmark::kMillisecond);

void BM_LoadFile(benchmark::State& state) {
  const std::string path = BenchFilePath();
  {
    // The inner scope frees the source document before the timed loop starts, leaving just its
    // file.
    xml::Document doc;
    BuildDrawing(doc, kMembers);
    doc.Save(automation::FromUtf8(path));
  }
  for (auto _ : state) {
    auto doc = std::make_unique<xml::Document>();
    if (!doc->Load(automation::FromUtf8(path))) state.SkipWithError("load failed");
    DestroyUntimed(state, doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * SavedDrawing().size()));
  std::remove(path.c_str());
}
BENCHMARK(BM_LoadFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
