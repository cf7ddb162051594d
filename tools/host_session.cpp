/*
 * Creates the qnXML object, from its registration or from a library file, and runs saves, loads
 * and DXF transfers through it. Around a call the progress line begins and ends, and a failed
 * result is thrown as CallFailed only after that. Load hands DXF files to ImportDxf, which like
 * ExportDxf works through a second object, created on first use from the same source as the first.
 * The observers are borrowed, so the destructor withdraws them before it releases the objects and
 * frees the libraries.
 */
#include "host_session.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "automation/error.h"
#include "automation/error_info.h"
#include "automation/registry.h"
#include "automation/unicode.h"
#include "dxf_census.h"
#include "progress_line.h"
#include "qnxml/observers.h"
#include "signal_cleanup.h"

namespace qnxml_cli {
namespace {

namespace fs = std::filesystem;

// Prefers the error details that the failed call left behind; without them the number and
// description are derived from the result code alone.
[[noreturn]] void ThrowCallFailed(automation::HResult hr) {
  const std::optional<automation::Error> info = automation::TakeErrorInfo();
  const automation::Error error = info ? *info : automation::Error::FromHResult(hr);
  throw CallFailed{error.Number(), automation::ToUtf8(error.Description())};
}

// A missing interface is raised as kCannotCreateObject, the one number the constructor catches, so
// a registered object of the wrong kind also leads to the library beside the program.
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
fs::path ProgramFile(const std::string& program_path) {
  std::error_code ec;
  fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) return program;
  // canonical needs an existing file and fails, for example, on a bare command name that is not in
  // the current folder. absolute has no such need, so a path comes back even then.
  program = fs::canonical(fs::path(program_path), ec);
  if (!ec) return program;
  return fs::absolute(fs::path(program_path), ec);
}

// The constructor asks only whether there is a value; the path inside is not used for loading.
std::optional<std::string> RegisteredServer(const automation::Registry& registry) {
  const auto registration = registry.FindProgId(qnxml::kProgId);
  if (!registration) return std::nullopt;
  return registration->server_path;
}

}  // namespace

std::string HostSession::ServerBeside(const std::string& program_path) {
  const fs::path bin = ProgramFile(program_path).parent_path();
  // lexically_normal folds the ".." parts as text, without looking at the disk: from /opt/q/bin,
  // "../lib" gives /opt/q/lib/libqnxml.so.
  const fs::path installed = (bin / QNXML_LIBDIR_FROM_BINDIR / "libqnxml.so").lexically_normal();
  const fs::path build_tree = (bin / ".." / "lib" / "libqnxml.so").lexically_normal();
  std::error_code ec;
  // The build tree's library is chosen only when it exists and the installed one does not. When
  // both are missing the installed path is returned, so the result may name a file that is not
  // there.
  if (!fs::exists(installed, ec) && fs::exists(build_tree, ec)) return build_tree.string();
  return installed.string();
}

HostSession::HostSession(const std::string& program_path, const Warn& warn) {
  const automation::Registry registry = automation::Registry::Open();
  if (const auto registered = RegisteredServer(registry)) {
    try {
      object_ = AsQnXml(loader_.CreateObject(qnxml::kProgId, registry));
      origin_ = "registered class " + std::string(qnxml::kProgId);
      // Returning here leaves library_ empty, which tells Dxf() to create its object by
      // programmatic id too.
      return;
    } catch (const automation::Error& error) {
      // Other errors are passed on: only a server that cannot be created is replaced by the
      // library.
      if (error.Number() != automation::errnum::kCannotCreateObject) throw;
      warn("qnxml: warning: the registered server cannot be loaded (" +
           automation::ToUtf8(error.Description()) + "); using " + ServerBeside(program_path));
    }
  }
  const std::string library = ServerBeside(program_path);
  object_ = AsQnXml(loader_.CreateObjectFromLibrary(library, qnxml::CLSID_qnXML));
  origin_ = library;
  // Set last, once the object exists, so that qnDXF comes from the same file as qnXML.
  library_ = library;
}

