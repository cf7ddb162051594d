#include "qnxml/load/attribute_applier.h"

#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automation/error.h"
#include "automation/safearray.h"
#include "automation/unicode.h"
#include "qnxml/host/late_binding.h"
#include "qnxml/host/nesting.h"
#include "qnxml/host/type_info_service.h"
#include "qnxml/load/entity_loader.h"
#include "qnxml/valuetext/value_decoders.h"

namespace qnxml {
namespace {

using automation::Variant;

struct TableType {
  std::u16string_view type_name;
  const char16_t* collection;
};

// Object types whose references a file can restore: the tables found by name.
constexpr TableType kTableTypes[] = {
    {u"qnLayer", u"Layers"},    {u"qnTextstyle", u"TextStyles"}, {u"qnDimstyle", u"DimStyles"},
    {u"qnBlock", u"Blocks"},    {u"qnLayout", u"LayOuts"},       {u"qnLight", u"Lights"},
    {u"qnImageDef", u"Images"},
};

const char16_t* TableCollectionOf(const DeclaredType& type) {
  for (const auto& table : kTableTypes) {
    if (automation::SameText(table.type_name, type.type_name)) return table.collection;
  }
  return nullptr;
}

// An entity that fails ends its "Entities" element: the ones after it are not loaded.
void LoadEntities(const Variant& draw, const Variant& object, const xml::Element& entities,
                  Variant& combine, int depth, LoadContext& context) {
  const xml::NodeList children = entities.ChildNodes();
  for (xml::Node node = children.First(); !node.IsNull(); node = xml::NodeList::Next(node)) {
    try {
      LoadEntity(draw, object, node.AsElement(), combine, depth + 1, &context);
    } catch (const automation::Error& error) {
      context.EntityFailed(node, error);
      return;
    } catch (const std::bad_alloc&) {
      context.EntityFailed(node, automation::Error::OutOfMemory());
      return;
    }
  }
}

// The values of an insert's attributes, by position: the list text of the element's value.
// `set` counts the values set so far.
void SetInsertAttributes(IDispatch* object, const std::u16string& text, std::int32_t& set) {
  if (text == u"[]") return;
  const Variant values = ParseStringArray(text);
  const automation::SafeArray* list = values.AsArray();
  const std::int32_t last = list->UBound(1);
  for (std::int32_t i = 0; i <= last; ++i) {
    Variant tag = GetIndexed(object, u"GetAttribTagItem", i);
    CallMember(object, u"SetAttribValue", {tag, list->Get({i})});
    ++set;
  }
}

// A reference written as the referenced table object's name: found again by that name, or,
// when the file defines that object later, once the file has been read. `name` is the name in
// UTF-8, as the document holds it.
void RestoreReference(LoadContext& context, const Variant& object_value, IDispatch* object,
                      const MemberEntry& member, const char16_t* collection_name,
                      std::string_view name, const xml::Element& child) {
  IDispatch* collection = context.Collection(collection_name);
  Variant& argument = context.StringValue(name);
  Variant found = CallMember(collection, context.MemberId(collection, u"FindName"),
                             std::span<Variant>(&argument, 1));
  const Variant& target = found.Deref();
  if (target.Type() == automation::VT_DISPATCH && target.AsObject()) {
    PutMemberRef(object, member.id, std::move(found));
    return;
  }
  // An empty name names nothing that a file could define.
  const std::u16string& wanted = argument.AsString();
  if (wanted.empty()) return;
  context.AwaitReference(object_value, member.id, member.name, collection_name, wanted, child);
}

char FoldAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Tags mostly spell the member's name exactly: that compares as one block.
bool EqualsIgnoreCaseAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a == b) return true;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

// Finds the member that each member element's tag names, as InterfaceInfo::GetMember finds it
// by the tag's UTF-16 form (438 when there is none). The tag is compared in UTF-8, as it stands
// in the tree: two valid UTF-8 texts with their ASCII letters folded compare as their UTF-16
// forms do with theirs. Member names are unique without regard to case, so at most one member
// matches and any guess that matches is the answer. The first guess is the member that followed
// the one found last in the object before (see LoadContext::MemberFollowers); then the search
// starts at the member found last, which a color's second element names again, and goes on to
// the next, where a file written in type-information order has the one after.
class MemberFinder {
 public:
  MemberFinder(const InterfaceInfo& info, std::vector<std::uint32_t>& followers)
      : info_(info), followers_(followers), previous_(info.Members().size()) {}

