#include "host_session.h"

#include <cstdio>
#include <filesystem>
#include <optional>

#include "automation/error.h"
#include "automation/error_info.h"
#include "automation/registry.h"
#include "automation/unicode.h"
#include "qnxml/observers.h"
#include "signal_cleanup.h"

namespace qnxml_cli {
namespace {

[[noreturn]] void ThrowCallFailed(automation::HResult hr) {
  const std::optional<automation::Error> info = automation::TakeErrorInfo();
  const automation::Error error = info ? *info : automation::Error::FromHResult(hr);
  throw CallFailed{error.Number(), automation::ToUtf8(error.Description())};
}

automation::ComPtr<qnxml::_qnXML> AsQnXml(const automation::ComPtr<automation::IDispatch>& object) {
  automation::ComPtr<qnxml::_qnXML> typed;
  if (automation::Failed(object->QueryInterface(qnxml::IID__qnXML, typed.PutVoid()))) {
    automation::Raise(automation::Error(automation::errnum::kCannotCreateObject, {},
                                        u"The object does not offer the _qnXML interface"));
  }
  return typed;
}

// The running program's file with symbolic links resolved. argv[0] names it only when the
// program was started by path: a command found on PATH gets its bare name, so the kernel's
// link comes first.
std::filesystem::path ProgramFile(const std::string& program_path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) return program;
  program = fs::canonical(fs::path(program_path), ec);
  if (!ec) return program;
  return fs::absolute(fs::path(program_path), ec);
}

}  // namespace

std::string HostSession::ServerBeside(const std::string& program_path) {
  return (ProgramFile(program_path).parent_path().parent_path() / "lib" / "libqnxml.so").string();
}

HostSession::HostSession(const std::string& program_path) {
  const automation::Registry registry = automation::Registry::Open();
  if (registry.FindProgId(qnxml::kProgId)) {
    object_ = AsQnXml(loader_.CreateObject(qnxml::kProgId, registry));
    origin_ = "registered class " + std::string(qnxml::kProgId);
  } else {
    const std::string library = ServerBeside(program_path);
    object_ = AsQnXml(loader_.CreateObjectFromLibrary(library, qnxml::CLSID_qnXML));
    origin_ = library;
  }
}

HostSession::~HostSession() {
  object_.Reset();
  loader_.FreeUnusedLibraries();
}

void HostSession::Save(automation::IDispatch* drawing, const std::string& file) {
  CleanUpSavesInto(file);
  std::int32_t result = 0;
  const automation::HResult hr =
      object_->SaveXML(automation::Variant::Object(drawing), automation::FromUtf8(file), &result);
  if (automation::Failed(hr)) ThrowCallFailed(hr);
}

namespace {

// Keeps the position of a parse error, which the message box does not show.
class ParseErrorPosition final : public qnxml::LoadObserver {
 public:
  void OnFinding(const qnxml::LoadFinding& finding) override {
    if (finding.kind == qnxml::LoadFinding::Kind::kParseError) finding_ = finding;
  }
  // "line L, column C" on a line of its own, after the box's "QuarnelXML: <reason>" line.
  void Print() const {
    if (finding_ && finding_->line != 0) {
      std::fprintf(stderr, "line %u, column %u\n", static_cast<unsigned>(finding_->line),
                   static_cast<unsigned>(finding_->column));
    }
  }

 private:
  std::optional<qnxml::LoadFinding> finding_;
};

}  // namespace

std::int32_t HostSession::Load(automation::IDispatch* drawing, const std::string& file) {
  std::int32_t result = 0;
  ParseErrorPosition position;
  automation::ComPtr<qnxml::IqnXMLObservers> observers;
  if (automation::Failed(
          object_->QueryInterface(qnxml::IID_IqnXMLObservers, observers.PutVoid()))) {
    observers.Reset();
  }
  if (observers) observers->SetLoadObserver(&position);
  const automation::HResult hr =
      object_->LoadXML(automation::Variant::Object(drawing), automation::FromUtf8(file), &result);
  if (observers) observers->SetLoadObserver(nullptr);
  if (automation::Failed(hr)) ThrowCallFailed(hr);
  position.Print();
  return result;
}

}  // namespace qnxml_cli
