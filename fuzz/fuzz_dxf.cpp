// The DXF tag reader and importer on arbitrary bytes, and the exporter on generated drawings.
// The first byte chooses. Even: the rest is read as a DXF file (ASCII or binary); reading it
// never crashes, and what it gives loads into a drawing without crashing. Odd: the next bytes
// seed a generated drawing of up to 63 entities that is exported in one of the three versions;
// the file must read back, and in R2018 give the drawing's own dump.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "automation/message_box.h"
#include "automation/unicode.h"
#include "automation/variant.h"
#include "drawing/drawing.h"
#include "qnxml/dxf/dxf_exporter.h"
#include "qnxml/dxf/dxf_importer.h"
#include "qnxml/load/load_driver.h"

namespace {

namespace fs = std::filesystem;
using automation::Variant;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz_dxf: %s\n", what.c_str());
  std::abort();
}

fs::path ScratchFile() {
  std::error_code error;
  const fs::path folder = fs::is_directory("/dev/shm", error) && ::access("/dev/shm", W_OK) == 0
                              ? fs::path("/dev/shm")
                              : fs::temp_directory_path();
  return folder / ("qnxml-fuzz-dxf-" + std::to_string(::getpid()) + ".dxf");
}

std::string Comparable(const std::string& dump) {
  return std::regex_replace(dump, std::regex(" UserData=[^ \\n]*"), " UserData=?");
}

void ReadArbitrary(std::string_view bytes) {
  qnxml::dxf::ImportedDocument imported = qnxml::dxf::DrawingDocumentFromDxf(bytes);
  if (!imported.document) {
    if (imported.error.empty()) Fail("a file that could not be read gave no reason");
    return;
  }
  auto drawing = drawing::CreateDrawing();
  qnxml::LoadDocument(Variant::Object(drawing.Get()), imported.document);
}

void ExportAndReadBack(const std::uint8_t* data, std::size_t size) {
  std::uint32_t seed = 0;
  for (std::size_t i = 0; i < 4 && i < size; ++i)
    seed = seed << 8 | data[i];
  const int entities = size > 4 ? data[4] % 64 : 1;
  static const char16_t* const kVersions[] = {u"R12", u"R2000", u"R2018"};
  const std::u16string version = kVersions[size > 5 ? data[5] % 3 : 2];
  auto original = drawing::CreateDrawing();
  drawing::GenerateDrawing(original.Get(), entities, seed);
  static const fs::path file = ScratchFile();
  if (qnxml::ExportDXF(Variant::Object(original.Get()), automation::FromUtf8(file.string()),
                       version) != 0) {
    Fail("ExportDXF did not return 0");
  }
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  qnxml::dxf::ImportedDocument imported = qnxml::dxf::DrawingDocumentFromDxf(bytes);
  if (!imported.document)
    Fail("an exported file did not read: " + automation::ToUtf8(imported.error));
  if (!imported.not_restored.empty()) Fail("an exported file held a type the table does not map");
  if (version != u"R2018") return;
  auto loaded = drawing::CreateDrawing();
  if (qnxml::LoadDocument(Variant::Object(loaded.Get()), imported.document) != 0) {
    Fail("an exported R2018 file did not load");
  }
  if (Comparable(drawing::DumpDrawing(loaded.Get())) !=
      Comparable(drawing::DumpDrawing(original.Get()))) {
    Fail("the R2018 round trip changed the drawing");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    automation::SetMessageBoxHandler([](std::u16string_view, std::u16string_view) {});
    return true;
  }();
  (void)quiet;
  if (size == 0) return 0;
  if (data[0] % 2 == 0) {
    ReadArbitrary(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  } else {
    ExportAndReadBack(data + 1, size - 1);
  }
  return 0;
}