  // `tag` is the child's name as NodeNameUtf8 gives it.
  const MemberEntry& Find(const xml::Element& child, std::string_view tag) {
    const std::vector<std::string_view>& names = info_.TagNames();
    const std::uint32_t follower = followers_[previous_];
    if (follower != LoadContext::kNoFollower && EqualsIgnoreCaseAscii(names[follower], tag)) {
      return Found(follower);
    }
    const std::size_t start = previous_ == names.size() ? 0 : previous_;
    for (std::size_t k = 0; k < names.size(); ++k) {
      std::size_t i = start + k;
      if (i >= names.size()) i -= names.size();
      if (EqualsIgnoreCaseAscii(names[i], tag)) {
        // A member named again (a color's second element) is no follower.
        if (i != previous_) followers_[previous_] = static_cast<std::uint32_t>(i);
        return Found(i);
      }
    }
    // No member, or one whose name UTF-8 cannot spell: the UTF-16 comparison decides.
    return info_.GetMember(child.NodeName());
  }

 private:
  const MemberEntry& Found(std::size_t i) {
    previous_ = i;
    return info_.Members()[i];
  }

  const InterfaceInfo& info_;
  std::vector<std::uint32_t>& followers_;
  std::size_t previous_;  // index of the member found last; the members' count before the first
};

// What applying one member element came to.
enum class Applied { kDone, kSkipped };

// `value` is the child's value as the document holds it: lists and tables are read from it
// directly, any other value is put as a String.
Applied ApplyMember(LoadContext& context, const Variant& object_value, IDispatch* object,
                    const MemberEntry& member, std::string_view value, const xml::Element& child) {
  const DeclaredType& type = member.declared_type;
  if (!type.is_named) {
    if (type.var_type != automation::VT_VARIANT) {
      PutMemberFrom(object, member.id, context.StringValue(value));
    } else if (value.starts_with('[')) {
      PutMember(object, member.id, ParseDoubleArray(value));
    } else if (value.starts_with('{')) {
      PutMember(object, member.id, ParseDoubleMatrix(value));
    } else {
      return Applied::kSkipped;
    }
    return Applied::kDone;
  }
  if (type.type_kind == automation::TKIND_ENUM) {
    PutMemberFrom(object, member.id, context.StringValue(value));
  } else if (automation::SameText(type.type_name, u"qnColor")) {
    const Variant color = GetMember(object, member.id);
    IDispatch* color_object = ObjectOf(color);
    PutMemberFrom(color_object, context.TypeMemberId(color_object, u"StringValue"),
                  context.StringValue(value));
  } else if (const char16_t* collection = TableCollectionOf(type)) {
    RestoreReference(context, object_value, object, member, collection, value, child);
  } else {
    return Applied::kSkipped;
  }
  return Applied::kDone;
}

// What one call of the applier keeps from child to child.
struct ObjectState {
  const Variant& draw;
  const Variant& object_value;
  IDispatch* object;
  MemberFinder members;
  Variant combine;
  int depth;
  LoadContext& context;
};

void ReportChild(const ObjectState& state, LoadFinding::Kind kind, const xml::Element& child,
                 std::string_view value, const automation::Error& error) {
  if (!state.context.Observed()) return;
  state.context.Report(kind, child, automation::FromUtf8(child.NodeNameUtf8()),
                       automation::FromUtf8(value), error);
}

void ApplyMemberChild(ObjectState& state, const xml::Element& child, std::string_view tag,
                      std::string_view value) {
  const MemberEntry* member = nullptr;
  try {
    member = &state.members.Find(child, tag);
  } catch (const automation::Error& error) {
    ReportChild(state, LoadFinding::Kind::kUnknownMember, child, value, error);
    return;
  }
  Applied applied = Applied::kDone;
  try {
    applied = ApplyMember(state.context, state.object_value, state.object, *member, value, child);
  } catch (const automation::Error& error) {
    state.context.ValueRefused(child, automation::FromUtf8(tag), automation::FromUtf8(value),
                               error);
    return;
  }
  if (applied == Applied::kSkipped && state.context.Observed()) {
    state.context.Report(LoadFinding::Kind::kNotCarried, child, member->name,
                         automation::FromUtf8(value), 0,
                         u"A value of this kind is not restored: the member is left as it was");
  }
}

void ApplyChild(ObjectState& state, const xml::Node& node) {
  xml::Element child;
  try {
    child = node.AsElement();
  } catch (const automation::Error& error) {
    // Comments and processing instructions carry nothing; stray text is told of.
    if (node.Type() == xml::NodeType::kText) {
      state.context.ReportNode(LoadFinding::Kind::kUnknownElement, node, error);
    }
    return;
  }
  const std::string_view tag = child.NodeNameUtf8();
  if (tag == "Entities") {
    LoadEntities(state.draw, state.object_value, child, state.combine, state.depth, state.context);
    return;
  }
  if (tag == "InsertAttributes" && state.context.Awaits()) {
    state.context.AwaitInsertAttributes(child);
    return;
  }
  // A handler reads only what was set before its try began: the value a throwing call was to
  // assign is not there (and an optimizer may not even have kept the empty one).
  std::string_view value;
  try {
    value = child.FirstAttributeUtf8();
  } catch (const automation::Error& error) {
    ReportChild(state, LoadFinding::Kind::kValueRefused, child, {}, error);
    return;
  }
  try {
    if (tag == "CombineList") state.combine = ParseDoubleArray(value);
    if (tag == "InsertAttributes") {
      ApplyInsertAttributes(state.object, child, state.context);
      return;
    }
  } catch (const automation::Error& error) {
    ReportChild(state, LoadFinding::Kind::kValueRefused, child, value, error);
    return;
  }
  ApplyMemberChild(state, child, tag, value);
}

// One child per value, when the save wrote them: values the list text cannot carry. `set`
// counts the values set so far.
bool SetInsertAttributesFromChildren(IDispatch* object, const xml::Element& element,
                                     std::int32_t& set) {
  const xml::NodeList children = element.ChildNodes();
  std::int32_t i = 0;
  for (xml::Node node = children.First(); !node.IsNull(); node = xml::NodeList::Next(node)) {
    if (node.Type() != xml::NodeType::kElement) continue;
    Variant tag = GetIndexed(object, u"GetAttribTagItem", i++);
    CallMember(object, u"SetAttribValue",
               {tag, Variant::String(node.AsElement().FirstAttributeValue())});
    ++set;
  }
  return i > 0;
}

// What became of an insert's values when one of them failed: those before it stay set.
std::u16string InsertAttributesOutcome(const automation::Error& error, std::int32_t set) {
  std::u16string text = error.Description();
  if (set == 0) return text + u"; no value was set";
  const std::u16string first =
      set == 1 ? u"the first value was"
               : u"the first " + automation::FromUtf8(std::to_string(set)) + u" values were";
  return text + u"; " + first + u" set, the others left as they were";
}

}  // namespace

