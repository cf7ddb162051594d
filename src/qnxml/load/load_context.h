// What one load keeps from object to object.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "automation/error.h"
#include "automation/typeinfo.h"
#include "automation/variant.h"
#include "qnxml/host/late_binding.h"
#include "qnxml/observers.h"
#include "xml/document.h"

namespace qnxml {

class InterfaceInfo;

// An element's value as a finding shows it: empty when it has none. For the handler that
// reports the very failure of a missing value, which must not raise again.
std::u16string ShownValue(const xml::Element& element);

// Who hears of a load besides its result: all optional.
struct LoadListeners {
  // A load observer alone converts, as callers that watch findings only pass one.
  LoadListeners(LoadObserver* findings_observer = nullptr,
                ProgressObserver* progress_observer = nullptr)
      : findings(findings_observer), progress(progress_observer) {}

  LoadObserver* findings;
  ProgressObserver* progress;
};

// The collections ("Layers", "TextStyles", ...) of the drawing's active document, each fetched
// the first time a reference needs it and kept for the rest of the load: a file restores a
// reference or more per entity, all from the same document. A fetch that fails raises and is
// tried again by the next reference.
//
// And the dispatch ids of the members a load calls by name on the same few objects again and
// again (the drawing's CreateInstance, a container's AddItem, a collection's FindName): each is
// resolved once per object. The context holds a reference to every object it knows an id of,
// so that no other object can take its address during the load.
//
// And what the load learns on the way: what it skipped (told to the observer), the first
// entity that failed, the references that waited for an object the file defines later, and
// where each table element's name element stands.
class LoadContext {
 public:
  explicit LoadContext(const automation::Variant& oDraw, const xml::Document* document = nullptr,
                       LoadListeners listeners = {})
      : draw_(oDraw), xml_(document), listeners_(listeners) {}

  IDispatch* Collection(const char16_t* name);

  // The id of member `name` of `object`, as ResolveName gives it; `name` must be a literal.
  // Only for objects that live through the load: each one is kept until the load ends.
  DispId MemberId(IDispatch* object, const char16_t* name);

  // The id of member `name` of `object`, kept for the type information the object gives: for
  // the many short-lived objects of one type (each entity's color) that MemberId cannot keep.
  // `name` must be a literal. An object without type information has it resolved each time.
  DispId TypeMemberId(IDispatch* object, const char16_t* name);

  // The class name of the container that entities are added to, as the type-information
  // service gives it: mostly the very object of the entity before. That object is held until
  // another one is asked about, so that the same address is the same object.
  const std::u16string& ContainerClassName(IDispatch* container);

  // The first descendant of `element` named `tag` (document order, any depth), or a null
  // element. What a search learns of the elements it passes is kept, so that the nested table
  // elements of a subtree are not searched again.
  xml::Element NameElement(const xml::Element& element, std::string_view tag);

  // The elements of the piece walked so far are gone: what was learnt of them is dropped.
  void ForgetPiece();

  // `utf8` as a String, in a Variant the load reuses from value to value: a value then takes
  // no allocation of its own. Valid until the next call.
  automation::Variant& StringValue(std::string_view utf8);

  // For the member elements of objects of one interface: by index into its members, the one
  // that followed it the last time (the last slot: the one that came first), or kNoFollower.
  // Objects of a type are mostly written member by member in the same order.
  static constexpr std::uint32_t kNoFollower = UINT32_MAX;
  std::vector<std::uint32_t>& MemberFollowers(const InterfaceInfo& info);

  // Whether anyone listens to findings: the callers skip composing them otherwise.
  bool Observed() const { return listeners_.findings != nullptr; }
  void Report(LoadFinding::Kind kind, const xml::Element& element, std::u16string member,
              std::u16string value, std::int32_t number, std::u16string description);
  void Report(LoadFinding::Kind kind, const xml::Element& element, std::u16string member,
              std::u16string value, const automation::Error& error);

  // A node that is not an element is told by its kind ("#text").
  void ReportNode(LoadFinding::Kind kind, const xml::Node& node, const automation::Error& error);

  // An entity whose loading failed inside an "Entities" element; `node` is its node. The first
  // such error is what the load reports at its end.
  void EntityFailed(const xml::Node& node, const automation::Error& error);
  const std::optional<automation::Error>& FirstEntityError() const { return first_entity_error_; }

