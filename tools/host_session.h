// What the command line needs of the world: a qnXML object created the way an automation host
// creates it, and drawings of the reference component to run it against.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "automation/dispatch.h"
#include "automation/server.h"
#include "qnxml/observers.h"
#include "qnxml/qnxml.h"

namespace qnxml_cli {

// A failed call: the runtime error that a method returned.
struct CallFailed {
  std::int32_t number;
  std::string description;
};

class ProgressLine;

class HostSession {
 public:
  using Warn = std::function<void(const std::string& line)>;

  // Creates qnXML by programmatic id when the class is registered; when the registered server
  // cannot be loaded, says so through `warn` and falls back, as when nothing is registered, to
  // the server library installed beside this program. Raises automation::Error when neither
  // works.
  HostSession(const std::string& program_path, const Warn& warn);
  ~HostSession();

  // Tells `note` of each call when it returns: which, on what file, its result and how long it
  // took ("LoadXML(f.xml) returned 0 in 0.012 s"). An empty `note` tells nothing.
  void TimeCalls(Warn note) { time_calls_ = std::move(note); }

  // Borrowed; null stops the reports. The progress line is told when each call begins and ends.
  void Observe(qnxml::LoadObserver* load, ProgressLine* progress);

  // Each raises CallFailed when the method fails. After a parse error, a load that no observer
  // watches prints the fault's place ("line L, column C") on a line of its own below the
  // message box's line.
  void Save(automation::IDispatch* drawing, const std::string& file);
  std::int32_t Load(automation::IDispatch* drawing, const std::string& file);
  // Through the server's qnDXF object, created from where qnXML came from at the first call.
  void ExportDxf(automation::IDispatch* drawing, const std::string& file,
                 const std::string& version);
  std::int32_t ImportDxf(automation::IDispatch* drawing, const std::string& file);

  // Where the object came from: "registered class QuarnelXML.qnXML" or the library's path.
  const std::string& Origin() const { return origin_; }

  // The server library installed beside the program: in the install's library folder, or in
  // the build tree's lib folder.
  static std::string ServerBeside(const std::string& program_path);

 private:
  automation::ComPtr<qnxml::IqnXMLObservers> Observers() const;
  qnxml::_qnDXF& Dxf();

  automation::ServerLoader loader_;
  automation::ComPtr<qnxml::_qnXML> object_;
  automation::ComPtr<qnxml::_qnDXF> dxf_;
  std::string origin_;
  std::string library_;  // empty when the class came by its registration
  qnxml::LoadObserver* load_ = nullptr;
  ProgressLine* progress_ = nullptr;
  Warn time_calls_;
};

}  // namespace qnxml_cli
