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
#include "automation/variant.h"
#include "qnxml/host/late_binding.h"
#include "qnxml/observers.h"
#include "xml/document.h"

namespace qnxml {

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

  // The first descendant of `element` named `tag` (document order, any depth), or a null
  // element. What a search learns of the elements it passes is kept, so that the nested table
  // elements of a subtree are not searched again.
  xml::Element NameElement(const xml::Element& element, std::string_view tag);

  // Whether anyone listens to findings: the callers skip composing them otherwise.
  bool Observed() const { return listeners_.findings != nullptr; }
  void Report(LoadFinding::Kind kind, const xml::Element& element, std::u16string member,
              std::u16string value, std::int32_t number, std::u16string description) const;
  void Report(LoadFinding::Kind kind, const xml::Element& element, std::u16string member,
              std::u16string value, const automation::Error& error) const;

  // A node that is not an element is told by its kind ("#text").
  void ReportNode(LoadFinding::Kind kind, const xml::Node& node,
                  const automation::Error& error) const;

  // An entity whose loading failed inside an "Entities" element; `node` is its node. The first
  // such error is what the load reports at its end.
  void EntityFailed(const xml::Node& node, const automation::Error& error);
  const std::optional<automation::Error>& FirstEntityError() const { return first_entity_error_; }

  // A reference that found no object of that name: tried again after the last element. The
  // result names it for AwaitInsertAttributes.
  std::size_t AwaitReference(const automation::Variant& object, DispId member,
                             std::u16string member_name, const char16_t* collection,
                             std::u16string name, const xml::Element& element);
  // An insert's "InsertAttributes" element, applied once the awaited reference (the insert's
  // block, which gives it its attributes) has been restored.
  void AwaitInsertAttributes(std::size_t reference, const xml::Element& element);
  std::size_t AwaitedCount() const { return awaited_.size(); }
  // Restores each awaited reference whose object now exists, in file order, then applies what
  // waited for it; tells the observer of the others, which stay as they were.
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
  struct AwaitedReference {
    automation::Variant object;
    DispId member;
    std::u16string member_name;
    const char16_t* collection;
    std::u16string name;
    xml::Element element;
    std::vector<xml::Element> insert_attributes;
  };
  // Per name tag: the answer for each table element searched or passed through.
  struct NameAnswers {
    std::string tag;
    std::unordered_map<const void*, xml::Element> answers;
  };

  NameAnswers& AnswersFor(std::string_view tag);
  // False when the object is still not there; raises what the drawing raises.
  bool RestoreAwaited(AwaitedReference& awaited);
  void ReportProgress(std::uint64_t bytes) const;

  automation::Variant draw_;
  automation::Variant document_;
  const xml::Document* xml_;
  LoadListeners listeners_;
  std::vector<std::pair<std::u16string_view, automation::Variant>> collections_;
  std::vector<ResolvedName> resolved_;
  std::vector<NameAnswers> name_answers_;
  std::optional<automation::Error> first_entity_error_;
  std::vector<AwaitedReference> awaited_;
  Progress progress_{Progress::Phase::kLoad};
  std::uint64_t file_bytes_ = 0;
  std::uint64_t bytes_done_ = 0;
};

}  // namespace qnxml
