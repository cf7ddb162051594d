// What a drawing component's objects offer, told by their own type information: every
// interface found from the drawing and the objects reachable from it, with each member's
// invoke kinds, declared type and parameters, and the kinds CreateInstance makes.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "automation/dispatch.h"

namespace qnxml_cli {

struct ParameterListing {
  std::string name;  // empty when the type information names none
  std::string type;
};

struct MemberListing {
  std::string name;
  std::uint16_t invoke_kinds = 0;  // DISPATCH_METHOD, _PROPERTYGET, _PROPERTYPUT, _PROPERTYPUTREF
  std::string type;                // of the value got, put or returned
  std::vector<ParameterListing> parameters;  // of a method or an indexed get
};

struct InterfaceListing {
  std::string name;
  std::string kind;  // "interface" or "enumeration"
  std::vector<MemberListing> members;
};

struct CreatableKind {
  std::int32_t code = 0;
  std::string interface_name;
};

struct TypeListing {
  std::vector<InterfaceListing> interfaces;  // sorted by name
  std::vector<CreatableKind> creatable;      // by code
};

// Walks `drawing`: its type information, the named types its members declare, every object its
// gets without arguments give, every item of a collection (Count and Item), and what
// CreateInstance makes for the codes 0 to 255. The objects read are only read.
TypeListing ListTypes(automation::IDispatch* drawing);

// The interface of that name, compared ignoring case; null when there is none.
const InterfaceListing* FindInterface(const TypeListing& listing, const std::string& name);

// "get, put", "method", ...
std::string InvokeKindsText(std::uint16_t invoke_kinds);

// For people: one block per interface, one line per member.
std::string TypesText(const TypeListing& listing, const InterfaceListing* only = nullptr);
std::string TypesJson(const TypeListing& listing, const InterfaceListing* only = nullptr);
// The generated part of the object model's documentation.
std::string TypesMarkdown(const TypeListing& listing);

inline constexpr const char* kTypesUsage = "qnxml types [INTERFACE] [--json|--markdown]";
inline constexpr const char* kTypesHelp =
    "Lists every interface of the reference drawing component, found from the sample drawing's\n"
    "type information and the objects reachable from it: each member with its declared type,\n"
    "parameters and invoke kinds (get, put, put by reference, method), then the kinds that\n"
    "CreateInstance makes by code. INTERFACE (any letter case) lists that one alone; --json\n"
    "prints the same as JSON, --markdown the listing of docs/object-model.md.";

struct TypesOptions {
  std::optional<std::string> interface_name = {};
  bool json = false;
  bool markdown = false;
};

// Raises UsageError for an interface that is not there or for --json with --markdown.
int RunTypes(const TypesOptions& options, std::ostream& out);

}  // namespace qnxml_cli
