/*
 * Keeps lookups for the length of one load, so that collections, dispatch ids, class names and
 * name elements need not be found anew for each object, and decides when findings are told and
 * postponed work is done. Between BeginObject and EndObject a finding waits in the innermost
 * frame, then moves outward until no frame is left and the observer hears it. A reference that
 * finds nothing enters its object in awaiting_, where later refusals join it as steps.
 * ResolveAwaitedReferences replays those steps, so it belongs after the last element, with all
 * frames closed.
 */
#include "qnxml/load/load_context.h"

#include "automation/unicode.h"
#include "qnxml/host/type_info_service.h"
#include "qnxml/load/attribute_applier.h"

namespace qnxml {

using automation::Variant;

std::u16string ShownValue(const xml::Element& element) {
  try {
    return automation::FromUtf8(element.FirstAttributeUtf8());
  } catch (const automation::Error&) {
    return {};
  }
}

// The pointer returned is borrowed: the Variant in collections_ holds the reference, so it must
// not be used after the context is gone. The name is stored as a view, so its characters must last
// as long.
IDispatch* LoadContext::Collection(const char16_t* name) {
  for (const auto& [collection_name, collection] : collections_) {
    // The names are literals: mostly the very same one.
    if (collection_name.data() == name || automation::SameText(collection_name, name)) {
      return ObjectOf(collection);
    }
  }
  if (document_.Type() == automation::VT_EMPTY) {
    document_ = GetMember(ObjectOf(draw_), u"ActiveDocument");
  }
  Variant collection = GetMember(ObjectOf(document_), name);
  // Taken before the move, which hands the reference on without changing the object's address. If
  // this raises, no entry has been added and the next call starts afresh.
  IDispatch* object = ObjectOf(collection);
  collections_.emplace_back(name, std::move(collection));
  return object;
}

DispId LoadContext::MemberId(IDispatch* object, const char16_t* name) {
  // A load calls a handful of such members; a file of many containers could name more, which
  // are then resolved each time.
  constexpr std::size_t kMostRemembered = 32;
  for (const ResolvedName& resolved : resolved_) {
    // Names are compared by address, not by text. The same text at another address is merely
    // resolved again, but a buffer refilled with another name would get the id of the old one.
    if (resolved.object.AsObject() == object && resolved.name == name) return resolved.id;
  }
  const DispId id = ResolveName(object, name);
  // Nothing is evicted: the first 32 pairs of object and name stay, and a 33rd is resolved at
  // every call.
  if (resolved_.size() < kMostRemembered) {
    resolved_.push_back({Variant::Object(object), name, id});
  }
  return id;
}

DispId LoadContext::TypeMemberId(IDispatch* object, const char16_t* name) {
  constexpr std::size_t kMostRemembered = 32;
  // Checked here because the next step calls through the pointer.
  if (!object) automation::Raise(automation::Error::ObjectNotSet());
  automation::ITypeInfo* raw = nullptr;
  if (automation::Failed(object->GetTypeInfo(0, automation::kLocaleUsEnglish, &raw)) || !raw) {
    return ResolveName(object, name);
  }
  // GetTypeInfo hands over a reference that the caller must release. Attach takes it without
  // adding another, so every return below releases it unless it has been moved into the list.
  automation::ComPtr<automation::ITypeInfo> type_info =
      automation::ComPtr<automation::ITypeInfo>::Attach(raw);
  for (const TypeMemberName& known : type_member_ids_) {
    if (known.type_info.Get() == raw && known.name == name) return known.id;
  }
  const DispId id = ResolveName(object, name);
  if (type_member_ids_.size() < kMostRemembered) {
    type_member_ids_.push_back({std::move(type_info), name, id});
  }
  return id;
}

const std::u16string& LoadContext::ContainerClassName(IDispatch* container) {
  // The null check makes the first call ask the service whatever the container is, as there is no
  // class name to return yet.
  if (!last_container_class_ || last_container_.AsObject() != container) {
    // Asked before the container is replaced: if the service raises, both fields still describe
    // the previous container.
    last_container_class_ = &ThreadTypeInfoService().ClassNameOf(container);
    last_container_ = Variant::Object(container);
  }
  return *last_container_class_;
}

automation::Variant& LoadContext::StringValue(std::string_view utf8) {
  // A callee that took the value by reference may have changed its type.
  if (string_value_.Type() != automation::VT_BSTR) string_value_ = Variant::String({});
  automation::AssignFromUtf8(utf8, string_value_.AsString());
  return string_value_;
}

std::vector<std::uint32_t>& LoadContext::MemberFollowers(const InterfaceInfo& info) {
  const auto found = member_followers_.find(&info);
  if (found != member_followers_.end()) return found->second;
  // One slot more than there are members: an interface with 3 members gets 4 slots, 0 to 2 for
  // what followed each member and 3 for the one that came first. The key is the address of `info`,
  // so it has to stay in place during the load.
  return member_followers_
      .emplace(&info, std::vector<std::uint32_t>(info.Members().size() + 1, kNoFollower))
      .first->second;
}

// A new tag can move the vector's items, so the reference returned is good only until another tag
// is added. NameElement asks once, before its walk.
LoadContext::NameAnswers& LoadContext::AnswersFor(std::string_view tag) {
  for (NameAnswers& answers : name_answers_) {
    if (answers.tag == tag) return answers;
  }
  name_answers_.push_back({std::string(tag), {}});
  return name_answers_.back();
}

xml::Element LoadContext::NameElement(const xml::Element& element, std::string_view tag) {
  std::unordered_map<const void*, xml::Element>& answers = AnswersFor(tag).answers;
  if (const auto known = answers.find(element.Identity()); known != answers.end()) {
    return known->second;
  }
  // A walk in document order. `open` holds the elements entered, each with the next child to
  // visit: when a match turns up, it is the first match of every one of them too. An element
  // searched before is not entered again: its answer stands for its subtree.
  struct Open {
    xml::Element element;
    xml::Node next;
  };
  // The start element is not compared with the tag itself. The explicit stack keeps deeply nested
  // files from using up the call stack.
  std::vector<Open> open{{element, element.ChildNodes().First()}};
  xml::Element found;
  while (!open.empty() && found.IsNull()) {
    Open& top = open.back();
    if (top.next.IsNull()) {
      // A null element stored here means "searched, nothing there", which differs from having no
      // entry at all.
      answers.emplace(top.element.Identity(), xml::Element());
      open.pop_back();
      continue;
    }
    const xml::Node node = top.next;
    // Advanced before any push: push_back can move the items and leave `top` dangling, and this
    // element must resume after the child once the child is closed.
    top.next = xml::NodeList::Next(node);
    if (node.Type() != xml::NodeType::kElement) continue;
    const xml::Element child = node.AsElement();
    if (child.NodeNameUtf8() == tag) {
      found = child;
    } else if (const auto known = answers.find(child.Identity()); known != answers.end()) {
      found = known->second;  // null: nothing in that subtree, go on after it
    } else if (const xml::Node first = child.ChildNodes().First(); !first.IsNull()) {
      open.push_back({child, first});
    }
  }
  // Only the elements still open lie on the path to the match; the ones closed had none.
  for (const Open& entered : open)
    answers.insert_or_assign(entered.element.Identity(), found);
  // For a T whose child A has only other content and whose next child B holds the match N, A was
  // closed with a null answer, while T and B, still open, now both answer N.
  return found;
}

// Answers are keyed by element identity, so an entry left over could be taken for that of a later
// element with the same identity.
void LoadContext::ForgetPiece() {
  name_answers_.clear();
}

xml::Element LoadContext::Kept(const xml::Element& element) const {
  return xml_ ? xml_->Keep(element) : element;
}

void LoadContext::Report(LoadFinding::Kind kind, const xml::Element& element, std::u16string member,
                         std::u16string value, std::int32_t number, std::u16string description) {
  if (!listeners_.findings) return;
  LoadFinding finding;
  finding.kind = kind;
  if (!element.IsNull()) {
    finding.tag = std::string(element.NodeNameUtf8());
    if (xml_) {
      // The position is looked up now, not when the finding is told, since a held finding may
      // outlast the element's piece.
      const xml::SourcePosition at = xml_->PositionOf(element);
      finding.line = at.line;
      finding.column = at.column;
    }
  }
  finding.member = std::move(member);
  finding.value = std::move(value);
  finding.number = number;
  finding.description = std::move(description);
  Tell(std::move(finding));
}

void LoadContext::Report(LoadFinding::Kind kind, const xml::Element& element, std::u16string member,
                         std::u16string value, const automation::Error& error) {
  Report(kind, element, std::move(member), std::move(value), error.Number(), error.Description());
}

void LoadContext::ReportNode(LoadFinding::Kind kind, const xml::Node& node,
                             const automation::Error& error) {
  if (!listeners_.findings) return;
  if (node.Type() == xml::NodeType::kElement) {
    Report(kind, node.AsElement(), {}, {}, error);
    return;
  }
  // Text, a comment: named as the document names such nodes, with no place of their own.
  LoadFinding finding;
  finding.kind = kind;
  finding.tag = automation::ToUtf8(node.NodeName());
  finding.number = error.Number();
  finding.description = error.Description();
  Tell(std::move(finding));
}

void LoadContext::Tell(LoadFinding finding) {
  if (!frames_.empty()) {
    frames_.back().held.push_back({std::move(finding), false});
  } else {
    listeners_.findings->OnFinding(finding);
  }
}

void LoadContext::EntityFailed(const xml::Node& node, const automation::Error& error) {
  // Kept whether or not anyone listens, as the result of the load depends on it.
  if (!first_entity_error_) first_entity_error_ = error;
  ReportNode(LoadFinding::Kind::kEntityFailed, node, error);
}

void LoadContext::BeginObject() {
  frames_.emplace_back();
}

void LoadContext::EndObject() {
  ObjectFrame frame = std::move(frames_.back());
  // Popped before anything is told, so that Tell reaches the enclosing frame. There the findings
  // arrive unmarked: an outer object that awaits a reference does not drop the refusals of an
  // inner one.
  frames_.pop_back();
  const bool awaits = frame.awaiting.has_value();
  for (HeldFinding& held : frame.held) {
    if (awaits && held.refused_value) continue;  // told after the last element if still refused
    Tell(std::move(held.finding));
  }
}

void LoadContext::ValueRefused(const xml::Element& element, std::u16string member,
                               std::u16string value, const automation::Error& error) {
  if (frames_.empty()) {
    Report(LoadFinding::Kind::kValueRefused, element, std::move(member), std::move(value), error);
    return;
  }
  ObjectFrame& frame = frames_.back();
  // Recorded even when nobody listens, because trying the value again changes the drawing and not
  // just the report.
  AwaitedStep step{AwaitedStep::Kind::kValue, Kept(element)};
  if (frame.awaiting) {
    awaiting_[*frame.awaiting].steps.push_back(std::move(step));
  } else {
    frame.refused.push_back(std::move(step));
  }
  // Without an observer Report adds nothing, and back() below would have no finding to mark.
  if (!Observed()) return;
  // Held like any finding, and marked: it may be tried again.
  Report(LoadFinding::Kind::kValueRefused, element, std::move(member), std::move(value), error);
  frame.held.back().refused_value = true;
}

void LoadContext::AwaitReference(const Variant& object, DispId member, std::u16string member_name,
                                 const char16_t* collection, std::u16string name,
                                 const xml::Element& element) {
  if (frames_.empty()) {
    Report(LoadFinding::Kind::kUnresolvedReference, element, std::move(member_name),
           std::move(name), 0,
           u"No object of that name in " + std::u16string(collection) +
               u": the member is left as it was");
    return;
  }
  // Made first: an object marked as awaiting always has its reference step.
  AwaitedStep step{AwaitedStep::Kind::kReference, Kept(element), member,
                   std::move(member_name),        collection,    std::move(name)};
  ObjectFrame& frame = frames_.back();
  if (frame.awaiting) {
    awaiting_[*frame.awaiting].steps.push_back(std::move(step));
    return;
  }
  // The values it refused so far may go in once the reference is restored.
  AwaitingObject awaiting{object, std::move(frame.refused)};
  awaiting.steps.push_back(std::move(step));
  awaiting_.push_back(std::move(awaiting));
  // An index and not a pointer, because nested objects may add to awaiting_ and move its entries.
  frame.awaiting = awaiting_.size() - 1;
}

// Call only while Awaits() is true: the frame and its entry are used unchecked. The search runs
// backwards and ends because such an entry has a reference step. With the steps value, reference,
// value it starts at 3, stops at 2 and stores index 1.
void LoadContext::AwaitInsertAttributes(const xml::Element& element) {
  std::vector<AwaitedStep>& steps = awaiting_[*frames_.back().awaiting].steps;
  std::size_t reference = steps.size();
  while (steps[reference - 1].kind != AwaitedStep::Kind::kReference)
    --reference;
  steps.push_back({AwaitedStep::Kind::kInsertAttributes, Kept(element)});
  steps.back().reference = reference - 1;
}

void LoadContext::ResolveAwaitedReferences() {
  // What goes in now may refer to more that is missing: told of at once, as no frame is open.
  std::vector<AwaitingObject> awaiting = std::move(awaiting_);
  // A moved-from vector has no promised content, so it is emptied explicitly.
  awaiting_.clear();
  for (AwaitingObject& object : awaiting)
    Replay(object);
}

void LoadContext::Replay(AwaitingObject& awaiting) {
  std::vector<bool> restored(awaiting.steps.size(), false);
  for (std::size_t i = 0; i < awaiting.steps.size(); ++i) {
    const AwaitedStep& step = awaiting.steps[i];
    switch (step.kind) {
      case AwaitedStep::Kind::kReference:
        restored[i] = RestoreAwaited(awaiting, step);
        break;
      case AwaitedStep::Kind::kValue:
        RetryValue(awaiting, step);
        break;
      case AwaitedStep::Kind::kInsertAttributes:
        // Already decided: an insert's step is added after the reference it names, so that
        // reference has a lower index.
        if (restored[step.reference]) {
          ApplyInsertAttributes(ObjectOf(awaiting.object), step.element, *this);
        } else if (Observed()) {
          // Values by position are only right for the block they were written for.
          Report(LoadFinding::Kind::kValueRefused, step.element, u"InsertAttributes",
                 ShownValue(step.element), 0,
                 u"Its block was not restored: the attribute values are left as they were");
        }
        break;
    }
  }
}

bool LoadContext::RestoreAwaited(const AwaitingObject& awaiting, const AwaitedStep& step) {
  try {
    IDispatch* collection = Collection(step.collection);
    Variant arguments[] = {Variant::String(step.name)};
    Variant found = CallMember(collection, MemberId(collection, u"FindName"), arguments);
    const Variant& target = found.Deref();
    if (target.Type() == automation::VT_DISPATCH && target.AsObject()) {
      // `target` points into `found` and must not be read after this move.
      PutMemberRef(ObjectOf(awaiting.object), step.member, std::move(found));
      return true;
    }
    // Nothing found and an error raised are told as different kinds, but both return false, which
    // also holds back the insert attributes that depend on this reference.
    Report(LoadFinding::Kind::kUnresolvedReference, step.element, step.member_name, step.name, 0,
           u"No object of that name in " + std::u16string(step.collection) +
               u": the member is left as it was");
  } catch (const automation::Error& error) {
    Report(LoadFinding::Kind::kValueRefused, step.element, step.member_name, step.name, error);
  }
  return false;
}

void LoadContext::RetryValue(const AwaitingObject& awaiting, const AwaitedStep& step) {
  try {
    ReapplyMember(awaiting.object, step.element, *this);
  } catch (const automation::Error& error) {
    Report(LoadFinding::Kind::kValueRefused, step.element,
           automation::FromUtf8(step.element.NodeNameUtf8()),
           automation::FromUtf8(step.element.FirstAttributeUtf8()), error);
  }
}

void LoadContext::StartProgress(std::uint64_t total, std::uint64_t file_bytes) {
  progress_.total = total;
  file_bytes_ = file_bytes;
}

void LoadContext::EntityDone(const xml::Element& element) {
  ++progress_.done;
  if (!listeners_.progress) return;
  const std::int64_t offset = xml_ ? xml_->SourceOffsetOf(element) : element.SourceOffset();
  // An offset of zero or less does not move the position, so the last known one stands.
  if (offset > 0) bytes_done_ = static_cast<std::uint64_t>(offset);
  // Now and then: often enough for a bar to move, seldom enough to cost nothing.
  constexpr std::uint64_t kEvery = 4096;
  // A list of 5000 entities reports here once, at 4096; the rest shows in the report of
  // FinishProgress.
  if (progress_.done % kEvery == 0) ReportProgress(bytes_done_);
}

void LoadContext::FinishProgress(bool complete) {
  if (listeners_.progress) ReportProgress(complete ? file_bytes_ : bytes_done_);
}

void LoadContext::ReportProgress(std::uint64_t bytes) const {
  // The byte count goes into a copy, so progress_ itself holds only the counts of entities.
  Progress progress = progress_;
  progress.bytes = bytes;
  listeners_.progress->OnProgress(progress);
}

}  // namespace qnxml
