// Type information, data-driven dispatch objects and late-bound calls, through a small class.
#include "automation/typeinfo.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "automation/call.h"
#include "automation/conversions.h"
#include "automation/counting_object.h"
#include "automation/dispatch_object.h"
#include "automation/error.h"
#include "support/named_call.h"

namespace automation {
namespace {

using automation_test::CountingObject;

constexpr Guid kEntitiesIid{0xE0000001, 0, 0, {1}};
constexpr Guid kWidgetIid{0xA0000001, 0, 0, {1}};
constexpr Guid kWidgetClsid{0xA0000002, 0, 0, {1}};

// A second, minimal class. It serves as the named type that Widget's Entities property declares,
// so that a reference from one type information to another can be followed.
class Entities final : public DispatchObject {
 public:
  Entities() : DispatchObject(Klass()) {}
  static const DispatchClass& Klass() {
    // Built once, on first use, and shared by the objects of the class. Widget does the same, and
    // a test relies on getting the identical type information pointer from the object and from the
    // class.
    static const DispatchClass klass(ClassDescription{
        u"IEntities",
        u"Entities",
        kEntitiesIid,
        {0xE0000002, 0, 0, {1}},
        MemberListBuilder<Entities>()
            .Get(u"Count", Intrinsic(VT_I4), [](Entities&) { return Variant::Long(0); })
            .Build()});
    return klass;
  }
};

// The object that the tests call late-bound. Its members cover a read-only property, read-write
// properties, an indexed get, methods that raise, one that changes its argument and some with
// optional arguments.
class Widget final : public DispatchObject {
 public:
  Widget() : DispatchObject(Klass()) { ++Live(); }
  // Number of widgets alive, raised by the constructor and lowered by the destructor. The fixture
  // compares it with 0 to find references that were not released.
  static int& Live() {
    static int live = 0;
    return live;
  }

  static const DispatchClass& Klass() {
    static const DispatchClass klass(ClassDescription{u"IWidget", u"Widget", kWidgetIid,
                                                      kWidgetClsid, Members(), TYPEFLAG_FDUAL});
    return klass;
  }

  // The starting value doubles as a marker: tests of refused puts check that it is still there.
  std::u16string name = u"widget";
  Variant value;
  // Tells which of the two setters of Value ran, as both store the value in the same way.
  std::u16string last_assignment;

 private:
  // Private, so a widget cannot be put on the stack or deleted from outside; it ends when its
  // reference count does.
  ~Widget() override { --Live(); }

  // The order of registration matters to the tests: Entities must come first to get
  // kFirstAutoDispId, and the functions are listed by the type information in this same order.
  // Insert a member and the expected table and the fixed indices 0 and 1 below have to follow.
  static std::vector<Member> Members() {
    // Filled in by hand because it has three accessors: a get, a put by value and a put by
    // reference. The GetPut call used for Name takes two.
    Member value;
    value.name = u"Value";
    value.type = Intrinsic(VT_VARIANT);
    // The cast down to Widget holds because this member is registered in Widget's own class
    // description and so is called on widgets.
    value.get = [](DispatchObject& self, const Args&) { return static_cast<Widget&>(self).value; };
    value.put = [](DispatchObject& self, const Args&, const Variant& v) {
      static_cast<Widget&>(self).value = v;
      static_cast<Widget&>(self).last_assignment = u"put";
    };
    value.put_ref = [](DispatchObject& self, const Args&, const Variant& v) {
      static_cast<Widget&>(self).value = v;
      static_cast<Widget&>(self).last_assignment = u"putref";
    };
    // WithParams gives names to the parameters of the member added just before it. The two numbers
    // passed to Method are the smallest and largest argument counts, so Join and Sum accept two or
    // three.
    return MemberListBuilder<Widget>()
        .Get(u"Entities", Named(ComPtr<ITypeInfo>(Entities::Klass().InterfaceInfo())),
             [](Widget&) {
               // Every get makes a new object. The Variant takes a reference of its own, which
               // keeps the object alive when the local pointer goes at the end of the lambda.
               const auto entities = MakeObject<Entities>();
               return Variant::Object(entities->AsDispatch());
             })
        .GetPut(
            u"Name", Intrinsic(VT_BSTR), [](Widget& w) { return Variant::String(w.name); },
            [](Widget& w, const Variant& v) { w.name = StringFromVariant(v); })
        .Add(std::move(value))
        .Method(u"Fail", Intrinsic(VT_EMPTY), 0, 0,
                [](Widget&, const Args&) -> Variant { Raise(Error(1004, {}, u"Widget failed")); })
        .Method(u"FailWithSource", Intrinsic(VT_EMPTY), 0, 0,
                [](Widget&, const Args&) -> Variant {
                  // This error brings its own source, which must reach the caller unchanged. Fail
                  // leaves the source empty, and the class name is then filled in.
                  Raise(Error(5, u"Geometry", u"Radius must be positive"));
                })
        .Method(u"Twice", Intrinsic(VT_EMPTY), 1, 1,
                [](Widget&, const Args& args) {
                  // Assigning to the argument is how the method answers: it returns Empty, and the
                  // doubled number lands in the caller's variable or in the caller's array of
                  // arguments.
                  args[0] = Variant::Long(LongFromVariant(args[0]) * 2);
                  return Variant();
                })
        .WithParams({u"vValue"})
        .Method(u"Join", Intrinsic(VT_BSTR), 2, 3,
                [](Widget&, const Args& args) {
                  std::u16string text;
                  for (std::size_t i = 0; i < args.size(); ++i) {
                    // The comma goes before every piece but the first, so two arguments give
                    // "a,b". The text shows the order in which the arguments arrived.
                    if (i) text += u',';
                    text += StringFromVariant(args[i]);
                  }
                  return Variant::String(text);
                })
        .WithParams({u"sFirst", u"sSecond", u"sThird"})
        .Method(u"Sum", Intrinsic(VT_I4), 2, 3,
                [](Widget&, const Args& args) {
                  std::int32_t sum = 0;
                  for (std::size_t i = 0; i < args.size(); ++i) {
                    // Raises error 6 when the sum leaves the 32-bit range, which the exception
                    // test uses as an error coming from inside a helper.
                    sum = CheckedAdd(sum, LongFromVariant(args[i]));
                  }
                  return Variant::Long(sum);
                })
        .GetArgs(u"Item", Intrinsic(VT_BSTR), 1, 1,
                 [](Widget&, const Args& args) {
                   return Variant::String(u"item " + StringFromVariant(args[0]));
                 })
        .Build();
  }
};

// Returns the error by value so that a test can check its number, source and description after the
// handler has ended. If nothing is thrown, a failure is recorded and an Error with number 0 is
// returned, so the caller's checks still have something to read.
template <class F>
Error CatchError(F&& action) {
  try {
    action();
  } catch (const Error& error) {
    return error;
  }
  ADD_FAILURE() << "no error raised";
  return Error(0);
}

// Gives each test a fresh widget and checks after it that no call kept a reference.
class TypeInfoTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The fixture's own reference has to go first. Variables local to the test body have ended by
    // now, so a widget still alive is held by a reference that was not released.
    widget_.Reset();
    EXPECT_EQ(Widget::Live(), 0) << "a call kept a reference to the widget";
  }
  // A borrowed pointer without a reference of its own, good as long as widget_ holds the widget.
  IDispatch* Object() { return widget_->AsDispatch(); }

