// What the type-information service reads from type information built by hand, with its
// functions in any order.
#include "qnxml/host/type_info_service.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/dispatch.h"
#include "automation/typeinfo.h"

namespace {

using automation::FuncDesc;
using automation::TypeDesc;

constexpr std::uint16_t kGet = automation::DISPATCH_PROPERTYGET;
constexpr std::uint16_t kPut = automation::DISPATCH_PROPERTYPUT;
constexpr std::uint16_t kPutRef = automation::DISPATCH_PROPERTYPUTREF;

// The one reference, qnLayer, has index 0, which is what a user-defined TypeDesc with 0 as its
// second value points to.
automation::ComPtr<automation::ITypeInfo> Interface(std::vector<FuncDesc> funcs) {
  automation::TypeDescription layer;
  layer.name = u"qnLayer";
  automation::TypeDescription description;
  description.name = u"qnThing";
  description.funcs = std::move(funcs);
  description.references = {automation::MakeTypeInfo(std::move(layer))};
  return automation::MakeTypeInfo(std::move(description));
}

// Each function gets the same id and name, so that the service has to join them into one member.
// The type goes into the result for a put too, not into a parameter.
FuncDesc Func(std::uint16_t kind, TypeDesc type) {
  FuncDesc func;
  func.memid = 7;
  func.name = u"Layer";
  func.invkind = kind;
  func.result = type;
  return func;
}

// A property's declared type is what its get yields, wherever the get stands among the
// functions; a member without a get takes its put's.
TEST(TypeInfoService, AMembersDeclaredTypeIsItsGets) {
  const TypeDesc text{automation::VT_BSTR, 0};
  const TypeDesc number{automation::VT_R8, 0};
  const TypeDesc layer{automation::VT_USERDEFINED, 0};
  struct Case {
    const char* what;
    std::vector<FuncDesc> funcs;
    bool named;
    automation::VarType var_type;
    std::uint16_t kinds;
  };
  // Put and get differ in type on purpose, so the result shows which one was used: a text put
  // before a number get must give VT_R8, and only the put alone gives VT_BSTR.
  const Case cases[] = {
      {"put before get",
       {Func(kPut, text), Func(kGet, number)},
       false,
       automation::VT_R8,
       kGet | kPut},
      {"get before put",
       {Func(kGet, number), Func(kPut, text)},
       false,
       automation::VT_R8,
       kGet | kPut},
      {"put and put-by-reference before a get of a named type",
       {Func(kPut, text), Func(kPutRef, number), Func(kGet, layer)},
       true,
       automation::VT_USERDEFINED,
       kGet | kPut | kPutRef},
      {"put alone", {Func(kPut, text)}, false, automation::VT_BSTR, kPut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const qnxml::InterfaceInfo info(Interface(c.funcs));
    // Two or three functions of one property still make a single entry.
    ASSERT_EQ(info.Members().size(), 1u);
    // The functions are named "Layer"; the lookup in lower case finds the member all the same.
    const qnxml::MemberEntry& member = info.GetMember(u"layer");
    EXPECT_EQ(member.declared_type.is_named, c.named);
    EXPECT_EQ(member.declared_type.var_type, c.var_type);
    // Only a named type carries a name; for a built-in one it stays empty.
    EXPECT_EQ(member.declared_type.type_name, c.named ? u"qnLayer" : u"");
    // The kinds of all the functions are combined, including those whose type was passed over.
    EXPECT_EQ(member.invoke_kinds, c.kinds);
    EXPECT_EQ(member.id, 7);
  }
}

}  // namespace
