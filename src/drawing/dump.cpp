/*
 * Turns a tree of automation objects into text using only their type information and late-bound
 * calls. ReadInterface reduces an interface to its readable members, and Dumper caches that result
 * so that it is worked out once for each interface. DumpObject writes one object's line, then goes
 * down into the objects its members hold, and last into the items of a container. The value
 * writers append to the same growing text, which is converted to UTF-8 at the end.
 */
#include "drawing/dump.h"

#include <map>
#include <span>
#include <vector>

#include "automation/call.h"
#include "automation/conversions.h"
#include "automation/error.h"
#include "automation/safearray.h"
#include "automation/typeinfo.h"
#include "automation/unicode.h"

namespace drawing {

using automation::ComPtr;
using automation::DispId;
using automation::IDispatch;
using automation::ITypeInfo;
using automation::Variant;

namespace {

// What the dump needs of one member name, from its type information.
struct MemberView {
  std::u16string name;
  DispId id = automation::DISPID_UNKNOWN;
  // The kinds of the functions that share this name, joined as bits. The set-by-reference bit
  // later tells a reference to another object from an object held as a child.
  std::uint16_t invoke_kinds = 0;
  bool readable = false;  // a property get without arguments
  bool is_color = false;  // declared qnColor
};

struct InterfaceView {
  std::u16string name;
  std::vector<MemberView> members;
  bool has_items = false;       // Count and Item(index)
  bool has_attributes = false;  // GetNumOfAttributes
};

// A built-in type or a type that cannot be resolved counts as no color, so a failed lookup changes
// how the member is written but does not stop the dump.
bool DeclaredColor(ITypeInfo* type_info, const automation::TypeDesc& type) {
  if (type.vt != automation::VT_USERDEFINED) return false;
  ComPtr<ITypeInfo> named;
  if (automation::Failed(type_info->GetRefTypeInfo(type.hreftype, named.Put()))) return false;
  return automation::TypeInfoName(named.Get()) == u"qnColor";
}

// Type information lists the getter and the setters of one property as separate functions; this
// merges them under the first spelling met, ignoring case. The returned reference points into the
// vector, so it holds only until a later call adds a member.
MemberView& EntryFor(InterfaceView& view, const std::u16string& name) {
  for (MemberView& member : view.members) {
    if (automation::EqualsIgnoreCase(member.name, name)) return member;
  }
  view.members.push_back(MemberView{name});
  return view.members.back();
}

InterfaceView ReadInterface(ITypeInfo* type_info) {
  InterfaceView view;
  view.name = automation::TypeInfoName(type_info);
  automation::TypeAttr attr;
  // Without the attributes the number of functions is unknown, so the object is still dumped, but
  // by name alone.
  if (automation::Failed(type_info->GetTypeAttr(&attr))) return view;
  for (std::uint32_t i = 0; i < attr.cFuncs; ++i) {
    const automation::FuncDesc* func = nullptr;
    if (automation::Failed(type_info->GetFuncDesc(i, &func))) continue;
    MemberView& member = EntryFor(view, func->name);
    member.invoke_kinds = static_cast<std::uint16_t>(member.invoke_kinds | func->invkind);
    // A getter with parameters stays unreadable because the dump would have no arguments to give
    // it.
    if (func->invkind == automation::DISPATCH_PROPERTYGET && func->params.empty()) {
      member.readable = true;
      member.id = func->memid;
      member.is_color = DeclaredColor(type_info, func->result);
    }
  }
  bool has_count = false;
  bool has_item = false;
  // Count must be readable, but Item is matched by name alone, since its index parameter keeps it
  // from being marked readable. Unlike the merge above, these comparisons respect case.
  for (const MemberView& member : view.members) {
    has_count = has_count || (member.readable && member.name == u"Count");
    has_item = has_item || member.name == u"Item";
    view.has_attributes = view.has_attributes || member.name == u"GetNumOfAttributes";
  }
  view.has_items = has_count && has_item;
  return view;
}

// Line breaks are escaped because a raw one would split the object's line and upset a comparison
// by lines.
void AppendQuoted(std::u16string_view text, std::u16string& out) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  out.push_back(u'"');
  for (char16_t c : text) {
    switch (c) {
      case u'"':
        out += u"\\\"";
        break;
      case u'\\':
        out += u"\\\\";
        break;
      case u'\n':
        out += u"\\n";
        break;
      case u'\r':
        out += u"\\r";
        break;
      case u'\t':
        out += u"\\t";
        break;
      default:
        // Other control characters become two hexadecimal digits: code 31 gives 1 from the upper
        // four bits and F from the lower, written as \x1F.
        if (c < 0x20) {
          out += u"\\x";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back(u'"');
}

// Declared early because arrays and values call each other: an element may itself be an array.
void AppendValue(const Variant& value, std::u16string& out);

void AppendArray(const automation::SafeArray& array, std::u16string& out) {
  auto element = [&array](std::uint32_t row, std::uint32_t column) {
    // Rows and columns are counted from 0 and shifted by the lower bound, so row 0 of an array
    // that starts at 1 reads index 1. The sum is formed in 64 bits to keep it from overflowing
    // before it is narrowed.
    const auto r = static_cast<std::int32_t>(array.LBound(1) + static_cast<std::int64_t>(row));
    if (array.Dims() == 1) return array.Get({r});
    const auto c = static_cast<std::int32_t>(array.LBound(2) + static_cast<std::int64_t>(column));
    return array.Get({r, c});
  };
  auto append_row = [&](std::uint32_t count, auto at) {
    out.push_back(u'[');
    for (std::uint32_t i = 0; i < count; ++i) {
      if (i) out.push_back(u',');
      AppendValue(at(i), out);
    }
    out.push_back(u']');
  };
  // A list of 1 and 2 is written as [1,2], and a table with a second row of 3 and 4 as
  // {[1,2][3,4]}, with nothing between the rows.
  if (array.Dims() == 1) {
    append_row(array.Count(1), [&](std::uint32_t i) { return element(i, 0); });
    return;
  }
  if (array.Dims() != 2) {
    out += u"<array of " + automation::StringFromLong(array.Dims()) + u" dimensions>";
    return;
  }
  out.push_back(u'{');
  for (std::uint32_t r = 0; r < array.Count(1); ++r) {
    append_row(array.Count(2), [&](std::uint32_t c) { return element(r, c); });
  }
  out.push_back(u'}');
}

void AppendValue(const Variant& input, std::u16string& out) {
  const Variant& value = input.Deref();
  if (value.IsArray()) {
    if (value.AsArray()) {
      AppendArray(*value.AsArray(), out);
    } else {
      out += u"<no array>";
    }
    return;
  }
  switch (value.Type()) {
    case automation::VT_EMPTY:
      out += u"Empty";
      return;
    case automation::VT_NULL:
      out += u"Null";
      return;
    case automation::VT_BSTR:
      AppendQuoted(value.AsString(), out);
      return;
    // An object met inside a value gives only its class name and is not entered, so references
    // that form a circle cannot trap the dump here.
    case automation::VT_DISPATCH:
      out += automation::TypeName(value);
      return;
    default:
      automation::AppendVariantText(value, out);
      return;
  }
}

class Dumper {
 public:
  std::string Run(IDispatch* root) {
    DumpObject(root, 0, {});
    return automation::ToUtf8(text_);
  }

 private:
  // DumpObject keeps the returned reference while its children add further views. That works
  // because a std::map does not move its entries on insertion; a vector or a flat map would break
  // it.
  const InterfaceView& ViewOf(IDispatch* object) {
    ComPtr<ITypeInfo> type_info = automation::InterfaceInfoOf(object);
    if (!type_info) automation::Raise(automation::Error::TypeMismatch());
    auto found = views_.find(type_info.Get());
    if (found == views_.end()) {
      found =
          views_.emplace(type_info.Get(), Cached{type_info, ReadInterface(type_info.Get())}).first;
    }
    return found->second.view;
  }

  void DumpObject(IDispatch* object, int depth, std::u16string_view label) {
    const InterfaceView& view = ViewOf(object);
    // Children wait here until the parent's line is finished, and the stored values keep them
    // alive until then.
    std::vector<std::pair<std::u16string, Variant>> children;
    text_.append(static_cast<std::size_t>(depth) * 2, u' ');
    text_ += label;
    text_ += view.name;
    for (const MemberView& member : view.members) {
      if (!member.readable) continue;
      Variant value = automation::Invoke(object, member.id, automation::DISPATCH_PROPERTYGET, {});
      const bool is_object = value.Deref().Type() == automation::VT_DISPATCH;
      // Only an object that the member holds as its own gets lines below. Colors, and members that
      // can be set by reference, are written in place: a referenced style has its own lines in its
      // table, and entering it from each user would repeat it.
      if (is_object && value.Deref().AsObject() && !member.is_color &&
          !(member.invoke_kinds & automation::DISPATCH_PROPERTYPUTREF)) {
        children.emplace_back(member.name, std::move(value));
        continue;
      }
      text_ += u' ';
      text_ += member.name;
      text_ += u'=';
      AppendMemberValue(member, value);
    }
    if (view.has_attributes) AppendAttributes(object);
    text_ += u'\n';
    for (const auto& [name, child] : children) {
      DumpObject(child.Deref().AsObject(), depth + 1, name + u": ");
    }
    if (view.has_items) DumpItems(object, depth + 1);
  }

  // An empty object reference is written as a plain value, since it has no property to ask for. A
  // reference to a style named STANDARD ends in ("STANDARD").
  void AppendMemberValue(const MemberView& member, const Variant& value) {
    IDispatch* object =
        value.Deref().Type() == automation::VT_DISPATCH ? value.Deref().AsObject() : nullptr;
    if (!object) {
      AppendValue(value, text_);
      return;
    }
    const std::u16string_view property = member.is_color ? u"StringValue" : u"Name";
    text_ += automation::TypeName(value);
    text_ += u'(';
    AppendValue(automation::GetProperty(object, property), text_);
    text_ += u')';
  }

  // Reads each tag by index and then the value by that tag. Tags are written bare and texts
  // quoted, as in Attributes=[A="1",B="2"].
  void AppendAttributes(IDispatch* insert) {
    const std::int32_t count =
        automation::LongFromVariant(automation::CallMethod(insert, u"GetNumOfAttributes", {}));
    text_ += u" Attributes=[";
    for (std::int32_t i = 0; i < count; ++i) {
      Variant index = Variant::Long(i);
      const Variant tag =
          automation::CallMethod(insert, u"GetAttribTagItem", std::span<Variant>(&index, 1));
      if (i) text_ += u',';
      text_ += automation::StringFromVariant(tag);
      text_ += u'=';
      AppendValue(automation::CallMethod(insert, u"GetAttribValue", {tag}), text_);
    }
    text_ += u']';
  }

  void DumpItems(IDispatch* container, int depth) {
    const std::int32_t count =
        automation::LongFromVariant(automation::GetProperty(container, u"Count"));
    // The identifier is looked up once for the whole loop. The call below asks for a property get
    // and a method together, so a container may declare Item either way.
    const DispId item = automation::GetDispId(container, u"Item");
    for (std::int32_t i = 0; i < count; ++i) {
      Variant index = Variant::Long(i);
      const Variant entity = automation::Invoke(
          container, item, automation::DISPATCH_PROPERTYGET | automation::DISPATCH_METHOD,
          std::span<Variant>(&index, 1));
      DumpObject(automation::ObjectOf(entity), depth, u"[" + automation::StringFromLong(i) + u"] ");
    }
  }

  // Were the type information released, its address could be given to another one, and the map
  // would then return the wrong view.
  struct Cached {
    ComPtr<ITypeInfo> type_info;  // keeps the key alive
    InterfaceView view;
  };
  // Address order can differ from run to run, but the map is only searched and not walked, so the
  // output does not depend on it.
  std::map<ITypeInfo*, Cached> views_;
  std::u16string text_;
};

}  // namespace

// Each call uses a new Dumper, so no text or cached view carries over from an earlier drawing.
std::string DumpDrawing(IDispatch* drawing) {
  if (!drawing) automation::Raise(automation::Error::ObjectNotSet());
  return Dumper().Run(drawing);
}

}  // namespace drawing
