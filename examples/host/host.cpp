// An automation host of qnXML: builds a small drawing through late binding, saves it through
// the _qnXML interface (early binding) and loads it back into a fresh drawing by calling
// LoadXML by name on an object created by programmatic id (late binding).
//
// Usage: host DIR [SERVER]   (SERVER: the server library; default: the one it was built for)
#include <cstdio>
#include <optional>
#include <string>

#include <qnxml/automation/call.h>
#include <qnxml/automation/conversions.h>
#include <qnxml/automation/error.h>
#include <qnxml/automation/error_info.h>
#include <qnxml/automation/registry.h>
#include <qnxml/automation/safearray.h>
#include <qnxml/automation/server.h>
#include <qnxml/automation/unicode.h>
#include <qnxml/drawing/drawing.h>
#include <qnxml/observers.h>
#include <qnxml/qnxml.h>

namespace {

// [build-drawing]
using automation::Variant;

// A drawing with one layer "Walls" and one line on it, made as any automation client makes it.
automation::ComPtr<automation::IDispatch> BuildDrawing() {
  automation::ComPtr<automation::IDispatch> drawing = drawing::CreateDrawing();
  const Variant document = automation::GetProperty(drawing.Get(), u"ActiveDocument");
  const Variant layers = automation::GetProperty(automation::ObjectOf(document), u"Layers");
  const Variant walls =
      automation::CallMethod(automation::ObjectOf(layers), u"Add", {Variant::String(u"Walls")});

  const Variant line =
      automation::CallMethod(drawing.Get(), u"CreateInstance", {Variant::Long(3)});  // 3: a line
  automation::IDispatch* line_object = automation::ObjectOf(line);
  automation::PutProperty(line_object, u"StartPoint", automation::MakeVariantDoubleList({0, 0, 0}));
  automation::PutProperty(line_object, u"EndPoint", automation::MakeVariantDoubleList({10, 5, 0}));
  automation::PutPropertyRef(line_object, u"Layer", walls);

  const Variant entities = automation::GetProperty(automation::ObjectOf(document), u"entities");
  automation::CallMethod(automation::ObjectOf(entities), u"AddItem", {line});
  return drawing;
}
// [build-drawing]

// [save-early-bound]
// Saves through the interface. A failed call returns a failure status; the error itself
// (number, source, description) waits in the thread's error information.
void SaveEarlyBound(automation::ServerLoader& loader, const std::string& server,
                    automation::IDispatch* drawing, const std::u16string& file) {
  automation::ComPtr<automation::IDispatch> object =
      loader.CreateObjectFromLibrary(server, qnxml::CLSID_qnXML);
  automation::ComPtr<qnxml::_qnXML> xml;
  if (automation::Failed(object->QueryInterface(qnxml::IID__qnXML, xml.PutVoid()))) {
    automation::Raise(automation::Error(automation::errnum::kTypeMismatch));
  }
  std::int32_t result = 0;
  const automation::HResult hr = xml->SaveXML(Variant::Object(drawing), file, &result);
  if (automation::Failed(hr)) {
    std::optional<automation::Error> error = automation::TakeErrorInfo();
    automation::Raise(error ? *error : automation::Error::FromHResult(hr));
  }
}
// [save-early-bound]

// [observe-load]
// Hears what a load skips or cannot restore. The observers are a C++ interface of the object
// beside _qnXML, reached by QueryInterface; they are not part of the type library.
class PrintFindings final : public qnxml::LoadObserver {
 public:
  void OnFinding(const qnxml::LoadFinding& finding) override {
    std::printf("line %u, column %u: <%s> %s\n", finding.line, finding.column, finding.tag.c_str(),
                automation::ToUtf8(finding.description).c_str());
  }
};
// [observe-load]

// [load-late-bound]
// Loads by name, on an object created by programmatic id (`qnxml register` registers it).
// LoadXML returns 0, or the number of what went wrong after showing its message box.
std::int32_t LoadLateBound(automation::ServerLoader& loader, automation::IDispatch* drawing,
                           const std::u16string& file) {
  automation::ComPtr<automation::IDispatch> object =
      loader.CreateObject(qnxml::kProgId, automation::Registry::Open());
  PrintFindings findings;
  automation::ComPtr<qnxml::IqnXMLObservers> observers;
  if (automation::Succeeded(
          object->QueryInterface(qnxml::IID_IqnXMLObservers, observers.PutVoid()))) {
    observers->SetLoadObserver(&findings);
  }
  Variant args[] = {Variant::Object(drawing), Variant::String(file)};
  const Variant result =
      automation::CallByName(object.Get(), u"LoadXML", automation::DISPATCH_METHOD, args);
  if (observers) observers->SetLoadObserver(nullptr);
  return automation::LongFromVariant(result);
}
// [load-late-bound]

int Run(const std::string& folder, const std::string& server) {
  automation::ServerLoader loader;
  const std::u16string file = automation::FromUtf8(folder + "/walls.xml");
  automation::ComPtr<automation::IDispatch> original = BuildDrawing();
  SaveEarlyBound(loader, server, original.Get(), file);
  std::printf("saved %s\n", automation::ToUtf8(file).c_str());

  automation::ComPtr<automation::IDispatch> loaded = drawing::CreateDrawing();
  const std::int32_t result = LoadLateBound(loader, loaded.Get(), file);
  std::printf("loaded by programmatic id %s: result %d\n", qnxml::kProgId, result);
  if (result != 0) return 1;
  const bool same = drawing::DumpDrawing(original.Get()) == drawing::DumpDrawing(loaded.Get());
  std::printf("the loaded drawing %s the saved one\n", same ? "equals" : "DIFFERS FROM");
  return same ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: host DIR [SERVER]\n");
    return 2;
  }
  try {
    return Run(argv[1], argc == 3 ? argv[2] : QNXML_SERVER_LIBRARY);
  } catch (const automation::Error& error) {
    std::fprintf(stderr, "host: error %s\n", error.what());
    return 1;
  }
}
