// Optional C++ interface of the qnXML object for hosts that want to watch a call: what a load
// skipped or could not restore, and how far long work has got. It is not part of the type
// library and cannot be reached late-bound; obtain it with QueryInterface(IID_IqnXMLObservers).
// More in docs/api.md (installed as share/doc/qnxml/api.md).
#pragma once

#include <cstdint>
#include <string>

#include "automation/dispatch.h"

namespace qnxml {

// One thing a load skipped or could not restore. The load goes on after each.
struct LoadFinding {
  enum class Kind {
    kValueRefused,         // a member whose value the component refused; the member is as it was
    kUnknownMember,        // a member element that names no member of its object
    kUnresolvedReference,  // a reference to a table object that the file never defines
    kUnknownElement,       // an element of no known kind
    kEntityFailed,         // an entity that could not be loaded; the rest of its "Entities" was not
    kParseError,           // the file is not well-formed; number is the parse code, nothing loaded
    kNotCarried,  // a value the format does not carry back by design (a Variant member holding a
                  // single value); the member is as it was. Not a fault of the file.
    // Of a file in another format (DXF); `tag` is the file's type of object:
    kNotRestored,   // an object the drawing cannot hold, left out
    kApproximated,  // an object that comes in as the nearest the drawing holds
    kDamaged,       // a part of the file that cannot be read; what came before it is loaded
  };
  Kind kind = Kind::kValueRefused;
  std::string tag;           // the element concerned, UTF-8
  std::uint32_t line = 0;    // 1-based; 0 when not known
  std::uint32_t column = 0;  // 1-based, in characters; 0 when not known
  std::u16string member;     // the member concerned, if any
  std::u16string value;      // the value text concerned, if any
  std::int32_t number = 0;   // the automation error number, 0 where there is none
  std::u16string description;
};

class LoadObserver {
 public:
  virtual void OnFinding(const LoadFinding& finding) = 0;

 protected:
  ~LoadObserver() = default;
};

struct Progress {
  enum class Phase { kSave, kLoad };
  Phase phase = Phase::kSave;
  std::uint64_t done = 0;   // objects of the document's "Entities" done so far
  std::uint64_t total = 0;  // objects of the document's "Entities" in all
  std::uint64_t bytes = 0;  // bytes written (save) or read (load) so far
};

class ProgressObserver {
 public:
  // Called from the thread of the call, now and then while it runs and once at its end.
  virtual void OnProgress(const Progress& progress) = 0;

 protected:
  ~ProgressObserver() = default;
};

inline constexpr automation::Guid IID_IqnXMLObservers{
    0x5B0D7C41, 0x2E9A, 0x4F63, {0x9D, 0x1E, 0x47, 0xA8, 0x3C, 0x05, 0xB2, 0x6F}};

// The observers are borrowed, not owned: each must outlive the calls it watches, or be
// replaced by null before it goes.
class IqnXMLObservers : public automation::IUnknown {
 public:
  virtual void SetLoadObserver(LoadObserver* observer) = 0;
  virtual void SetProgressObserver(ProgressObserver* observer) = 0;

 protected:
  ~IqnXMLObservers() = default;
};

}  // namespace qnxml