  ComPtr<Widget> widget_ = MakeObject<Widget>();
};

TEST_F(TypeInfoTest, NamesResolveWithoutRegardToCase) {
  DispId ids[3] = {};
  for (const char16_t* name : {u"Entities", u"entities", u"ENTITIES"}) {
    const char16_t* names[] = {name};
    ASSERT_EQ(Object()->GetIDsOfNames(GUID_NULL, names, 1, kLocaleUsEnglish, ids), S_OK);
    // Entities is the first member registered, so its identifier is the first one handed out,
    // whatever the spelling of the request.
    EXPECT_EQ(ids[0], kFirstAutoDispId);
    EXPECT_EQ(GetDispId(Object(), name), kFirstAutoDispId);
  }
  EXPECT_EQ(GetDispId(Object(), u"sUm"), GetDispId(Object(), u"Sum"));

  const char16_t* unknown[] = {u"Entity"};
  EXPECT_EQ(Object()->GetIDsOfNames(GUID_NULL, unknown, 1, kLocaleUsEnglish, ids),
            DISP_E_UNKNOWNNAME);
  // A failed lookup still writes its output: the identifier left from the loop above is replaced
  // by DISPID_UNKNOWN.
  EXPECT_EQ(ids[0], DISPID_UNKNOWN);

  // The type information must resolve names as the object does, with the same identifiers and the
  // same disregard for case.
  ComPtr<ITypeInfo> info = InterfaceInfoOf(Object());
  const char16_t* lower[] = {u"name"};
  ASSERT_EQ(info->GetIDsOfNames(lower, 1, ids), S_OK);
  EXPECT_EQ(ids[0], GetDispId(Object(), u"Name"));
  EXPECT_EQ(info->GetIDsOfNames(unknown, 1, ids), DISP_E_UNKNOWNNAME);
}

