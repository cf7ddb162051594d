/*
 * Finds out which interfaces and members the drawing component offers by walking live objects and
 * their type information, then prints them as text, JSON or Markdown. RunTypes builds a sample
 * drawing; ListTypes sends a TypeWalk through the objects reachable from it and through what
 * CreateInstance makes. The walk gathers types by name, and only when it is done are they turned
 * into listings, with the functions of one member merged. The printers work from that plain
 * TypeListing and call no objects.
 */
#include "type_listing.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "automation/call.h"
#include "automation/conversions.h"
#include "automation/error.h"
#include "automation/typeinfo.h"
#include "automation/unicode.h"
#include "command_context.h"
#include "drawing/drawing.h"

namespace qnxml_cli {

namespace {

using automation::ComPtr;
using automation::DISPATCH_METHOD;
using automation::DISPATCH_PROPERTYGET;
using automation::DISPATCH_PROPERTYPUT;
using automation::DISPATCH_PROPERTYPUTREF;
using automation::FuncDesc;
using automation::IDispatch;
using automation::ITypeInfo;
using automation::TypeAttr;
using automation::TypeDesc;
using automation::Variant;

// The codes CreateInstance is asked for: far more than any component of this model makes.
constexpr std::int32_t kLastProbedCode = 255;

// Null stands both for a built-in type and for a reference that does not resolve. hreftype is
// looked at only for VT_USERDEFINED.
ComPtr<ITypeInfo> ReferencedType(ITypeInfo* owner, const TypeDesc& type) {
  ComPtr<ITypeInfo> named;
  if (type.vt != automation::VT_USERDEFINED ||
      automation::Failed(owner->GetRefTypeInfo(type.hreftype, named.Put()))) {
    return nullptr;
  }
  return named;
}

// Accepts null, so the result of ReferencedType can be passed straight in.
std::optional<TypeAttr> AttributesOf(ITypeInfo* type) {
  TypeAttr attr;
  if (!type || automation::Failed(type->GetTypeAttr(&attr))) return std::nullopt;
  return attr;
}

// The result holds plain pointers handed out by the type information, so `type` must stay alive
// while they are used. Functions whose description cannot be had are left out.
std::vector<const FuncDesc*> FunctionsOf(ITypeInfo* type) {
  std::vector<const FuncDesc*> functions;
  const std::optional<TypeAttr> attr = AttributesOf(type);
  if (!attr) return functions;
  for (std::uint32_t i = 0; i < attr->cFuncs; ++i) {
    const FuncDesc* desc = nullptr;
    if (automation::Succeeded(type->GetFuncDesc(i, &desc)) && desc) functions.push_back(desc);
  }
  return functions;
}

std::string TypeText(ITypeInfo* owner, const TypeDesc& type) {
  if (const ComPtr<ITypeInfo> named = ReferencedType(owner, type)) {
    return automation::ToUtf8(automation::TypeInfoName(named.Get()));
  }
  // "nothing" is also the word MemberLine tests for when it leaves out the "As" part, so the two
  // must stay the same.
  if (type.vt == automation::VT_VOID || type.vt == automation::VT_EMPTY) return "nothing";
  return automation::ToUtf8(automation::TypeNameOfVarType(type.vt));
}

// Whether a value of this declared type may be an object worth visiting.
bool MayHoldObject(ITypeInfo* owner, const TypeDesc& type) {
  if (type.vt == automation::VT_DISPATCH) return true;
  // A named type counts unless it is an enumeration, whose values are not objects. One that cannot
  // be resolved or described counts as no object.
  const std::optional<TypeAttr> attr = AttributesOf(ReferencedType(owner, type).Get());
  return attr && attr->typekind != automation::TKIND_ENUM;
}

// One member from the functions the type information lists for it, one per invoke kind. A
// put lists the value put as its last parameter: it is the member's type, not a parameter.
void MergeFunction(ITypeInfo* owner, const FuncDesc& desc, MemberListing& member) {
  // No kind recorded yet means that this is the member's first function.
  const bool first = member.invoke_kinds == 0;
  member.invoke_kinds |= desc.invkind;
  const bool is_put = (desc.invkind & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  // A get or a method sets the type whatever the order; a put sets it only when it comes first,
  // and a get that follows replaces it.
  if (first || !is_put) member.type = TypeText(owner, desc.result);
  std::size_t count = desc.params.size();
  // Leaves a put with the same parameters as its get: (index, value) counts as one, like (index).
  if (is_put && count > 0) --count;
  // A later put never changes the parameters. A later get or method replaces them unless it has
  // fewer: after a put counted as one parameter, a get with one takes over, and its parameter
  // names with it.
  if (!first && (is_put || count < member.parameters.size())) return;
  member.parameters.clear();
  for (std::size_t i = 0; i < count; ++i) {
    ParameterListing parameter;
    // There may be fewer names than parameters. The name then stays empty, and each printer
    // decides what to show instead.
    if (i < desc.param_names.size()) parameter.name = automation::ToUtf8(desc.param_names[i]);
    parameter.type = TypeText(owner, desc.params[i]);
    member.parameters.push_back(std::move(parameter));
  }
}

// ASCII lower case, the way automation compares member names.
std::string LowerAscii(std::string text) {
  // Bytes outside A to Z stay as they are, so UTF-8 text remains intact.
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

InterfaceListing DescribeInterface(ITypeInfo* type, const std::string& name) {
  InterfaceListing listing;
  listing.name = name;
  const std::optional<TypeAttr> attr = AttributesOf(type);
  // A type whose attributes cannot be read is listed as an interface, without members.
  listing.kind = attr && attr->typekind == automation::TKIND_ENUM ? "enumeration" : "interface";
  std::map<std::string, std::size_t> index;  // by lower-case name: names resolve so
  for (const FuncDesc* desc : FunctionsOf(type)) {
    // The current size is the position a new member will get. If "Name" comes first as a get it is
    // added at 0; its put then finds the entry and merges into position 0. Members so keep the
    // order and spelling of their first function.
    auto [at, added] =
        index.emplace(LowerAscii(automation::ToUtf8(desc->name)), listing.members.size());
    if (added) {
      listing.members.emplace_back();
      listing.members.back().name = automation::ToUtf8(desc->name);
    }
    MergeFunction(type, *desc, listing.members[at->second]);
  }
  return listing;
}

// Collects the types and visits the objects; an object is visited once, by identity.
class TypeWalk {
 public:
  void VisitType(ITypeInfo* type) {
    if (!type) return;
    const std::string name = automation::ToUtf8(automation::TypeInfoName(type));
    // The type is recorded before its functions are followed, which ends the recursion when types
    // refer to each other in a circle. Types are told apart by name alone, and one without a name
    // is not listed.
    if (name.empty() || !types_.emplace(name, ComPtr<ITypeInfo>(type)).second) return;
    for (const FuncDesc* desc : FunctionsOf(type)) {
      VisitType(ReferencedType(type, desc->result).Get());
      for (const TypeDesc& param : desc->params)
        VisitType(ReferencedType(type, param).Get());
    }
  }

  void VisitObject(IDispatch* object) {
    // Marked as visited before its members are read, so a child that leads back to its parent does
    // not loop.
    if (!object || !FirstVisit(object)) return;
    const ComPtr<ITypeInfo> type = automation::InterfaceInfoOf(object);
    if (!type) return;
    VisitType(type.Get());
    bool has_count = false;
    std::optional<automation::DispId> item;
    for (const FuncDesc* desc : FunctionsOf(type.Get())) {
      // Plain methods are not called, because a call could change the drawing being walked.
      if (!(desc->invkind & DISPATCH_PROPERTYGET)) continue;
      // Only members that need no argument can be read blindly, and the declared type spares
      // reading plain numbers and strings.
      if (desc->params.empty() && MayHoldObject(type.Get(), desc->result)) {
        VisitValue([&] { return automation::Invoke(object, desc->memid, desc->invkind, {}); });
      }
      has_count = has_count || automation::EqualsIgnoreCase(desc->name, u"Count");
      // Kept for after the loop, because Count may be listed later than Item and both are needed
      // to go through a collection.
      if (desc->params.size() == 1 && automation::EqualsIgnoreCase(desc->name, u"Item")) {
        item = desc->memid;
      }
    }
    if (has_count && item) VisitItems(object, *item);
  }

  // What CreateInstance makes for each code it takes; the objects made are visited too.
  std::vector<CreatableKind> ProbeCreateInstance(IDispatch* drawing) {
    std::vector<CreatableKind> kinds;
    // Codes 0 to 255 are tried one by one. A code that is refused raises, which skips only that
    // code.
    for (std::int32_t code = 0; code <= kLastProbedCode; ++code) {
      try {
        const Variant made =
            automation::CallMethod(drawing, u"CreateInstance", {Variant::Long(code)});
        IDispatch* object = automation::ObjectOf(made);
        // Adds the types of the new object to the walk, including those the drawing itself did not
        // lead to.
        VisitObject(object);
        const std::u16string name =
            automation::TypeInfoName(automation::InterfaceInfoOf(object).Get());
        if (!name.empty()) kinds.push_back(CreatableKind{code, automation::ToUtf8(name)});
      } catch (const automation::Error&) {
        // Not a code of this component.
      }
    }
    return kinds;
  }

  // The map keeps the names sorted, so the listing comes out in the same order whatever path the
  // walk took.
  std::vector<InterfaceListing> Interfaces() const {
    std::vector<InterfaceListing> listings;
    for (const auto& [name, type] : types_)
      listings.push_back(DescribeInterface(type.Get(), name));
    return listings;
  }

 private:
  // One object may hand out different interface pointers, but COM requires that asking for
  // IUnknown gives the same one each time, so that pointer serves as identity. An object that does
  // not answer is treated as already visited.
  bool FirstVisit(IDispatch* object) {
    ComPtr<automation::IUnknown> identity;
    if (automation::Failed(object->QueryInterface(automation::IID_IUnknown, identity.PutVoid()))) {
      return false;
    }
    if (!seen_.insert(identity.Get()).second) return false;
    // Held, so that no object visited goes and leaves its address to another.
    held_.push_back(std::move(identity));
    return true;
  }

  // Takes the read as a callable so that it runs inside the try block, where its errors are
  // caught. `value` holds the object while it is visited.
  template <class Get>
  void VisitValue(Get&& get) {
    try {
      const Variant value = get();
      // A property may return a reference to another variant; the object is looked for in what it
      // refers to.
      const Variant& target = value.Deref();
      if (target.Type() == automation::VT_DISPATCH) VisitObject(target.AsObject());
    } catch (const automation::Error&) {
      // A member that cannot be read now tells nothing more about the types.
    }
  }

  void VisitItems(IDispatch* collection, automation::DispId item) {
    std::int32_t count = 0;
    try {
      // A collection whose Count cannot be read, or is no number, is passed over.
      count = automation::LongFromVariant(automation::GetProperty(collection, u"Count"));
    } catch (const automation::Error&) {
      return;
    }
    // Indexes start at 0: a count of 3 asks for 0, 1 and 2. An item that raises is skipped and the
    // rest are still visited.
    for (std::int32_t i = 0; i < count; ++i) {
      VisitValue([&] {
        Variant index = Variant::Long(i);
        // Both kinds are passed, so Item is reached whether it is declared as a property or as a
        // method.
        return automation::Invoke(collection, item, DISPATCH_PROPERTYGET | DISPATCH_METHOD,
                                  std::span<Variant>(&index, 1));
      });
    }
  }

  std::map<std::string, ComPtr<ITypeInfo>> types_;
  std::set<automation::IUnknown*> seen_;
  std::vector<ComPtr<automation::IUnknown>> held_;
};

std::string Signature(const MemberListing& member) {
  std::string text;
  for (std::size_t i = 0; i < member.parameters.size(); ++i) {
    const ParameterListing& parameter = member.parameters[i];
    if (i > 0) text += ", ";
    // Parameters without a name are numbered by position from 1, so an unnamed second one reads
    // "arg2".
    text += (parameter.name.empty() ? "arg" + std::to_string(i + 1) : parameter.name) + " As " +
            parameter.type;
  }
  return "(" + text + ")";
}

// "Item(iIndex As Variant) As qnLayer"; a property without parameters as "Name As String".
std::string MemberLine(const MemberListing& member) {
  const bool method = (member.invoke_kinds & DISPATCH_METHOD) != 0;
  std::string line = member.name;
  // A method keeps its parentheses even when empty, "Clear()", which tells it apart from a
  // property in the text listing.
  if (method || !member.parameters.empty()) line += Signature(member);
  if (member.type != "nothing") line += " As " + member.type;
  return line;
}

// The pointers lead into `listing`, or are `only` itself, so both must outlive the result.
std::vector<const InterfaceListing*> Selected(const TypeListing& listing,
                                              const InterfaceListing* only) {
  std::vector<const InterfaceListing*> selected;
  if (only) {
    selected.push_back(only);
  } else {
    for (const InterfaceListing& i : listing.interfaces)
      selected.push_back(&i);
  }
  return selected;
}

}  // namespace

// Interfaces() comes last because probing CreateInstance can still add types to the walk.
TypeListing ListTypes(IDispatch* drawing) {
  TypeWalk walk;
  walk.VisitObject(drawing);
  TypeListing listing;
  listing.creatable = walk.ProbeCreateInstance(drawing);
  listing.interfaces = walk.Interfaces();
  return listing;
}

// Letter case does not matter in ASCII. The result points into `listing` and is null when no name
// matches.
const InterfaceListing* FindInterface(const TypeListing& listing, const std::string& name) {
  for (const InterfaceListing& i : listing.interfaces) {
    if (LowerAscii(i.name) == LowerAscii(name)) return &i;
  }
  return nullptr;
}

std::string InvokeKindsText(std::uint16_t invoke_kinds) {
  // The order here fixes the order of the words, so a property reads "get, put" whichever function
  // was listed first.
  static constexpr std::pair<std::uint16_t, const char*> kKinds[] = {
      {DISPATCH_PROPERTYGET, "get"},
      {DISPATCH_PROPERTYPUT, "put"},
      {DISPATCH_PROPERTYPUTREF, "put by reference"},
      {DISPATCH_METHOD, "method"},
  };
  std::string text;
  for (const auto& [bit, name] : kKinds) {
    if (!(invoke_kinds & bit)) continue;
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

std::string TypesText(const TypeListing& listing, const InterfaceListing* only) {
  std::ostringstream out;
  for (const InterfaceListing* i : Selected(listing, only)) {
    out << i->name << (i->kind == "enumeration" ? " (enumeration)" : "") << "\n";
    // Measured for each interface separately, so one long member does not widen the others'
    // columns. With a longest line of 14, a line of 10 is followed by 6 spaces, which leaves at
    // least two before the kinds.
    std::size_t width = 0;
    for (const MemberListing& m : i->members)
      width = std::max(width, MemberLine(m).size());
    for (const MemberListing& m : i->members) {
      const std::string line = MemberLine(m);
      out << "  " << line << std::string(width - line.size() + 2, ' ')
          << InvokeKindsText(m.invoke_kinds) << "\n";
    }
  }
  // The codes belong to the component as a whole and are left out when a single interface was
  // asked for.
  if (!only && !listing.creatable.empty()) {
    out << "CreateInstance codes\n";
    for (const CreatableKind& kind : listing.creatable)
      out << "  " << kind.code << "  " << kind.interface_name << "\n";
  }
  return out.str();
}

std::string TypesJson(const TypeListing& listing, const InterfaceListing* only) {
  // ordered_json keeps keys in the order they are added, where the library's default type would
  // sort them.
  nlohmann::ordered_json interfaces = nlohmann::ordered_json::array();
  for (const InterfaceListing* i : Selected(listing, only)) {
    nlohmann::ordered_json members = nlohmann::ordered_json::array();
    for (const MemberListing& m : i->members) {
      nlohmann::ordered_json kinds = nlohmann::ordered_json::array();
      for (std::uint16_t bit :
           {DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT, DISPATCH_PROPERTYPUTREF, DISPATCH_METHOD}) {
        // Asked for one bit at a time, InvokeKindsText gives a single word, so "invoke" becomes an
        // array such as ["get", "put"] rather than one joined string.
        if (m.invoke_kinds & bit) kinds.push_back(InvokeKindsText(bit));
      }
      nlohmann::ordered_json parameters = nlohmann::ordered_json::array();
      for (const ParameterListing& p : m.parameters)
        parameters.push_back({{"name", p.name}, {"type", p.type}});
      members.push_back(
          {{"name", m.name}, {"invoke", kinds}, {"type", m.type}, {"parameters", parameters}});
    }
    interfaces.push_back({{"name", i->name}, {"kind", i->kind}, {"members", members}});
  }
  nlohmann::ordered_json root = {{"interfaces", interfaces}};
  // For the whole listing the key is written even when no code was found, as an empty array; for a
  // single interface it is absent.
  if (!only) {
    nlohmann::ordered_json creatable = nlohmann::ordered_json::array();
    for (const CreatableKind& kind : listing.creatable)
      creatable.push_back({{"code", kind.code}, {"interface", kind.interface_name}});
    root["createInstance"] = creatable;
  }
  return root.dump(2) + "\n";
}

std::string TypesMarkdown(const TypeListing& listing) {
  std::ostringstream out;
  out << "## Kinds by `CreateInstance` code\n\n| code | interface |\n|---|---|\n";
  // Each link points to the heading written below for that interface. It is in lower case because
  // Markdown viewers commonly make heading anchors so.
  for (const CreatableKind& kind : listing.creatable)
    out << "| " << kind.code << " | [`" << kind.interface_name << "`](#"
        << LowerAscii(kind.interface_name) << ") |\n";
  out << "\n## Interfaces\n";
  for (const InterfaceListing& i : listing.interfaces) {
    out << "\n### " << i.name << "\n\n";
    // No member table follows for an enumeration.
    if (i.kind == "enumeration") {
      out << "An enumeration: a member of this type takes a number or a name.\n";
      continue;
    }
    out << "| member | invoke kinds | type | parameters |\n|---|---|---|---|\n";
    for (const MemberListing& m : i.members) {
      std::string parameters;
      for (const ParameterListing& p : m.parameters) {
        if (!parameters.empty()) parameters += ", ";
        // A parameter without a name shows only its type here, without the "argN" the text listing
        // makes up.
        parameters += (p.name.empty() ? "" : "`" + p.name + "` ") + p.type;
      }
      out << "| `" << m.name << "` | " << InvokeKindsText(m.invoke_kinds) << " | " << m.type
          << " | " << parameters << " |\n";
    }
  }
  return out.str();
}

int RunTypes(const TypesOptions& options, std::ostream& out) {
  // Conflicting options are refused before the sample is built.
  if (options.json && options.markdown)
    throw UsageError{"--json and --markdown exclude each other"};
  if (options.markdown && options.interface_name) {
    throw UsageError{"--markdown lists every interface"};
  }
  // The sample holds an object of every kind, so that every type is reached.
  const ComPtr<IDispatch> drawing = drawing::CreateDrawing();
  drawing::BuildSampleDrawing(drawing.Get());
  const TypeListing listing = ListTypes(drawing.Get());
  // Stays null when the whole listing is wanted; otherwise it points into `listing`, which lives
  // until the output is written.
  const InterfaceListing* only = nullptr;
  if (options.interface_name) {
    only = FindInterface(listing, *options.interface_name);
    if (!only) {
      throw UsageError{"no interface " + *options.interface_name + " (qnxml types lists them)"};
    }
  }
  if (options.markdown) {
    out << TypesMarkdown(listing);
  } else {
    out << (options.json ? TypesJson(listing, only) : TypesText(listing, only));
  }
  return 0;
}

}  // namespace qnxml_cli
