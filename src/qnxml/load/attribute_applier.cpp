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
    {u"qnLayer", u"Layers"}, {u"qnTextstyle", u"TextStyles"}, {u"qnDimstyle", u"DimStyles"},
    {u"qnBlock", u"Blocks"}, {u"qnLayout", u"LayOuts"},
};

const char16_t* TableCollectionOf(const DeclaredType& type) {
  for (const auto& table : kTableTypes) {
    if (automation::SameText(table.type_name, type.type_name)) return table.collection;
  }
  return nullptr;
}

void LoadEntities(const Variant& draw, const Variant& object, const xml::Element& entities,
                  Variant& combine, int depth, LoadContext& context) {
  const xml::NodeList children = entities.ChildNodes();
  for (xml::Node node = children.First(); !node.IsNull(); node = xml::NodeList::Next(node)) {
    LoadEntity(draw, object, node.AsElement(), combine, depth + 1, &context);
  }
}

void SetInsertAttributes(IDispatch* object, const std::u16string& text) {
  if (text == u"[]") return;
  const Variant values = ParseStringArray(text);
  const automation::SafeArray* list = values.AsArray();
  const std::int32_t last = list->UBound(1);
  for (std::int32_t i = 0; i <= last; ++i) {
    Variant tag = GetIndexed(object, u"GetAttribTagItem", i);
    CallMember(object, u"SetAttribValue", {tag, list->Get({i})});
  }
}

// A reference written as the referenced table object's name: found again by that name.
// `name` is consumed: the argument takes it over, with no copy.
void RestoreReference(LoadContext& context, IDispatch* object, const MemberEntry& member,
                      const char16_t* collection_name, std::u16string name) {
  IDispatch* collection = context.Collection(collection_name);
  Variant arguments[] = {Variant::String(std::move(name))};
  Variant found = CallMember(collection, context.MemberId(collection, u"FindName"), arguments);
  const Variant& target = found.Deref();
  if (target.Type() == automation::VT_DISPATCH && target.AsObject()) {
    PutMemberRef(object, member.id, std::move(found));
  }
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
// matches and the search may start anywhere: it starts at the member found last, which a
// color's second element names again, and goes on to the next, where a file written in
// type-information order has the one after.
class MemberFinder {
 public:
  explicit MemberFinder(const InterfaceInfo& info) : info_(info) {}

  // `tag` is the child's name as NodeNameUtf8 gives it.
  const MemberEntry& Find(const xml::Element& child, std::string_view tag) {
    const std::vector<std::string_view>& names = info_.TagNames();
    for (std::size_t k = 0; k < names.size(); ++k) {
      std::size_t i = last_ + k;
      if (i >= names.size()) i -= names.size();
      if (EqualsIgnoreCaseAscii(names[i], tag)) {
        last_ = i;
        return info_.Members()[i];
      }
    }
    // No member, or one whose name UTF-8 cannot spell: the UTF-16 comparison decides.
    return info_.GetMember(child.NodeName());
  }

 private:
  const InterfaceInfo& info_;
  std::size_t last_ = 0;
};

// `value` is the child's value as the document holds it: lists and tables are read from it
// directly, any other value is put as a String.
void ApplyMember(LoadContext& context, IDispatch* object, const MemberEntry& member,
                 std::string_view value) {
  const DeclaredType& type = member.declared_type;
  if (!type.is_named) {
    if (type.var_type != automation::VT_VARIANT) {
      PutMember(object, member.id, Variant::String(automation::FromUtf8(value)));
    } else if (value.starts_with('[')) {
      PutMember(object, member.id, ParseDoubleArray(value));
    } else if (value.starts_with('{')) {
      PutMember(object, member.id, ParseDoubleMatrix(value));
    }
    return;
  }
  if (type.type_kind == automation::TKIND_ENUM) {
    PutMember(object, member.id, Variant::String(automation::FromUtf8(value)));
  } else if (automation::SameText(type.type_name, u"qnColor")) {
    const Variant color = GetMember(object, member.id);
    PutMember(ObjectOf(color), u"StringValue", Variant::String(automation::FromUtf8(value)));
  } else if (const char16_t* collection = TableCollectionOf(type)) {
    RestoreReference(context, object, member, collection, automation::FromUtf8(value));
  }
}

void ApplyChild(const Variant& draw, const Variant& object_value, IDispatch* object,
                MemberFinder& members, const xml::Node& node, Variant& combine, int depth,
                LoadContext& context) {
  const xml::Element child = node.AsElement();
  const std::string_view tag = child.NodeNameUtf8();
  if (tag == "Entities") {
    LoadEntities(draw, object_value, child, combine, depth, context);
    return;
  }
  const std::string_view value = child.FirstAttributeUtf8();
  if (tag == "CombineList") combine = ParseDoubleArray(value);
  if (tag == "InsertAttributes") {
    SetInsertAttributes(object, automation::FromUtf8(value));
    return;
  }
  ApplyMember(context, object, members.Find(child, tag), value);
}

}  // namespace

void LoadAttributes(const Variant& oDraw, const Variant& oObject, const xml::Element& oElement,
                    int depth, LoadContext* context) {
  CheckNestingDepth(depth);
  std::optional<LoadContext> own_context;
  if (!context) context = &own_context.emplace(oDraw);
  Variant combine;
  const Variant object_value = oObject;
  IDispatch* object = ObjectOf(object_value);
  MemberFinder members(ThreadTypeInfoService().InterfaceInfoFromObject(object));
  const xml::NodeList children = oElement.ChildNodes();
  for (xml::Node node = children.First(); !node.IsNull(); node = xml::NodeList::Next(node)) {
    try {
      ApplyChild(oDraw, object_value, object, members, node, combine, depth, *context);
    } catch (const automation::Error&) {
      // A child that cannot be applied is skipped; what it did before failing stays done.
    } catch (const std::bad_alloc&) {
      // Out of memory is an error like any other here.
    }
  }
}

}  // namespace qnxml