// Creates the qnDXF object at the first call and returns the kept one afterwards.
qnxml::_qnDXF& HostSession::Dxf() {
  if (dxf_) return *dxf_;
  const automation::ComPtr<automation::IDispatch> object =
      library_.empty() ? loader_.CreateObject(qnxml::kDxfProgId, automation::Registry::Open())
                       : loader_.CreateObjectFromLibrary(library_, qnxml::CLSID_qnDXF);
  if (automation::Failed(object->QueryInterface(qnxml::IID__qnDXF, dxf_.PutVoid()))) {
    automation::Raise(automation::Error(automation::errnum::kCannotCreateObject, {},
                                        u"The object does not offer the _qnDXF interface"));
  }
  automation::ComPtr<qnxml::IqnXMLObservers> observers;
  if (automation::Succeeded(
          dxf_->QueryInterface(qnxml::IID_IqnXMLObservers, observers.PutVoid()))) {
    // The progress observer is handed over once, at creation, and Observe reaches only the qnXML
    // object; Observe therefore has to come before the first DXF call for its progress to be
    // reported.
    observers->SetProgressObserver(progress_);
  }
  return *dxf_;
}

void HostSession::ExportDxf(automation::IDispatch* drawing, const std::string& file,
                            const std::string& version) {
  // Fetched before Begin: if the object cannot be created, the exception leaves no progress line
  // open.
  qnxml::_qnDXF& dxf = Dxf();
  if (progress_) progress_->Begin();
  CleanUpSavesInto(file);
  std::int32_t result = 0;
  const automation::HResult hr =
      dxf.ExportDXF(automation::Variant::Object(drawing), automation::FromUtf8(file),
                    automation::FromUtf8(version), &result);
  if (progress_) progress_->End();
  if (automation::Failed(hr)) ThrowCallFailed(hr);
}

std::int32_t HostSession::ImportDxf(automation::IDispatch* drawing, const std::string& file) {
  qnxml::_qnDXF& dxf = Dxf();
  automation::ComPtr<qnxml::IqnXMLObservers> observers;
  // The load observer is attached for this one import, since Dxf() sets only the progress
  // observer. Without the interface, observers stays null and the import runs unwatched.
  if (automation::Succeeded(dxf.QueryInterface(qnxml::IID_IqnXMLObservers, observers.PutVoid())))
    observers->SetLoadObserver(load_);
  if (progress_) progress_->Begin();
  std::int32_t result = 0;
  const automation::HResult hr =
      dxf.ImportDXF(automation::Variant::Object(drawing), automation::FromUtf8(file), &result);
  if (progress_) progress_->End();
  // Detached before the result is checked, so a failed import does not leave it attached either.
  if (observers) observers->SetLoadObserver(nullptr);
  if (automation::Failed(hr)) ThrowCallFailed(hr);
  return result;
}

HostSession::~HostSession() {
  // Covers the qnXML object only; the qnDXF object, if one was created, has its progress observer
  // withdrawn separately below.
  Observe(nullptr, nullptr);
  if (dxf_) {
    automation::ComPtr<qnxml::IqnXMLObservers> observers;
    if (automation::Succeeded(
            dxf_->QueryInterface(qnxml::IID_IqnXMLObservers, observers.PutVoid())))
      observers->SetProgressObserver(nullptr);
  }
  // Both objects go before the libraries are freed, because releasing an object runs code inside
  // its library.
  dxf_.Reset();
  object_.Reset();
  loader_.FreeUnusedLibraries();
}

// Null when the server lacks the interface; callers test for that and go on without reports.
automation::ComPtr<qnxml::IqnXMLObservers> HostSession::Observers() const {
  automation::ComPtr<qnxml::IqnXMLObservers> observers;
  if (automation::Failed(
          object_->QueryInterface(qnxml::IID_IqnXMLObservers, observers.PutVoid()))) {
    observers.Reset();
  }
  return observers;
}

void HostSession::Observe(qnxml::LoadObserver* load, ProgressLine* progress) {
  // Kept even when the server takes no observers: the calls still begin and end the progress line
  // themselves, and Load reads load_ to decide who reports a parse error.
  load_ = load;
  progress_ = progress;
  // A server without observers still saves and loads; it just reports nothing.
  if (const auto observers = Observers()) {
    observers->SetLoadObserver(load);
    observers->SetProgressObserver(progress);
  }
}

