// The type information of the component's objects, read the way the library reads it.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "automation/typeinfo.h"
#include "drawing_fixture.h"
#include "support/named_call.h"

namespace drawing_test {
namespace {

using automation::ITypeInfo;

// Invoke kinds are bit flags: they are joined with | and tested with &, so a member that can be
// read and written is kGet | kPut.
constexpr std::uint16_t kGet = automation::DISPATCH_PROPERTYGET;
constexpr std::uint16_t kPut = automation::DISPATCH_PROPERTYPUT;
constexpr std::uint16_t kPutRef = automation::DISPATCH_PROPERTYPUTREF;
constexpr std::uint16_t kMethod = automation::DISPATCH_METHOD;

// One member name with the union of its invoke kinds and the declared type of its get.
struct MemberType {
  std::uint16_t invoke_kinds = 0;
  automation::VarType vt = automation::VT_EMPTY;
  std::u16string named;  // the named type's name, if any
  // Has a meaning only when named is not empty; otherwise this default simply stays.
  automation::TypeKind kind = automation::TKIND_ENUM;
};

struct InterfaceTypes {
  std::u16string name;
  // Names in the order of their first appearance, once each. The map below sorts by name and so
  // cannot tell the declared order.
  std::vector<std::u16string> order;
  std::map<std::u16string, MemberType> members;
};

// Folds the function descriptions of an interface into one entry per name, since a property's get
// and put are described separately. It checks with EXPECT because the ASSERT macros of the test
// library need a function that returns void.
InterfaceTypes TypesOf(const Variant& object) {
  ComPtr<ITypeInfo> info = automation::InterfaceInfoOf(Obj(object));
  EXPECT_TRUE(info);
  InterfaceTypes types;
  types.name = automation::TypeInfoName(info.Get());
  automation::TypeAttr attr;
  EXPECT_EQ(info->GetTypeAttr(&attr), automation::S_OK);
  for (std::uint32_t i = 0; i < attr.cFuncs; ++i) {
    const automation::FuncDesc* func = nullptr;
    EXPECT_EQ(info->GetFuncDesc(i, &func), automation::S_OK);
    // This test must come before the next line, where operator[] inserts the name and would make
    // it look already seen.
    if (!types.members.count(func->name)) types.order.push_back(func->name);
    MemberType& member = types.members[func->name];
    member.invoke_kinds = static_cast<std::uint16_t>(member.invoke_kinds | func->invkind);
    // The declared type is the get's, or a method's when there is no get.
    const bool reads =
        func->invkind == automation::DISPATCH_PROPERTYGET ||
        (func->invkind == automation::DISPATCH_METHOD && !(member.invoke_kinds & kGet));
    // A put adds its kind above but says nothing about the type. For Item, which is both get and
    // method, the get's type wins in either order: a method that follows a get is skipped, and a
    // get that follows a method overwrites it.
    if (!reads) continue;
    member.vt = func->result.vt;
    if (func->result.vt != automation::VT_USERDEFINED) continue;
    ComPtr<ITypeInfo> named;
    // The handle in hreftype has a meaning only to the type information it came from, so info
    // itself must resolve it.
    EXPECT_EQ(info->GetRefTypeInfo(func->result.hreftype, named.Put()), automation::S_OK);
    automation::TypeAttr named_attr;
    EXPECT_EQ(named->GetTypeAttr(&named_attr), automation::S_OK);
    member.named = automation::TypeInfoName(named.Get());
    member.kind = named_attr.typekind;
  }
  return types;
}

// The kind defaults to an object interface, so it has to be spelled out just for enumerations. An
// empty named demands that the declared type has no name.
struct MemberExpectation {
  std::u16string member;
  std::uint16_t invoke_kinds;
  automation::VarType vt;
  std::u16string named;
  automation::TypeKind kind = automation::TKIND_DISPATCH;
};

class TypeInfoTest : public DrawingTest {
 protected:
  // Invoke kinds must match exactly, so one kind too many fails as well, while members that are
  // not listed are ignored. The declared type is compared for members that have a get.
  void ExpectMembers(const Variant& object, const std::vector<MemberExpectation>& expected) {
    const InterfaceTypes types = TypesOf(object);
    for (const MemberExpectation& e : expected) {
      SCOPED_TRACE(Utf8(types.name + u"." + e.member));
      // Ends the helper when the name is absent, because at() on the next line would throw.
      ASSERT_TRUE(types.members.count(e.member));
      const MemberType& actual = types.members.at(e.member);
      EXPECT_EQ(actual.invoke_kinds, e.invoke_kinds);
      if (e.invoke_kinds & kGet) {
        EXPECT_EQ(actual.vt, e.vt);
      }
      EXPECT_EQ(actual.named, e.named);
      if (!e.named.empty()) {
        EXPECT_EQ(actual.kind, e.kind);
      }
    }
  }
};

TEST_F(TypeInfoTest, MembersTellApartEveryKindThatSavingAndLoadingDistinguish) {
  using automation::VT_USERDEFINED;
  // The line has one member for each distinction: Layer takes a reference, LayerName is its text
  // form, and StartPoint is a plain variant. PenColor and LineWeight both have a get, a put and a
  // named type, so only the kind of that type separates the color object from the enumeration.
  ExpectMembers(NewEntity(3), {
                                  {u"ObjectType", kGet, automation::VT_I4, u""},
                                  {u"Layer", kGet | kPutRef, VT_USERDEFINED, u"qnLayer"},
                                  {u"LayerName", kGet | kPut, automation::VT_BSTR, u""},
                                  {u"PenColor", kGet | kPut, VT_USERDEFINED, u"qnColor"},
                                  {u"LineWeight", kGet | kPut, VT_USERDEFINED, u"qnLineWeight",
                                   automation::TKIND_ENUM},
                                  {u"Visible", kGet | kPut, automation::VT_BOOL, u""},
                                  {u"Thickness", kGet | kPut, automation::VT_R8, u""},
                                  {u"StartPoint", kGet | kPut, automation::VT_VARIANT, u""},
                              });
  ExpectMembers(NewEntity(6), {{u"TextStyle", kGet | kPutRef, VT_USERDEFINED, u"qnTextstyle"},
                               {u"Alignment", kGet | kPut, VT_USERDEFINED, u"qnTextAlignment",
                                automation::TKIND_ENUM}});
  // A 16-bit integer here, against the 32-bit one of ObjectType, so the two widths are told apart
  // as well.
  ExpectMembers(NewEntity(9), {{u"Brightness", kGet | kPut, automation::VT_I2, u""}});
  ExpectMembers(NewEntity(11), {{u"DimStyle", kGet | kPutRef, VT_USERDEFINED, u"qnDimstyle"},
                                {u"Matrix", kGet | kPut, automation::VT_VARIANT, u""}});
  // A hatch declares its Item as an object without a named type, whereas the Item of Layers
  // further down names qnLayer.
  ExpectMembers(NewEntity(15), {{u"CombineList", kGet | kPut, automation::VT_VARIANT, u""},
                                {u"Count", kGet, automation::VT_I4, u""},
                                {u"Item", kGet | kMethod, automation::VT_DISPATCH, u""},
                                {u"addpolypath", kMethod, automation::VT_VOID, u""}});
  ExpectMembers(NewEntity(17), {{u"Block", kGet | kPutRef, VT_USERDEFINED, u"qnBlock"},
                                {u"GetAttribTagItem", kMethod, automation::VT_BSTR, u""}});
  const Variant layer = Item(Collection(u"Layers"), 0);
  // A layer's Name can be read but not written; LayerName is the member that takes a new name.
  // Color has no put either, and its text is changed through the StringValue checked at the end.
  ExpectMembers(layer, {{u"Name", kGet, automation::VT_BSTR, u""},
                        {u"LayerName", kGet | kPut, automation::VT_BSTR, u""},
                        {u"Color", kGet, VT_USERDEFINED, u"qnColor"}});
  // Names are looked up here exactly as declared, so the mixed spellings LayOuts and entities must
  // be kept, although late-bound calls accept any letter case.
  ExpectMembers(Document(), {{u"PrintSettings", kGet | kPut, automation::VT_DISPATCH, u""},
                             {u"Layers", kGet, VT_USERDEFINED, u"qnLayers"},
                             {u"LayOuts", kGet, VT_USERDEFINED, u"qnLayouts"},
                             {u"entities", kGet, VT_USERDEFINED, u"qnEntities"},
                             {u"UserData", kGet | kPut, automation::VT_VARIANT, u""},
                             {u"New", kMethod, automation::VT_VOID, u""}});
  // FindName has no get, so the type compared is the one its method returns.
  ExpectMembers(Collection(u"Layers"), {{u"Item", kGet | kMethod, VT_USERDEFINED, u"qnLayer"},
                                        {u"FindName", kMethod, VT_USERDEFINED, u"qnLayer"}});
  ExpectMembers(Get(layer, u"Color"), {{u"StringValue", kGet | kPut, automation::VT_BSTR, u""}});
}

TEST_F(TypeInfoTest, InterfaceAndClassNamesAgreeForEveryObjectOfTheSample) {
  // The sample must be built first, because the second loop reads item 0 of collections such as
  // Lights and Images.
  drawing::BuildSampleDrawing(DrawingObject());
  std::set<std::u16string> seen;
  const std::vector<std::pair<Variant, std::u16string>> tops = {
      {Variant::Object(DrawingObject()), u"qnDrawing"},
      {Document(), u"qnDocument"},
      {Collection(u"Layers"), u"qnLayers"},
      {Collection(u"TextStyles"), u"qnTextstyles"},
      {Collection(u"Lights"), u"qnLights"},
      {Collection(u"DimStyles"), u"qnDimstyles"},
      {Collection(u"Images"), u"qnImages"},
      {Collection(u"Blocks"), u"qnBlocks"},
      {Collection(u"LayOuts"), u"qnLayouts"},
      {Collection(u"entities"), u"qnEntities"},
      {Get(Document(), u"PrintSettings"), u"qnPrint"},
  };
  for (const auto& [object, name] : tops) {
    // The name is obtained in two ways, from the interface's type information and from TypeName,
    // and both must give the same text.
    EXPECT_EQ(TypesOf(object).name, name);
    EXPECT_EQ(automation::TypeName(object), name);
  }
  const std::vector<std::pair<std::u16string, std::u16string>> items = {
      {u"Layers", u"qnLayer"},   {u"TextStyles", u"qnTextstyle"}, {u"DimStyles", u"qnDimstyle"},
      {u"Blocks", u"qnBlock"},   {u"LayOuts", u"qnLayout"},       {u"Lights", u"qnLight"},
      {u"Images", u"qnImageDef"}};
  for (const auto& [collection, name] : items) {
    const Variant item = Item(Collection(collection), 0);
    EXPECT_EQ(TypesOf(item).name, name);
    EXPECT_EQ(automation::TypeName(item), name);
  }
}

TEST_F(TypeInfoTest, TheEntityCollectionHasNothingASaveWouldWriteIntoTheEntityList) {
  // The document's own entities and those of a layout are both covered, since each is reached
  // through a different parent.
  for (const Variant& entities :
       {Collection(u"entities"),
        Get(Call(Collection(u"LayOuts"), u"Add", {Text(u"Sheet")}), u"entities")}) {
    // The loop variable range binds to a member of the temporary that TypesOf returns, which keeps
    // the whole temporary alive until the loop ends.
    for (const auto& [name, member] : TypesOf(entities).members) {
      EXPECT_FALSE(member.invoke_kinds & (kPut | kPutRef)) << Utf8(name);
      // A color needs its own check because it can be declared without a put, as a layer's Color
      // is, and would then pass the line above.
      EXPECT_NE(member.named, u"qnColor") << Utf8(name);
    }
  }
}

TEST_F(TypeInfoTest, EveryTableObjectCanBeGivenTheNameItIsLoadedBy) {
  // The member that takes the name differs by table: LayerName for layers, StyleName for both
  // kinds of style and Name for the rest.
  const std::vector<std::pair<std::u16string, std::u16string>> tables = {
      {u"Layers", u"LayerName"},
      {u"TextStyles", u"StyleName"},
      {u"DimStyles", u"StyleName"},
      {u"Blocks", u"Name"},
      {u"LayOuts", u"Name"}};
  for (const auto& [collection, name_member] : tables) {
    const Variant item = Call(Collection(collection), u"Add", {Text(u"T")});
    const InterfaceTypes types = TypesOf(item);
    SCOPED_TRACE(Utf8(types.name));
    ASSERT_TRUE(types.members.count(name_member));
    EXPECT_TRUE(types.members.at(name_member).invoke_kinds & kPut);
    ASSERT_TRUE(types.members.count(u"Name"));
    // Name has to come first even where another member takes the name on loading, as it does for
    // layers and styles.
    EXPECT_EQ(types.order.front(), u"Name") << "the name comes first";
  }
}

TEST_F(TypeInfoTest, EntityMembersComeInOneStableOrderWithTheCommonOnesFirst) {
  const std::vector<std::u16string> common = {u"ObjectType",    u"Layer",      u"LayerName",
                                              u"PenColor",      u"LineWeight", u"Linetype",
                                              u"LinetypeScale", u"Visible",    u"Label"};
  for (std::int32_t code = 2; code <= 17; ++code) {
    // Two separate entities of the same code are compared, so an order that varied from object to
    // object would show.
    const InterfaceTypes first = TypesOf(NewEntity(code));
    const InterfaceTypes second = TypesOf(NewEntity(code));
    EXPECT_EQ(first.order, second.order);
    // Must stop the test when it fails: the range built next runs nine names past the start and
    // would leave a shorter vector.
    ASSERT_GE(first.order.size(), common.size()) << code;
    EXPECT_EQ(std::vector<std::u16string>(first.order.begin(),
                                          first.order.begin() + static_cast<long>(common.size())),
              common)
        << Utf8(first.name);
    // Names are folded to lower case and put into a set, where a second insert of the same text
    // fails. Layer and LAYER would both become layer, and a lookup that ignores case could not
    // tell them apart.
    std::set<std::u16string> folded;
    for (const std::u16string& name : first.order) {
      std::u16string lower = name;
      for (char16_t& c : lower)
        c = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
      EXPECT_TRUE(folded.insert(lower).second) << "names differ by more than letter case";
    }
  }
}

}  // namespace
}  // namespace drawing_test

