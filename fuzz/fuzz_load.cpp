// LoadXML on arbitrary bytes against the reference drawing. Whatever the file holds, the load
// returns a result without crashing, every component object it made goes when the drawing goes,
// and the drawing it leaves saves again: into a file that loads without error and whose drawing
// saves as the same file. A load that walks the file in pieces of a byte's worth gives the same
// result, message and drawing as a load of the whole tree.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "automation/error.h"
#include "automation/message_box.h"
#include "automation/unicode.h"
#include "automation/variant.h"
#include "drawing/drawing.h"
#include "drawing/dump.h"
#include "qnxml/load/load_driver.h"
#include "qnxml/save/save_driver.h"
#include "xml/document.h"

namespace {

namespace fs = std::filesystem;

// The input and output files of this process, in memory-backed storage when there is some;
// removed when the process ends normally.
class ScratchFiles {
 public:
  ScratchFiles() {
    const fs::path folder = ScratchFolder();
    const std::string stem = "qnxml-fuzz-load-" + std::to_string(::getpid());
    input_ = folder / (stem + ".xml");
    saved_ = folder / (stem + "-saved.xml");
    saved_again_ = folder / (stem + "-saved-again.xml");
  }
  ~ScratchFiles() {
    std::error_code ignored;
    for (const fs::path& file : {input_, saved_, saved_again_})
      fs::remove(file, ignored);
  }
  ScratchFiles(const ScratchFiles&) = delete;
  ScratchFiles& operator=(const ScratchFiles&) = delete;

  const fs::path& Input() const { return input_; }
  const fs::path& Saved() const { return saved_; }
  const fs::path& SavedAgain() const { return saved_again_; }

 private:
  static fs::path ScratchFolder() {
    std::error_code error;
    if (fs::is_directory("/dev/shm", error) && ::access("/dev/shm", W_OK) == 0) return "/dev/shm";
    return fs::temp_directory_path();
  }

  fs::path input_;
  fs::path saved_;
  fs::path saved_again_;
};

const ScratchFiles& Files() {
  static const ScratchFiles files;
  return files;
}

void WriteInput(const std::uint8_t* data, std::size_t size) {
  std::ofstream out(Files().Input(), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", Files().Input().c_str());
    std::abort();
  }
}

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "fuzz_load: %s: %s\n", what, detail.c_str());
  std::abort();
}

std::u16string PathText(const fs::path& path) {
  return automation::FromUtf8(path.string());
}

// Message boxes shown during the current load, and the text of the last one.
int g_message_boxes = 0;
std::u16string g_last_message;

// Loads `file` into a fresh drawing and saves the drawing to `saved`. Returns the load's result;
// aborts when the load reports it other than by exactly one message box for a failure, or when
// the save fails.
std::int32_t LoadAndSave(const fs::path& file, const fs::path& saved) {
  const automation::ComPtr<automation::IDispatch> drawing = drawing::CreateDrawing();
  const automation::Variant draw = automation::Variant::Object(drawing.Get());
  std::unique_ptr<xml::Document> held;
  g_message_boxes = 0;
  const std::int32_t result = qnxml::LoadXML(draw, PathText(file), held);
  if (g_message_boxes != (result == 0 ? 0 : 1)) {
    Fail("message boxes do not match the result",
         "result " + std::to_string(result) + ", " + std::to_string(g_message_boxes) + " boxes");
  }
  held.reset();
  try {
    qnxml::SaveXML(draw, PathText(saved), held);
  } catch (const automation::Error& error) {
    Fail("the loaded drawing does not save", error.what());
  }
  return result;
}

std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What a load of `file` in pieces of `piece_bytes` shows: its result, message and drawing.
std::string LoadInPieces(const fs::path& file, std::size_t piece_bytes) {
  const automation::ComPtr<automation::IDispatch> drawing = drawing::CreateDrawing();
  std::unique_ptr<xml::Document> held;
  g_last_message.clear();
  const std::int32_t result = qnxml::LoadXML(automation::Variant::Object(drawing.Get()),
                                             PathText(file), held, {}, {piece_bytes});
  return std::to_string(result) + "\n" + automation::ToUtf8(g_last_message) + "\n" +
         drawing::DumpDrawing(drawing.Get());
}

void CheckPiecesLoadTheSame() {
  const std::string whole = LoadInPieces(Files().Input(), 0);
  const std::string pieces = LoadInPieces(Files().Input(), 1);
  if (pieces != whole) Fail("a load in pieces differs from a whole load", whole + "\n" + pieces);
}

// A file the library saved loads without error and saves as the same file.
void CheckSavedFileRoundTrips() {
  const std::int32_t result = LoadAndSave(Files().Saved(), Files().SavedAgain());
  if (result != 0) Fail("the saved file does not load", "result " + std::to_string(result));
  if (Contents(Files().SavedAgain()) != Contents(Files().Saved())) {
    Fail("the saved file saves as another file", Contents(Files().Saved()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A failed load shows a message box; the fuzzer only counts them.
  automation::SetMessageBoxHandler([](std::u16string_view, std::u16string_view text) {
    ++g_message_boxes;
    g_last_message = text;
  });
  Files();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  WriteInput(data, size);
  const std::size_t live_before = drawing::LiveObjectCount();
  LoadAndSave(Files().Input(), Files().Saved());
  CheckSavedFileRoundTrips();
  CheckPiecesLoadTheSame();
  const std::size_t live_after = drawing::LiveObjectCount();
  if (live_after != live_before) {
    Fail("component objects outlive their drawing",
         std::to_string(live_before) + " before, " + std::to_string(live_after) + " after");
  }
  return 0;
}