TEST_F(TypeInfoTest, TypeInfoListsOneFuncDescPerInvokeKind) {
  struct Expected {
    const char16_t* name;
    std::uint16_t invkind;
    std::size_t params;
  };
  // In order of registration, with an entry per accessor: Name gives two and Value three. A put
  // counts the new value as its one parameter, and a method counts its optional parameters too,
  // hence 3 for Join and Sum.
  const Expected expected[] = {
      {u"Entities", DISPATCH_PROPERTYGET, 0}, {u"Name", DISPATCH_PROPERTYGET, 0},
      {u"Name", DISPATCH_PROPERTYPUT, 1},     {u"Value", DISPATCH_PROPERTYGET, 0},
      {u"Value", DISPATCH_PROPERTYPUT, 1},    {u"Value", DISPATCH_PROPERTYPUTREF, 1},
      {u"Fail", DISPATCH_METHOD, 0},          {u"FailWithSource", DISPATCH_METHOD, 0},
      {u"Twice", DISPATCH_METHOD, 1},         {u"Join", DISPATCH_METHOD, 3},
      {u"Sum", DISPATCH_METHOD, 3},           {u"Item", DISPATCH_PROPERTYGET, 1},
  };
  ComPtr<ITypeInfo> info = InterfaceInfoOf(Object());
  ASSERT_TRUE(info);
  TypeAttr attr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr.typekind, TKIND_DISPATCH);
  EXPECT_EQ(attr.guid, kWidgetIid);
  EXPECT_EQ(attr.wTypeFlags, TYPEFLAG_FDUAL);
  EXPECT_EQ(TypeInfoName(info.Get()), u"IWidget");
  // Has to stop the test on a mismatch, as the loop uses cFuncs to index the expected table.
  ASSERT_EQ(attr.cFuncs, std::size(expected));
  for (std::uint32_t i = 0; i < attr.cFuncs; ++i) {
    const FuncDesc* desc = nullptr;
    ASSERT_EQ(info->GetFuncDesc(i, &desc), S_OK);
    SCOPED_TRACE(i);
    EXPECT_EQ(desc->name, expected[i].name);
    EXPECT_EQ(desc->invkind, expected[i].invkind);
    EXPECT_EQ(desc->params.size(), expected[i].params);
    // The accessors of one property share one identifier, so the three entries of Value have the
    // same memid and it leads back to one name.
    EXPECT_EQ(desc->memid, GetDispId(Object(), desc->name));
    std::u16string documented;
    ASSERT_EQ(info->GetDocumentation(desc->memid, &documented, nullptr), S_OK);
    EXPECT_EQ(documented, desc->name);
  }
  const FuncDesc* beyond = nullptr;
  // Indices run from 0 to cFuncs - 1, so with 12 functions index 12 is the first to be refused.
  EXPECT_EQ(info->GetFuncDesc(attr.cFuncs, &beyond), TYPE_E_ELEMENTNOTFOUND);
}

TEST_F(TypeInfoTest, NamedDeclaredTypesLeadToTheirTypeInfo) {
  ComPtr<ITypeInfo> info = InterfaceInfoOf(Object());
  const FuncDesc* entities = nullptr;
  const FuncDesc* name = nullptr;
  // Functions 0 and 1 are the gets of Entities and Name, one with a named type as its result and
  // one with a plain string.
  ASSERT_EQ(info->GetFuncDesc(0, &entities), S_OK);
  ASSERT_EQ(info->GetFuncDesc(1, &name), S_OK);
  EXPECT_EQ(name->result.vt, VT_BSTR);
  ASSERT_EQ(entities->result.vt, VT_USERDEFINED);

  ComPtr<ITypeInfo> named;
  // The href has a meaning only in the type information it came from, so it is resolved through
  // the same info. The type found is the interface of Entities, not its class.
  ASSERT_EQ(info->GetRefTypeInfo(entities->result.hreftype, named.Put()), S_OK);
  EXPECT_EQ(TypeInfoName(named.Get()), u"IEntities");
  TypeAttr attr;
  ASSERT_EQ(named->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr.typekind, TKIND_DISPATCH);
  EXPECT_EQ(attr.guid, kEntitiesIid);

  ComPtr<ITypeInfo> none;
  EXPECT_EQ(info->GetRefTypeInfo(99, none.Put()), TYPE_E_ELEMENTNOTFOUND);
}