void ApplyInsertAttributes(IDispatch* object, const xml::Element& element, LoadContext& context) {
  std::int32_t set = 0;
  try {
    if (SetInsertAttributesFromChildren(object, element, set)) return;
    SetInsertAttributes(object, element.FirstAttributeValue(), set);
  } catch (const automation::Error& error) {
    if (context.Observed()) {
      context.Report(LoadFinding::Kind::kValueRefused, element, u"InsertAttributes",
                     ShownValue(element), error.Number(), InsertAttributesOutcome(error, set));
    }
  }
}

void ReapplyMember(const Variant& object, const xml::Element& element, LoadContext& context) {
  IDispatch* target = ObjectOf(object);
  const MemberEntry& member =
      ThreadTypeInfoService().InterfaceInfoFromObject(target).GetMember(element.NodeName());
  ApplyMember(context, object, target, member, element.FirstAttributeUtf8(), element);
}

void LoadAttributes(const Variant& oDraw, const Variant& oObject, const xml::Element& oElement,
                    int depth, LoadContext* context) {
  CheckNestingDepth(depth);
  std::optional<LoadContext> own_context;
  if (!context) context = &own_context.emplace(oDraw);
  const Variant object_value = oObject;
  IDispatch* object = ObjectOf(object_value);
  const InterfaceInfo& info = ThreadTypeInfoService().InterfaceInfoFromObject(object);
  ObjectState state{
      oDraw,     object_value, object,  MemberFinder(info, context->MemberFollowers(info)),
      Variant(), depth,        *context};
  // The findings of its elements are held until it ends, however it ends. The observer hears
  // of them in End, where what it raises may pass; a walk cut short passes them on all the
  // same, and nothing that raises leaves a destructor.
  struct ObjectScope {
    LoadContext& context;
    bool open = true;
    explicit ObjectScope(LoadContext& c) : context(c) { context.BeginObject(); }
    ~ObjectScope() {
      if (!open) return;
      try {
        context.EndObject();
      } catch (...) {
      }
    }
    void End() {
      open = false;
      context.EndObject();
    }
  } scope(*context);
  const xml::NodeList children = oElement.ChildNodes();
  for (xml::Node node = children.First(); !node.IsNull(); node = xml::NodeList::Next(node)) {
    try {
      ApplyChild(state, node);
    } catch (const automation::Error&) {
      // A child that cannot be applied is skipped; what it did before failing stays done.
    } catch (const std::bad_alloc&) {
      // Out of memory is an error like any other here.
    }
  }
  scope.End();
}

}  // namespace qnxml