namespace drawing_test {
namespace {

// Every member that takes arguments names each of them, so that a caller may name them.
TEST_F(TypeInfoTest, EveryArgumentOfEveryClassHasAName) {
  drawing::BuildSampleDrawing(DrawingObject());
  const Variant entities = Collection(u"entities");
  std::vector<Variant> objects = {Variant::Object(DrawingObject()), Document(), entities,
                                  Item(Collection(u"LayOuts"), 0),
                                  Get(Item(Collection(u"LayOuts"), 0), u"entities")};
  for (const char16_t* collection :
       {u"Layers", u"TextStyles", u"Lights", u"DimStyles", u"Images", u"Blocks", u"LayOuts"}) {
    objects.push_back(Collection(collection));
    objects.push_back(Item(Collection(collection), 0));
  }
  const std::int32_t count = automation::LongFromVariant(Get(entities, u"Count"));
  for (std::int32_t i = 0; i < count; ++i)
    objects.push_back(Item(entities, i));
  // Guards against a test that passes because nothing was checked. It grows by one for each
  // function with arguments on each object, so a class that appears several times among the
  // objects is counted several times.
  std::size_t with_arguments = 0;
  for (const Variant& object : objects) {
    ComPtr<ITypeInfo> info = automation::InterfaceInfoOf(Obj(object));
    automation::TypeAttr attr;
    ASSERT_EQ(info->GetTypeAttr(&attr), automation::S_OK);
    for (std::uint32_t i = 0; i < attr.cFuncs; ++i) {
      const automation::FuncDesc* func = nullptr;
      ASSERT_EQ(info->GetFuncDesc(i, &func), automation::S_OK);
      const bool is_put = func->invkind & (kPut | kPutRef);
      // The last parameter of a put is the new value, not an argument: a plain property put has
      // one parameter and so zero arguments, and is skipped.
      const std::size_t arguments = func->params.size() - (is_put ? 1 : 0);
      if (arguments == 0) continue;
      ++with_arguments;
      SCOPED_TRACE(Utf8(automation::TypeInfoName(info.Get()) + u"." + func->name));
      // At least as many rather than equal, since a put may also name the value it takes.
      EXPECT_GE(func->param_names.size(), arguments);
      // The set drops repeated names, so equal sizes mean that no two parameters share one. Two
      // parameters both called sTag would give 1 against 2.
      std::set<std::u16string> distinct(func->param_names.begin(), func->param_names.end());
      EXPECT_EQ(distinct.size(), func->param_names.size());
    }
  }
  // Item, FindName, Add, AddItem, CreateInstance, addpolypath and the attribute calls.
  EXPECT_GE(with_arguments, 20u);
}

TEST_F(TypeInfoTest, NamedArgumentsReachTheComponentsMethods) {
  const Variant blocks = Collection(u"Blocks");
  // The origin is given before the name, the reverse of the order used in calls by position, so
  // the result is right only if the arguments are matched by name.
  const qntest::NamedCallResult added = qntest::CallWithNamedArgs(
      Obj(blocks), u"Add", {}, {{u"vOrigin", List({1, 2, 0})}, {u"sName", Text(u"Named")}});
  ASSERT_EQ(added.hr, automation::S_OK);
  EXPECT_EQ(Utf8(automation::StringFromVariant(Get(added.value, u"Name"))), "Named");
  EXPECT_EQ(Format(Get(added.value, u"Origin")), u"[1,2,0]");

  drawing::BuildSampleDrawing(DrawingObject());
  // The position depends on the order in which the sample adds its entities; the check on the next
  // line stops the test if another entity stands there.
  const Variant insert = Item(Collection(u"entities"), 14);
  ASSERT_EQ(automation::TypeName(insert), u"qnInsert");
  const qntest::NamedCallResult set =
      qntest::CallWithNamedArgs(Obj(insert), u"SetAttribValue", {},
                                {{u"sValue", Text(u"Smith, John")}, {u"sTag", Text(u"DRAWN_BY")}});
  ASSERT_EQ(set.hr, automation::S_OK);
  // STAG is declared as sTag, so argument names match in any letter case, as member names do.
  const qntest::NamedCallResult read =
      qntest::CallWithNamedArgs(Obj(insert), u"GetAttribValue", {}, {{u"STAG", Text(u"DRAWN_BY")}});
  ASSERT_EQ(read.hr, automation::S_OK);
  EXPECT_EQ(read.value.AsString(), u"Smith, John");
  const qntest::NamedCallResult created =
      qntest::CallWithNamedArgs(DrawingObject(), u"CreateInstance", {}, {{u"nType", Long(5)}});
  ASSERT_EQ(created.hr, automation::S_OK);
  EXPECT_EQ(automation::TypeName(created.value), u"qnCircle");
  // Item is declared both as a property get and as a method. This call asks for the get, so named
  // arguments are covered for properties too.
  const qntest::NamedCallResult item =
      qntest::CallWithNamedArgs(Obj(Collection(u"Layers")), u"Item", {}, {{u"iIndex", Long(1)}},
                                automation::DISPATCH_PROPERTYGET);
  ASSERT_EQ(item.hr, automation::S_OK);
  EXPECT_EQ(Format(Get(item.value, u"Name")), u"Walls");
}

}  // namespace
}  // namespace drawing_test