namespace {

// "SaveXML(f.xml) returned 0 in 0.012 s"; a failed call by its failure code.
std::string CallTime(const char* method, const std::string& file, automation::HResult hr,
                     std::int32_t result, std::chrono::steady_clock::duration took) {
  char text[64];
  if (automation::Failed(hr)) {
    // The cast prints a negative code as eight hex digits, such as 0x80004005. The result is left
    // out here because a failed call gives none worth showing.
    std::snprintf(text, sizeof text, "failed (0x%08X)", static_cast<unsigned>(hr));
  } else {
    std::snprintf(text, sizeof text, "returned %d", static_cast<int>(result));
  }
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, " in %.3f s", std::chrono::duration<double>(took).count());
  return std::string(method) + "(" + file + ") " + text + seconds;
}

}  // namespace

void HostSession::Save(automation::IDispatch* drawing, const std::string& file) {
  if (progress_) progress_->Begin();
  CleanUpSavesInto(file);
  WarnOfInterruptedSave(file);
  std::int32_t result = 0;
  // The clock starts after the preparations and stops before the progress line ends, so the time
  // covers the method alone.
  const auto start = std::chrono::steady_clock::now();
  const automation::HResult hr =
      object_->SaveXML(automation::Variant::Object(drawing), automation::FromUtf8(file), &result);
  const auto took = std::chrono::steady_clock::now() - start;
  if (progress_) progress_->End();
  // Noted before a failure is thrown, so failed calls are timed as well.
  if (time_calls_) time_calls_(CallTime("SaveXML", file, hr, result, took));
  if (automation::Failed(hr)) ThrowCallFailed(hr);
}

namespace {

// Passes every finding on to the session's observer and keeps the place of a parse error, which
// the message box does not show.
class ParseErrorPosition final : public qnxml::LoadObserver {
 public:
  explicit ParseErrorPosition(qnxml::LoadObserver* next) : next_(next) {}

  void OnFinding(const qnxml::LoadFinding& finding) override {
    // Copied, because Print runs after the call has returned; a later parse error would replace an
    // earlier one.
    if (finding.kind == qnxml::LoadFinding::Kind::kParseError) finding_ = finding;
    if (next_) next_->OnFinding(finding);
  }
  // "line L, column C" on a line of its own, after the box's "QuarnelXML: <reason>" line.
  void Print() const {
    if (finding_ && finding_->line != 0) {
      std::fprintf(stderr, "line %u, column %u\n", static_cast<unsigned>(finding_->line),
                   static_cast<unsigned>(finding_->column));
    }
  }

 private:
  qnxml::LoadObserver* next_;
  std::optional<qnxml::LoadFinding> finding_;
};

}  // namespace

std::int32_t HostSession::Load(automation::IDispatch* drawing, const std::string& file) {
  // A DXF file leaves here, so it gets neither the timing note nor the printed place of a parse
  // error.
  if (IsDxfFile(file)) return ImportDxf(drawing, file);
  WarnOfInterruptedSave(file);
  if (progress_) progress_->Begin();
  std::int32_t result = 0;
  // Forwards to load_, which may be null, so putting it in between hides no finding from the
  // session's observer.
  ParseErrorPosition position(load_);
  const auto observers = Observers();
  if (observers) observers->SetLoadObserver(&position);
  const auto start = std::chrono::steady_clock::now();
  const automation::HResult hr =
      object_->LoadXML(automation::Variant::Object(drawing), automation::FromUtf8(file), &result);
  const auto took = std::chrono::steady_clock::now() - start;
  // position lives on this stack frame, so the server must be given load_ back before any return
  // or throw.
  if (observers) observers->SetLoadObserver(load_);
  if (progress_) progress_->End();
  if (time_calls_) time_calls_(CallTime("LoadXML", file, hr, result, took));
  // Throws before the place is printed: "line L, column C" appears only when the method itself did
  // not fail.
  if (automation::Failed(hr)) ThrowCallFailed(hr);
  // A caller that watches the findings reports the place itself.
  if (!load_) position.Print();
  return result;
}

}  // namespace qnxml_cli
