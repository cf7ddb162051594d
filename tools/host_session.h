// What the command line needs of the world: a qnXML object created the way an automation host
// creates it, and drawings of the reference component to run it against.
#pragma once

#include <cstdint>
#include <string>

#include "automation/dispatch.h"
#include "automation/server.h"
#include "qnxml/qnxml.h"

namespace qnxml_cli {

// A failed call: the runtime error that a method returned.
struct CallFailed {
  std::int32_t number;
  std::string description;
};

class HostSession {
 public:
  // Creates qnXML by programmatic id when the class is registered, otherwise from the server
  // library installed beside this program. Raises automation::Error when neither works.
  explicit HostSession(const std::string& program_path);
  ~HostSession();

  // Each raises CallFailed when the method fails.
  void Save(automation::IDispatch* drawing, const std::string& file);
  std::int32_t Load(automation::IDispatch* drawing, const std::string& file);

  // Where the object came from: "registered class" or the library's path.
  const std::string& Origin() const { return origin_; }

  // The server library installed beside the program (../lib/libqnxml.so).
  static std::string ServerBeside(const std::string& program_path);

 private:
  automation::ServerLoader loader_;
  automation::ComPtr<qnxml::_qnXML> object_;
  std::string origin_;
};

}  // namespace qnxml_cli
