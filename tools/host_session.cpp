#include "host_session.h"

#include <filesystem>

#include "automation/error.h"
#include "automation/error_info.h"
#include "automation/registry.h"
#include "automation/unicode.h"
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

std::int32_t HostSession::Load(automation::IDispatch* drawing, const std::string& file) {
  std::int32_t result = 0;
  const automation::HResult hr =
      object_->LoadXML(automation::Variant::Object(drawing), automation::FromUtf8(file), &result);
  if (automation::Failed(hr)) ThrowCallFailed(hr);
  return result;
}

}  // namespace qnxml_cli
