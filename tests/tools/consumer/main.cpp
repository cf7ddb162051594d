// A host of the installed server: saves the sample drawing, loads it into a fresh drawing and
// checks that the drawing came back and that saving is stable. Usage: consumer DIR [SERVER]
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "automation/call.h"
#include "automation/error.h"
#include "automation/error_info.h"
#include "automation/server.h"
#include "automation/unicode.h"
#include "drawing/drawing.h"
#include "qnxml/qnxml.h"

namespace {

// Thrown by Check and CheckCall to leave the round trip at the first thing that is wrong; main
// prints `what` and returns 1.
struct Failure {
  std::string what;
};

void Check(bool ok, const std::string& what) {
  if (!ok) throw Failure{what};
}

// A call can fail in two ways: by its HRESULT, with the reason in the error info if there is one,
// or by succeeding with a nonzero `result`.
void CheckCall(automation::HResult hr, std::int32_t result, const std::string& what) {
  if (automation::Failed(hr)) {
    const auto error = automation::TakeErrorInfo();
    throw Failure{
        what + " failed: " +
        (error ? automation::ToUtf8(error->Description()) : std::string("no error info"))};
  }
  Check(result == 0, what + " gave result " + std::to_string(result));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The indentation in spaces. The line needs a character other than a space, because CarriedPart
// uses the answer as an offset into it.
int Depth(const std::string& line) {
  return static_cast<int>(line.find_first_not_of(' '));
}

// The dump without what the file format does not carry: lights, image definitions and the
// document's UserData.
std::string CarriedPart(const std::string& dump) {
  // Takes the space before the field as well, and a value that is either quoted or a run without
  // spaces. It is applied to each kept line, whatever object the line describes.
  static const std::regex user_data(R"( UserData=("[^"]*"|\S+))");
  std::istringstream lines(dump);
  std::string kept;
  // The depth of the heading whose content is being dropped, or -1. With "Lights: " at depth 2,
  // lines at depth 4 are dropped, and the next line at depth 2 ends the skip.
  int skip_below = -1;
  for (std::string line; std::getline(lines, line);) {
    const int depth = Depth(line);
    if (skip_below >= 0 && depth > skip_below) continue;
    // The line that ends one skip is still examined below, so "Images: " right after the lights
    // starts a skip of its own.
    skip_below = -1;
    const std::string text = line.substr(static_cast<std::size_t>(depth));
    if (text.starts_with("Lights: ") || text.starts_with("Images: ")) {
      skip_below = depth;
      continue;
    }
    kept += std::regex_replace(line, user_data, "") + "\n";
  }
  return kept;
}

automation::ComPtr<qnxml::_qnXML> CreateQnXml(automation::ServerLoader& loader,
                                              const std::string& server) {
  auto object = loader.CreateObjectFromLibrary(server, qnxml::CLSID_qnXML);
  automation::ComPtr<qnxml::_qnXML> xml;
  Check(automation::Succeeded(object->QueryInterface(qnxml::IID__qnXML, xml.PutVoid())),
        "the object offers no _qnXML");
  return xml;
}

void Save(qnxml::_qnXML& xml, automation::IDispatch* drawing, const std::string& file) {
  // Starts at -1 so that a call which succeeds without storing a result still fails CheckCall.
  std::int32_t result = -1;
  const automation::HResult hr =
      xml.SaveXML(automation::Variant::Object(drawing), automation::FromUtf8(file), &result);
  CheckCall(hr, result, "SaveXML " + file);
}

automation::ComPtr<automation::IDispatch> Load(qnxml::_qnXML& xml, const std::string& file) {
  auto drawing = drawing::CreateDrawing();
  std::int32_t result = -1;
  const automation::HResult hr =
      xml.LoadXML(automation::Variant::Object(drawing.Get()), automation::FromUtf8(file), &result);
  CheckCall(hr, result, "LoadXML " + file);
  return drawing;
}

void RunRoundTrip(const std::string& folder, const std::string& server) {
  automation::ServerLoader loader;
  {
    auto xml = CreateQnXml(loader, server);
    auto sample = drawing::CreateDrawing();
    drawing::BuildSampleDrawing(sample.Get());
    Save(*xml, sample.Get(), folder + "/first.xml");
    auto loaded = Load(*xml, folder + "/first.xml");
    const std::string expected = CarriedPart(drawing::DumpDrawing(sample.Get()));
    // Guards the comparison that follows: if CarriedPart dropped too much, the sample would look
    // like an empty drawing and a load that restored nothing would pass.
    Check(expected != CarriedPart(drawing::DumpDrawing(drawing::CreateDrawing().Get())),
          "the comparison cannot tell the sample from an empty drawing");
    Check(expected == CarriedPart(drawing::DumpDrawing(loaded.Get())),
          "the loaded drawing differs from the saved one");

    Save(*xml, loaded.Get(), folder + "/second.xml");
    // The last save goes by name, the way a late-bound host calls.
    auto reloaded = Load(*xml, folder + "/second.xml");
    automation::Variant args[] = {
        automation::Variant::Object(reloaded.Get()),
        automation::Variant::String(automation::FromUtf8(folder + "/third.xml"))};
    automation::CallByName(xml.Get(), u"SaveXML", automation::DISPATCH_METHOD, args);
    // Stability is judged from the second save on: second.xml comes from the drawing loaded once,
    // third.xml from the one loaded twice.
    Check(ReadFile(folder + "/second.xml") == ReadFile(folder + "/third.xml"),
          "the second and third saves differ");
  }
  // The block above has released the server's objects by now; one still alive would keep the
  // library in use and the count above 0.
  loader.FreeUnusedLibraries();
  Check(loader.LoadedCount() == 0, "the server library stays loaded after its last object");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: consumer DIR [SERVER]\n");
    return 2;
  }
  // Without SERVER, the library path fixed at build time is used.
  const std::string server = argc == 3 ? argv[2] : QNXML_SERVER_LIBRARY;
  try {
    RunRoundTrip(argv[1], server);
  } catch (const Failure& failure) {
    std::fprintf(stderr, "consumer: %s\n", failure.what.c_str());
    return 1;
  } catch (const automation::Error& error) {
    std::fprintf(stderr, "consumer: error %s\n", error.what());
    return 1;
  }
  std::printf("consumer: round trip through %s passed\n", server.c_str());
  return 0;
}