  // While an object's elements are applied, the findings of the load are held, and told in
  // file order when it ends: a value that the object refuses is told of only then, and only if
  // the object awaits no reference by that time. One that does keeps its refused values and
  // its "InsertAttributes" for after the last element, when they are tried again in file order
  // with its references. Every BeginObject is matched by an EndObject.
  void BeginObject();
  void EndObject();
  // A value that the object being applied refused; `member` is as the element names it.
  void ValueRefused(const xml::Element& element, std::u16string member, std::u16string value,
                    const automation::Error& error);
  // A reference of the object being applied that found no object of that name: tried again
  // after the last element. Outside an object (a value tried again at the end), it is not
  // restored, and told of at once.
  void AwaitReference(const automation::Variant& object, DispId member, std::u16string member_name,
                      const char16_t* collection, std::u16string name, const xml::Element& element);
  // Whether the object being applied awaits a reference by now.
  bool Awaits() const { return !frames_.empty() && frames_.back().awaiting.has_value(); }
  // An insert's "InsertAttributes" element while it awaits a reference: applied once the
  // reference awaited last before it (the insert's block, which gives it its attributes) has
  // been restored.
  void AwaitInsertAttributes(const xml::Element& element);
  // For each object that awaits references, in file order: restores each reference whose
  // object now exists, tries its refused values again and applies its "InsertAttributes", in
  // the order of its elements; tells the observer of what still does not go in.
  void ResolveAwaitedReferences();

  // Progress over the document's entity list: `total` entities, `file_bytes` in the file.
  void StartProgress(std::uint64_t total, std::uint64_t file_bytes);
  // One entity of the document's entity list done; `element` tells how far into the file.
  void EntityDone(const xml::Element& element);
  // Once at the end: of the whole file, or, for a load that ended early, as far as it got.
  void FinishProgress(bool complete);

 private:
  struct ResolvedName {
    automation::Variant object;
    const char16_t* name;
    DispId id;
  };
  struct TypeMemberName {
    automation::ComPtr<automation::ITypeInfo> type_info;  // keeps the key alive
    const char16_t* name;
    DispId id;
  };
  // What an object does after the last element, in the order of its elements.
  struct AwaitedStep {
    enum class Kind { kReference, kValue, kInsertAttributes };
    Kind kind;
    xml::Element element;
    DispId member = 0;  // a reference: the member and what it names
    std::u16string member_name = {};
    const char16_t* collection = nullptr;
    std::u16string name = {};
    std::size_t reference = 0;  // "InsertAttributes": the step of the reference it waits for
  };
  struct AwaitingObject {
    automation::Variant object;
    std::vector<AwaitedStep> steps;
  };
  struct HeldFinding {
    LoadFinding finding;
    bool refused_value;  // of the object itself: dropped when the object awaits a reference
  };
  struct ObjectFrame {
    std::vector<HeldFinding> held;
    std::vector<AwaitedStep> refused;     // values refused before the object awaited anything
    std::optional<std::size_t> awaiting;  // the object's entry in awaiting_
  };
  // Per name tag: the answer for each table element searched or passed through.
  struct NameAnswers {
    std::string tag;
    std::unordered_map<const void*, xml::Element> answers;
  };

  NameAnswers& AnswersFor(std::string_view tag);
  // An element that outlives its piece, for what is done after the last element.
  xml::Element Kept(const xml::Element& element) const;
  // Holds the finding while an object is applied, tells it otherwise.
  void Tell(LoadFinding finding);
  void Replay(AwaitingObject& awaiting);
  // True when restored; tells why not otherwise.
  bool RestoreAwaited(const AwaitingObject& awaiting, const AwaitedStep& step);
  void RetryValue(const AwaitingObject& awaiting, const AwaitedStep& step);
  void ReportProgress(std::uint64_t bytes) const;

  automation::Variant draw_;
  automation::Variant document_;
  const xml::Document* xml_;
  LoadListeners listeners_;
  std::vector<std::pair<std::u16string_view, automation::Variant>> collections_;
  std::vector<ResolvedName> resolved_;
  std::vector<TypeMemberName> type_member_ids_;
  automation::Variant string_value_;
  automation::Variant last_container_;
  const std::u16string* last_container_class_ = nullptr;
  // Node-based: the objects being applied hold on to theirs while nested ones add more.
  std::unordered_map<const InterfaceInfo*, std::vector<std::uint32_t>> member_followers_;
  std::vector<NameAnswers> name_answers_;
  std::optional<automation::Error> first_entity_error_;
  std::vector<ObjectFrame> frames_;
  std::vector<AwaitingObject> awaiting_;
  Progress progress_{Progress::Phase::kLoad};
  std::uint64_t file_bytes_ = 0;
  std::uint64_t bytes_done_ = 0;
};

}  // namespace qnxml