TEST_F(TypeInfoTest, ClassInfoNamesTheClassAndItsInterface) {
  ComPtr<ITypeInfo> klass = ClassInfoOf(Object());
  ASSERT_TRUE(klass);
  TypeAttr attr;
  ASSERT_EQ(klass->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr.typekind, TKIND_COCLASS);
  EXPECT_EQ(attr.guid, kWidgetClsid);
  // The class information lists one implemented interface, at index 0, so index 1 is refused
  // further down.
  EXPECT_EQ(attr.cImplTypes, 1);
  EXPECT_TRUE(attr.wTypeFlags & TYPEFLAG_FCANCREATE);
  EXPECT_EQ(TypeInfoName(klass.Get()), u"Widget");
  EXPECT_EQ(TypeName(Variant::Object(Object())), u"Widget");

  HRefType href = 0;
  // Two steps lead from the class to its interface: the index of the implemented type gives an
  // href, and the href gives the type information.
  ASSERT_EQ(klass->GetRefTypeOfImplType(0, &href), S_OK);
  ComPtr<ITypeInfo> default_interface;
  ASSERT_EQ(klass->GetRefTypeInfo(href, default_interface.Put()), S_OK);
  EXPECT_EQ(TypeInfoName(default_interface.Get()), u"IWidget");
  EXPECT_EQ(klass->GetRefTypeOfImplType(1, &href), TYPE_E_ELEMENTNOTFOUND);

  ComPtr<IDispatch> by_iid;
  EXPECT_EQ(Object()->QueryInterface(kWidgetIid, by_iid.PutVoid()), S_OK);
  // Asking for the widget's own interface identifier gives back the same IDispatch pointer, as its
  // members are reached through Invoke.
  EXPECT_EQ(by_iid.Get(), Object());
  // Starts out pointing at something, so that the check for null proves that the failed query
  // cleared it.
  void* none = &href;
  EXPECT_EQ(Object()->QueryInterface(kEntitiesIid, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
}

TEST_F(TypeInfoTest, RaisingMemberReportsAnException) {
  const DispId fail = GetDispId(Object(), u"Fail");
  DispParams none;
  ExcepInfo info;
  Variant result;
  EXPECT_EQ(Object()->Invoke(fail, GUID_NULL, kLocaleUsEnglish, DISPATCH_METHOD, &none, &result,
                             &info, nullptr),
            DISP_E_EXCEPTION);
  // The error number sits in the low 16 bits under 0x800A0000: 1004 is 0x3EC, which gives
  // 0x800A03EC.
  EXPECT_EQ(static_cast<std::uint32_t>(info.scode), 0x800A03ECu);
  EXPECT_EQ(info.bstrSource, u"Widget");  // the class's name when the error names none
  EXPECT_EQ(info.bstrDescription, u"Widget failed");

  // The same failure through the calling helper: the exception record is turned back into an
  // Error, with 1004 again as its number and not the whole scode.
  const Error error = CatchError([&] { CallMethod(Object(), u"fail", {}); });
  EXPECT_EQ(error.Number(), 1004);
  EXPECT_EQ(error.Source(), u"Widget");
  EXPECT_EQ(error.Description(), u"Widget failed");

  const Error sourced = CatchError([&] { CallMethod(Object(), u"FailWithSource", {}); });
  EXPECT_EQ(sourced.Number(), 5);
  EXPECT_EQ(sourced.Source(), u"Geometry");
  EXPECT_EQ(sourced.Description(), u"Radius must be positive");

  const Error overflow = CatchError([&] {
    // 2147483647 is the largest 32-bit signed value, so adding 1 overflows. The error raised in
    // the helper gets the class name as its source, as in Fail.
    CallMethod(Object(), u"Sum", {Variant::Long(2147483647), Variant::Long(1)});
  });
  EXPECT_EQ(overflow.Number(), 6);
  EXPECT_EQ(overflow.Source(), u"Widget");
  EXPECT_EQ(overflow.Description(), u"Overflow");
}

TEST_F(TypeInfoTest, ByReferenceArgumentsChangeInPlace) {
  Variant variable = Variant::Long(21);
  Variant by_ref[] = {Variant::ByRef(&variable)};
  CallByName(Object(), u"Twice", DISPATCH_METHOD, by_ref);
  EXPECT_EQ(variable.Type(), VT_I4);
  EXPECT_EQ(variable.AsLong(), 42);
  // The argument is still a reference after the call; the variable it points to is what changed.
  EXPECT_EQ(by_ref[0].Type(), VT_BYREF | VT_VARIANT);

  Variant plain[] = {Variant::Long(5)};
  CallByName(Object(), u"Twice", DISPATCH_METHOD, plain);
  // Without a reference the new value is written to the element of the caller's own array, 5
  // becoming 10.
  EXPECT_EQ(plain[0].AsLong(), 10);

  Variant direct = Variant::Long(-4);
  // Invoke expects the arguments last to first. With a single one both orders are the same, so the
  // array can be passed as it is.
  Variant reversed[] = {Variant::ByRef(&direct)};
  DispParams params;
  params.rgvarg = reversed;
  params.cArgs = 1;
  // The result, the exception record and the argument index may be null when the caller has no use
  // for them; the method still runs and changes its argument.
  ASSERT_EQ(Object()->Invoke(GetDispId(Object(), u"Twice"), GUID_NULL, kLocaleUsEnglish,
                             DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(direct.AsLong(), -8);
}

TEST_F(TypeInfoTest, ArgumentsArriveInCallOrder) {
  EXPECT_EQ(CallMethod(Object(), u"Sum", {Variant::Long(1), Variant::Long(2)}).AsLong(), 3);
  // The third argument is optional, and the string is converted to a number inside the method.
  EXPECT_EQ(
      CallMethod(Object(), u"Sum", {Variant::Long(1), Variant::String(u"2"), Variant::Long(3)})
          .AsLong(),
      6);
  Variant index[] = {Variant::Long(7)};
  EXPECT_EQ(CallByName(Object(), u"Item", DISPATCH_PROPERTYGET, index).AsString(), u"item 7");
}

TEST_F(TypeInfoTest, NamedArgumentsTakeThePositionsTheirNamesGive) {
  // A call of Join with some arguments given by position and some by name, and what has to come of
  // it. The text is read on success, and the index is compared when the result is
  // DISP_E_PARAMNOTFOUND.
  struct Case {
    const char* what;
    std::vector<Variant> positional;
    std::vector<qntest::NamedArg> named;
    HResult hr;
    const char16_t* text;   // the result on success
    std::uint32_t arg_err;  // the refused argument's index in rgvarg otherwise
  };
  const auto s = [](const char16_t* text) { return Variant::String(text); };
  // The named arguments come first in rgvarg, so an sFirst given after two positional arguments is
  // refused at index 0, not 2. The case with a gap has two arguments, enough for Join's minimum,
  // yet fails because position 1 stays empty. One lone argument is below the minimum and fails on
  // the count instead.
  const std::vector<Case> cases = {
      {"positional only", {s(u"a"), s(u"b")}, {}, S_OK, u"a,b", 0},
      {"named in another order",
       {},
       {{u"sSecond", s(u"b")}, {u"sFirst", s(u"a")}},
       S_OK,
       u"a,b",
       0},
      {"names in any case", {}, {{u"SSECOND", s(u"b")}, {u"sfirst", s(u"a")}}, S_OK, u"a,b", 0},
      {"positional, then named",
       {s(u"a")},
       {{u"sThird", s(u"c")}, {u"sSecond", s(u"b")}},
       S_OK,
       u"a,b,c",
       0},
      {"a gap before the named one",
       {s(u"a")},
       {{u"sThird", s(u"c")}},
       DISP_E_PARAMNOTFOUND,
       nullptr,
       0},
      {"one position named twice",
       {},
       {{u"sFirst", s(u"a")}, {u"sFirst", s(u"b")}},
       DISP_E_PARAMNOTFOUND,
       nullptr,
       1},
      {"a position the positional ones took",
       {s(u"a"), s(u"b")},
       {{u"sFirst", s(u"c")}},
       DISP_E_PARAMNOTFOUND,
       nullptr,
       0},
      {"too few in all", {}, {{u"sFirst", s(u"a")}}, DISP_E_BADPARAMCOUNT, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qntest::NamedCallResult call =
        qntest::CallWithNamedArgs(Object(), u"Join", c.positional, c.named);
    // The names themselves resolve in these cases, including the refused ones; the refusal has to
    // come from Invoke.
    EXPECT_EQ(call.names, S_OK);
    // Stops the test on a mismatch, since the next step reads the result as a string and a failed
    // call has none.
    ASSERT_EQ(call.hr, c.hr);
    if (c.hr == S_OK) {
      EXPECT_EQ(call.value.AsString(), c.text);
    } else if (c.hr == DISP_E_PARAMNOTFOUND) {
      EXPECT_EQ(call.arg_err, c.arg_err);
    }
  }
}

TEST_F(TypeInfoTest, ParameterNamesResolveThroughTheObjectAndItsTypeInformation) {
  // The first name is the member and the others are parameters of it. A parameter's identifier is
  // its position counted from 0, so sThird gives 2 and sFirst gives 0, in the order asked for.
  const char16_t* names[] = {u"join", u"sThird", u"SFIRST"};
  DispId ids[3] = {};
  ASSERT_EQ(Object()->GetIDsOfNames(GUID_NULL, names, 3, kLocaleUsEnglish, ids), S_OK);
  EXPECT_EQ(ids[0], GetDispId(Object(), u"Join"));
  EXPECT_EQ(ids[1], 2);
  EXPECT_EQ(ids[2], 0);
  DispId from_type[3] = {};
  ASSERT_EQ(Widget::Klass().InterfaceInfo()->GetIDsOfNames(names, 3, from_type), S_OK);
  // Copied into vectors to compare the contents; EXPECT_EQ on two plain arrays would compare their
  // addresses.
  EXPECT_EQ(std::vector<DispId>(from_type, from_type + 3), std::vector<DispId>(ids, ids + 3));
  // An unknown parameter name: the others still resolve.
  const char16_t* unknown[] = {u"Join", u"sFourth", u"sSecond"};
  EXPECT_EQ(Object()->GetIDsOfNames(GUID_NULL, unknown, 3, kLocaleUsEnglish, ids),
            DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);
  EXPECT_EQ(ids[2], 1);
  EXPECT_EQ(Widget::Klass().InterfaceInfo()->GetIDsOfNames(unknown, 3, from_type),
            DISP_E_UNKNOWNNAME);
  EXPECT_EQ(from_type[1], DISPID_UNKNOWN);
  EXPECT_EQ(from_type[2], 1);
}

// Type information built by hand, whose get and put of one property name their parameters each
// its own way, the get first: a name of either resolves to its position, whichever function
// names it.
TEST(HandBuiltTypeInfo, TheParameterNamesOfAGetAndAPutResolveBoth) {
  const auto func = [](std::uint16_t kind, std::vector<std::u16string> param_names) {
    FuncDesc desc;
    // The get and the put share one identifier, which makes them two functions of the same
    // property.
    desc.memid = 12;
    desc.name = u"Item";
    desc.invkind = kind;
    desc.result = {VT_BSTR, 0};
    // Has to come before the names are moved away in the next statement, as it takes its size from
    // them.
    desc.params.resize(param_names.size());
    desc.param_names = std::move(param_names);
    return desc;
  };
  TypeDescription description;
  description.name = u"qnList";
  description.funcs = {func(DISPATCH_PROPERTYGET, {u"Index"}),
                       func(DISPATCH_PROPERTYPUT, {u"Key", u"NewValue"})};
  const ComPtr<ITypeInfo> info = MakeTypeInfo(std::move(description));
  struct Case {
    std::vector<const char16_t*> names;
    HResult hr;
    std::vector<DispId> ids;
  };
  // Index is a name of the get and Key of the put, and both mean position 0; NewValue exists in
  // the put alone and means 1. The last case mixes known names with an unknown one, which must not
  // spoil the others.
  const Case cases[] = {
      {{u"item", u"index"}, S_OK, {12, 0}},
      {{u"Item", u"NewValue"}, S_OK, {12, 1}},
      {{u"Item", u"Key", u"NewValue"}, S_OK, {12, 0, 1}},
      {{u"Item", u"Index", u"Nothing"}, DISP_E_UNKNOWNNAME, {12, 0, DISPID_UNKNOWN}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.ids));
    // Filled with 99, which no case expects, so an entry that was left unwritten is noticed.
    std::vector<DispId> ids(c.names.size(), 99);
    EXPECT_EQ(
        info->GetIDsOfNames(c.names.data(), static_cast<std::uint32_t>(c.names.size()), ids.data()),
        c.hr);
    EXPECT_EQ(ids, c.ids);
  }
}

TEST_F(TypeInfoTest, ANamedArgumentByReferenceIsTheCallersVariable) {
  Variant value = Variant::Long(21);
  // The argument is passed by name as a reference, and Twice must write through it to value, just
  // as it does for a positional one.
  const qntest::NamedCallResult call =
      qntest::CallWithNamedArgs(Object(), u"Twice", {}, {{u"vValue", Variant::ByRef(&value)}});
  ASSERT_EQ(call.hr, S_OK);
  EXPECT_EQ(value.AsLong(), 42);
}

// A failed call names the member and interface it called and has the interface as source:
// a bare "438" leaves a host guessing which of its calls failed.
TEST_F(TypeInfoTest, FailedCallsNameTheMemberAndInterface) {
  constexpr std::u16string_view k438 = u"Object doesn't support this property or method: ";
  constexpr std::u16string_view k450 =
      u"Wrong number of arguments or invalid property assignment: ";
  // An index and a value for Name, whose put takes just the value. The call is refused for its
  // argument count (450), as the property itself can be put.
  Variant extra[] = {Variant::Long(1), Variant::String(u"x")};
  // A name that is not found is reported as the caller wrote it, but a known member appears as it
  // was declared: the put by reference asks for "name" and the message says IWidget.Name.
  const struct {
    const char* call;
    std::function<void()> run;
    std::int32_t number;
    std::u16string description;
  } cases[] = {
      {"an unknown name", [&] { GetDispId(Object(), u"Radius"); }, 438,
       std::u16string(k438) + u"IWidget.Radius"},
      {"a method of an unknown name", [&] { CallMethod(Object(), u"StartPiont", {}); }, 438,
       std::u16string(k438) + u"IWidget.StartPiont"},
      {"the empty name", [&] { GetProperty(Object(), u""); }, 438,
       std::u16string(k438) + u"IWidget."},
      {"a put of a read-only member", [&] { PutProperty(Object(), u"Entities", Variant::Long(1)); },
       438, std::u16string(k438) + u"IWidget.Entities"},
      {"a put by reference of a member put by value",
       [&] { PutPropertyRef(Object(), u"name", Variant::Long(1)); }, 438,
       std::u16string(k438) + u"IWidget.Name"},
      {"an unknown dispatch identifier", [&] { Invoke(Object(), 12345, DISPATCH_METHOD, {}); }, 438,
       std::u16string(k438) + u"IWidget dispatch identifier 12345"},
      {"no default member", [&] { StringFromVariant(Variant::Object(Object())); }, 438,
       std::u16string(k438) + u"IWidget default member"},
      {"too few arguments", [&] { CallMethod(Object(), u"Sum", {Variant::Long(1)}); }, 450,
       std::u16string(k450) + u"IWidget.Sum"},
      {"too many arguments",
       [&] {
         CallMethod(Object(), u"Sum",
                    {Variant::Long(1), Variant::Long(1), Variant::Long(1), Variant::Long(1),
                     Variant::Long(1)});
       },
       450, std::u16string(k450) + u"IWidget.Sum"},
      {"a method without its argument", [&] { CallMethod(Object(), u"Twice", {}); }, 450,
       std::u16string(k450) + u"IWidget.Twice"},
      {"an indexed get without its index", [&] { GetProperty(Object(), u"Item"); }, 450,
       std::u16string(k450) + u"IWidget.Item"},
      {"a put with an index the member does not take",
       [&] { CallByName(Object(), u"Name", DISPATCH_PROPERTYPUT, extra); }, 450,
       std::u16string(k450) + u"IWidget.Name"},
  };
  for (const auto& c : cases) {
    const Error error = CatchError(c.run);
    EXPECT_EQ(error.Number(), c.number) << c.call;
    EXPECT_EQ(error.Description(), c.description) << c.call;
    // These calls fail before a member runs, and the source is the interface. An error raised
    // inside a member has the class name, Widget, instead.
    EXPECT_EQ(error.Source(), u"IWidget") << c.call;
  }
  // None of the refused puts above reached the setter.
  EXPECT_EQ(widget_->name, u"widget");
}

// Without type information the member's name alone is known.
TEST_F(TypeInfoTest, AFailedCallOnAnObjectWithoutTypeInformationNamesTheMember) {
  CountingObject plain;
  const Error error = CatchError([&] { GetProperty(&plain, u"Radius"); });
  EXPECT_EQ(error.Number(), 438);
  EXPECT_EQ(error.Description(), u"Object doesn't support this property or method: Radius");
}

TEST_F(TypeInfoTest, NullObjectRaises91) {
  EXPECT_EQ(CatchError([] { GetDispId(nullptr, u"Name"); }).Number(), 91);
  EXPECT_EQ(CatchError([] { Invoke(nullptr, 0, DISPATCH_METHOD, {}); }).Number(), 91);
  EXPECT_EQ(CatchError([] { GetProperty(nullptr, u"Name"); }).Number(), 91);
  EXPECT_EQ(CatchError([] { CallMethod(nullptr, u"Sum", {}); }).Number(), 91);
  EXPECT_EQ(CatchError([] { ObjectOf(Variant::Object(nullptr)); }).Number(), 91);
  // A value that is no object at all gives 424, which is told apart from an object variable that
  // holds nothing, 91.
  EXPECT_EQ(CatchError([] { ObjectOf(Variant::Long(1)); }).Number(), 424);
  Variant held = Variant::Object(Object());
  // A reference to a variable is followed to the object in it.
  EXPECT_EQ(ObjectOf(Variant::ByRef(&held)), Object());
}

TEST_F(TypeInfoTest, PutAndPutRefReachTheirAccessors) {
  // The number becomes text in the property's setter, and the name is found whatever its case.
  PutProperty(Object(), u"NAME", Variant::Double(2.5));
  EXPECT_EQ(widget_->name, u"2.5");
  EXPECT_EQ(GetProperty(Object(), u"name").AsString(), u"2.5");

  PutProperty(Object(), u"Value", Variant::Long(3));
  EXPECT_EQ(widget_->last_assignment, u"put");
  EXPECT_EQ(GetProperty(Object(), u"Value").AsLong(), 3);

  CountingObject layer;
  PutPropertyRef(Object(), u"Value", Variant::Object(&layer));
  EXPECT_EQ(widget_->last_assignment, u"putref");
  EXPECT_EQ(layer.Refs(), 1u);  // held by the widget alone
  EXPECT_EQ(ObjectOf(GetProperty(Object(), u"Value")), &layer);
  // Needed before the test ends: layer is a local object and goes before the fixture lets go of
  // the widget, which would otherwise still hold a pointer to it.
  widget_->value.Clear();
  EXPECT_EQ(layer.Refs(), 0u);
}

TEST_F(TypeInfoTest, ObjectPropertiesBalanceTheirReferences) {
  Variant entities = GetProperty(Object(), u"Entities");
  EXPECT_EQ(TypeName(entities), u"Entities");
  EXPECT_EQ(GetProperty(ObjectOf(entities), u"count").AsLong(), 0);
  // Takes a reference of its own, so the object lives on when the Variant is cleared in the next
  // line.
  ComPtr<IDispatch> held(ObjectOf(entities));
  entities.Clear();
  EXPECT_EQ(held->AddRef(), 2u);  // the ComPtr and this AddRef, nothing leaked by the calls
  // Gives back the reference that AddRef took in the check above.
  held->Release();
}

TEST_F(TypeInfoTest, InvokeChecksThePutProtocol) {
  const DispId name = GetDispId(Object(), u"Name");
  Variant value[] = {Variant::String(u"new")};
  // A put has to name the new value with DISPID_PROPERTYPUT. This first attempt passes the value
  // without a name and is refused.
  DispParams unnamed;
  unnamed.rgvarg = value;
  unnamed.cArgs = 1;
  EXPECT_EQ(Object()->Invoke(name, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &unnamed, nullptr, nullptr,
                             nullptr),
            DISP_E_PARAMNOTOPTIONAL);
  DispParams missing_names = unnamed;
  missing_names.cNamedArgs = 1;  // but no array of names
  EXPECT_EQ(Object()->Invoke(name, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &missing_names, nullptr,
                             nullptr, nullptr),
            DISP_E_PARAMNOTOPTIONAL);
  DispId put = DISPID_PROPERTYPUT;
  // The complete form: one named argument and an array with its identifier. It points to put,
  // which must stay alive during the calls.
  DispParams named = unnamed;
  named.cNamedArgs = 1;
  named.rgdispidNamedArgs = &put;
  // The identifier that marks the value of a put means nothing to a method, so the same parameters
  // are refused here.
  EXPECT_EQ(Object()->Invoke(GetDispId(Object(), u"Sum"), GUID_NULL, 0, DISPATCH_METHOD, &named,
                             nullptr, nullptr, nullptr),
            DISP_E_PARAMNOTFOUND);
  // Checked before the valid call, so that it covers the three refused ones.
  EXPECT_EQ(widget_->name, u"widget");
  EXPECT_EQ(
      Object()->Invoke(name, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &named, nullptr, nullptr, nullptr),
      S_OK);
  EXPECT_EQ(widget_->name, u"new");
}

TEST_F(TypeInfoTest, ObjectReportsOneTypeInfo) {
  std::uint32_t count = 0;
  ASSERT_EQ(Object()->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  ComPtr<ITypeInfo> info;
  // With one type information, 0 is the one valid index.
  EXPECT_EQ(Object()->GetTypeInfo(1, kLocaleUsEnglish, info.Put()), DISP_E_BADINDEX);
  ASSERT_EQ(Object()->GetTypeInfo(0, kLocaleUsEnglish, info.Put()), S_OK);
  // The same pointer as the class holds, not a copy made for the object.
  EXPECT_EQ(info.Get(), Widget::Klass().InterfaceInfo());
}

// Fills the fields that the library tests have in common; references and implemented types stay
// empty for the caller to add.
TypeDescription Described(std::u16string name, std::u16string doc, Guid guid, TypeKind kind) {
  TypeDescription d;
  d.name = std::move(name);
  d.doc = std::move(doc);
  d.guid = guid;
  d.kind = kind;
  return d;
}

TEST(TypeLibTest, LibraryListsAndFindsItsTypes) {
  const Guid iid{0xB0000001, 0, 0, {2}};
  const Guid clsid{0xB0000002, 0, 0, {2}};
  ComPtr<ITypeInfo> iface = MakeTypeInfo(Described(u"_Thing", u"", iid, TKIND_DISPATCH));
  TypeDescription coclass = Described(u"Thing", u"A thing", clsid, TKIND_COCLASS);
  coclass.references.push_back(iface);
  // Holds an index into references, so 0 says that the class implements the interface pushed in
  // the line before.
  coclass.implemented.push_back(0);
  ComPtr<ITypeInfo> klass = MakeTypeInfo(std::move(coclass));

  // The types are numbered in the order of this list: the interface is 0 and the class is 1, the
  // index used in the checks below.
  ComPtr<ITypeLib> library = MakeTypeLib(TypeLibDescription{
      u"ThingLib", u"Thing Library", {0xB0000003, 0, 0, {2}}, 1033, 1, 2, {iface, klass}});
  EXPECT_EQ(library->GetTypeInfoCount(), 2u);
  ComPtr<ITypeInfo> found;
  ASSERT_EQ(library->GetTypeInfoOfGuid(clsid, found.Put()), S_OK);
  EXPECT_EQ(found.Get(), klass.Get());
  EXPECT_EQ(library->GetTypeInfoOfGuid(GUID_NULL, found.Put()), TYPE_E_ELEMENTNOTFOUND);

  std::u16string name;
  std::u16string help;
  // MEMBERID_NIL asks about the library itself, while an index from 0 asks about one of its types.
  ASSERT_EQ(library->GetDocumentation(MEMBERID_NIL, &name, &help), S_OK);
  EXPECT_EQ(name, u"ThingLib");
  EXPECT_EQ(help, u"Thing Library");
  ASSERT_EQ(library->GetDocumentation(1, &name, &help), S_OK);
  EXPECT_EQ(name, u"Thing");
  EXPECT_EQ(help, u"A thing");
  TLibAttr attr;
  ASSERT_EQ(library->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(attr.lcid, 1033u);
  EXPECT_EQ(attr.wMajorVerNum, 1);
  EXPECT_EQ(attr.wMinorVerNum, 2);

  ComPtr<ITypeLib> containing;
  std::uint32_t index = 0;
  // Putting a type in a library also lets the type find its way back, with its index there.
  ASSERT_EQ(klass->GetContainingTypeLib(containing.Put(), &index), S_OK);
  EXPECT_EQ(containing.Get(), library.Get());
  EXPECT_EQ(index, 1u);
}

TEST(TypeLibTest, TypesOutliveTheirLibrary) {
  ComPtr<ITypeInfo> type = MakeTypeInfo(Described(u"_Orphan", u"", GUID_NULL, TKIND_DISPATCH));
  ComPtr<ITypeLib> library = MakeTypeLib(TypeLibDescription{u"Gone", u"", {}, 1033, 1, 0, {type}});
  // Ends the library although a type of it is still held, so a type does not keep its library
  // alive. The lookup that follows must then report that there is none, and leave the output
  // empty, instead of handing out a pointer to the library that has gone.
  library.Reset();
  ComPtr<ITypeLib> containing;
  EXPECT_EQ(type->GetContainingTypeLib(containing.Put(), nullptr), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_FALSE(containing);
}

}  // namespace
}  // namespace automation
