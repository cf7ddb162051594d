// The object writer over objects with every kind of member the type information can describe.
#include "qnxml/save/object_writer.h"

#include <gtest/gtest.h>

#include "automation/conversions.h"
#include "automation/error.h"
#include "automation/safearray.h"
#include "automation/unicode.h"
#include "support/script_object.h"
#include "xml/writer.h"

namespace {

using automation::ComPtr;
using automation::Intrinsic;
using automation::Variant;
using qntest::kGet;
using qntest::kMethod;
using qntest::kPut;
using qntest::kPutRef;
using qntest::NamedType;
using qntest::ScriptClass;

// Objects a member can refer to: a color and a named table object.
struct Referenced {
  // The two texts differ so that the output shows which member was read: "ByLayer" comes from
  // StringValue and "color name" from Name.
  ScriptClass color_class{
      u"qnColor",
      u"qnColor",
      {{u"StringValue", kGet | kPut, Intrinsic(automation::VT_BSTR), Variant::String(u"ByLayer")},
       {u"Name", kGet, Intrinsic(automation::VT_BSTR), Variant::String(u"color name")}}};
  // A named object is written by its name alone, so "Walls" is the text expected wherever a member
  // refers to this layer.
  ScriptClass layer_class{
      u"qnLayer",
      u"qnLayer",
      {{u"Name", kGet | kPut, Intrinsic(automation::VT_BSTR), Variant::String(u"Walls")}}};
  // Declared after the classes because members are initialized in order and New needs a finished
  // class.
  ComPtr<qntest::ScriptObject> color = color_class.New();
  ComPtr<qntest::ScriptObject> layer = layer_class.New();
};

// Finish comes before the text is read. An error from SaveObject passes straight through to the
// caller, and the partial text is dropped with the sink.
std::string Saved(const Variant& object) {
  xml::StringSink sink;
  xml::Writer writer(sink);
  qnxml::SaveObject(object, writer);
  writer.Finish();
  return sink.Text();
}

struct MemberCase {
  const char* what;
  // The single member that the object under test will have, with its type and current value.
  qntest::ScriptMember member;
  std::string expected;  // the object element
};

TEST(ObjectWriter, WritesEachKindOfMemberAsItsTypeInformationSays) {
  Referenced refs;
  const Variant color = Variant::Object(refs.color->AsDispatch());
  const Variant layer = Variant::Object(refs.layer->AsDispatch());
  // A member is written if it can be read and also assigned, by value or by reference; read-only
  // members and methods leave the element empty. The type name qnColor, matched by exact case, is
  // the exception: its color text is written even when read-only. An assignable color gives two
  // elements, and when it is assigned by reference only, the second holds its Name instead.
  const MemberCase cases[] = {
      {"read-only value",
       {u"Handle", kGet, Intrinsic(automation::VT_I4), Variant::Long(7)},
       "<qnThing/>"},
      {"method", {u"Update", kMethod, Intrinsic(automation::VT_EMPTY)}, "<qnThing/>"},
      {"get and put",
       {u"Radius", kGet | kPut, Intrinsic(automation::VT_R8), Variant::Double(2.5)},
       "<qnThing><Radius Value=\"2.5\"/></qnThing>"},
      {"get, put and put by reference",
       {u"Layer", kGet | kPut | kPutRef, NamedType(u"qnLayer"), layer},
       "<qnThing><Layer Value=\"Walls\"/></qnThing>"},
      {"put by reference",
       {u"Layer", kGet | kPutRef, NamedType(u"qnLayer"), layer},
       "<qnThing><Layer Value=\"Walls\"/></qnThing>"},
      {"read-only color",
       {u"TrueColor", kGet, NamedType(u"qnColor"), color},
       "<qnThing><TrueColor Value=\"ByLayer\"/></qnThing>"},
      {"assignable color",
       {u"PenColor", kGet | kPut, NamedType(u"qnColor"), color},
       "<qnThing><PenColor Value=\"ByLayer\"/><PenColor Value=\"ByLayer\"/></qnThing>"},
      {"color assigned by reference",
       {u"PenColor", kGet | kPutRef, NamedType(u"qnColor"), color},
       "<qnThing><PenColor Value=\"ByLayer\"/><PenColor Value=\"color name\"/></qnThing>"},
      {"color type name compared exactly",
       {u"PenColor", kGet, NamedType(u"QNCOLOR"), color},
       "<qnThing/>"},
      {"list",
       {u"StartPoint", kGet | kPut, Intrinsic(automation::VT_VARIANT),
        automation::MakeVariantDoubleList({1, 2.5, 0})},
       "<qnThing><StartPoint Value=\"[1,2.5,0]\"/></qnThing>"},
      {"enumeration",
       {u"Weight", kGet | kPut, NamedType(u"qnWeight", automation::TKIND_ENUM), Variant::Long(3)},
       "<qnThing><Weight Value=\"3\"/></qnThing>"},
      {"Boolean",
       {u"Visible", kGet | kPut, Intrinsic(automation::VT_BOOL), Variant::Boolean(true)},
       "<qnThing><Visible Value=\"True\"/></qnThing>"},
  };
  for (const auto& c : cases) {
    // A class with just this member is built for each case, so the whole expected element is due
    // to that member.
    ScriptClass thing(u"qnThing", u"qnThing", {c.member});
    EXPECT_EQ(Saved(Variant::Object(thing.New()->AsDispatch())), c.expected) << c.what;
  }
}

TEST(ObjectWriter, WritesMembersInTypeInformationOrderUnderTheInterfaceName) {
  // B stands before A to show that members are not sorted. C is read-only and left out. The
  // element takes the first of the two names, which is the interface's, and not the class's.
  ScriptClass thing(u"qnThingInterface", u"qnThingClass",
                    {{u"B", kGet | kPut, Intrinsic(automation::VT_BSTR), Variant::String(u"b")},
                     {u"A", kGet | kPut, Intrinsic(automation::VT_I2), Variant::Integer(-7)},
                     {u"C", kGet, Intrinsic(automation::VT_BSTR), Variant::String(u"c")}});
  EXPECT_EQ(Saved(Variant::Object(thing.New()->AsDispatch())),
            "<qnThingInterface><B Value=\"b\"/><A Value=\"-7\"/></qnThingInterface>");
}

// Both container types report a Count of 0, and the Entities element still follows the ordinary
// members.
TEST(ObjectWriter, ContainersGetAnEntitiesElementAlsoWhenEmpty) {
  for (const char16_t* type : {u"qnBlock", u"qnPolyhatch"}) {
    ScriptClass container(
        type, type,
        {{u"Name", kGet | kPut, Intrinsic(automation::VT_BSTR), Variant::String(u"B1")},
         {u"Count", kGet, Intrinsic(automation::VT_I4), Variant::Long(0)}});
    // The view makes this a comparison of characters. Comparing the two pointers directly would
    // only compare addresses.
    const std::string tag = type == std::u16string_view(u"qnBlock") ? "qnBlock" : "qnPolyhatch";
    EXPECT_EQ(Saved(Variant::Object(container.New()->AsDispatch())),
              "<" + tag + "><Name Value=\"B1\"/><Entities/></" + tag + ">");
  }
}

// An insert whose attribute values are kept in the object, as a block would define them.
class Insert : public automation::DispatchObject {
 public:
  // Each insert has its own values, while the class description is shared by all of them.
  explicit Insert(std::vector<Variant> values)
      : DispatchObject(Class()), values_(std::move(values)) {}
  // Built on the first call and then reused. This works for several inserts because the member
  // functions receive the object as an argument and keep nothing of their own.
  static const automation::DispatchClass& Class() {
    static const automation::DispatchClass klass = [] {
      automation::MemberListBuilder<Insert> b;
      // Tells the writer how many attributes there are; it has to agree with the indexes that the
      // two members below accept.
      b.Method(u"GetNumOfAttributes", Intrinsic(automation::VT_I4), 0, 0,
               [](Insert& self, const automation::Args&) {
                 return Variant::Long(static_cast<std::int32_t>(self.values_.size()));
               });
      // Turns an index into a tag, so index 0 gives "TAG0". The value can only be reached through
      // that tag.
      b.Method(u"GetAttribTagItem", Intrinsic(automation::VT_BSTR), 1, 1,
               [](Insert&, const automation::Args& args) {
                 return Variant::String(u"TAG" + automation::StringFromVariant(args[0]));
               });
      // Reverses the step above: "TAG0" without its first three characters is "0", the index of
      // the value. A tag past the end makes at() throw, so a writer that asks for one attribute
      // too many does not go unnoticed.
      b.Method(u"GetAttribValue", Intrinsic(automation::VT_VARIANT), 1, 1,
               [](Insert& self, const automation::Args& args) {
                 const std::u16string tag = automation::StringFromVariant(args[0]);
                 return self.values_.at(std::stoul(automation::ToUtf8(tag.substr(3))));
               });
      return automation::DispatchClass({u"qnInsert", u"qnInsert", {}, {}, b.Build()});
    }();
    return klass;
  }

 private:
  std::vector<Variant> values_;
};

// The list text joins the values with commas and does not escape them. "a,b" and "]" give
// "[a,b,]]", which could just as well be three values, so the separate children are what keeps
// them apart.
TEST(ObjectWriter, InsertAttributesListTheValuesUnescaped) {
  struct Case {
    std::vector<Variant> values;
    std::string expected;  // the content of qnInsert
  };
  // Null becomes an empty text between the commas. The first three cases hold no comma or bracket
  // within a value and therefore get no Attribute children.
  const Case cases[] = {
      {{}, "<InsertAttributes Value=\"[]\"/>"},
      {{Variant::String(u"A"), Variant::String(u"B")}, "<InsertAttributes Value=\"[A,B]\"/>"},
      {{Variant::Null(), Variant::Long(5), Variant::Double(0.5)},
       "<InsertAttributes Value=\"[,5,0.5]\"/>"},
      // Values the list text cannot carry: one child each as well, all values, in order.
      {{Variant::String(u"a,b"), Variant::String(u"]")},
       "<InsertAttributes Value=\"[a,b,]]\"><Attribute Value=\"a,b\"/>"
       "<Attribute Value=\"]\"/></InsertAttributes>"},
      {{Variant::String(u"Smith, John"), Variant::String(u"Paris"), Variant::Null()},
       "<InsertAttributes Value=\"[Smith, John,Paris,]\"><Attribute Value=\"Smith, John\"/>"
       "<Attribute Value=\"Paris\"/><Attribute Value=\"\"/></InsertAttributes>"},
      {{Variant::String(u"["), Variant::String(u"x")},
       "<InsertAttributes Value=\"[[,x]\"><Attribute Value=\"[\"/><Attribute Value=\"x\"/>"
       "</InsertAttributes>"},
  };
  for (const auto& c : cases) {
    auto insert = automation::MakeObject<Insert>(c.values);
    EXPECT_EQ(Saved(Variant::Object(insert->AsDispatch())),
              "<qnInsert>" + c.expected + "</qnInsert>");
  }
  // An attribute value that is itself an array has no text form here and ends in error 13, a type
  // mismatch.
  auto with_array = automation::MakeObject<Insert>(
      std::vector<Variant>{automation::MakeVariantDoubleList({1, 2})});
  try {
    Saved(Variant::Object(with_array->AsDispatch()));
    FAIL() << "an array attribute value was written";
  } catch (const automation::Error& error) {
    EXPECT_EQ(error.Number(), 13);
  }
}

// Errors have to come out unchanged. Radius is the first member and raises its own error; once
// that is lifted, the writer gets as far as Layer, whose empty reference gives error 91.
TEST(ObjectWriter, FailuresCarryTheFailingOperationsError) {
  ScriptClass thing(u"qnThing", u"qnThing",
                    {{u"Radius", kGet | kPut, Intrinsic(automation::VT_R8), Variant::Double(1)},
                     {u"Layer", kGet | kPutRef, NamedType(u"qnLayer"), Variant::Object(nullptr)}});
  auto object = thing.New();
  // The number, source and text are all made up for this test, so they can only have come from the
  // member itself.
  object->SetRaises(u"Radius", automation::Error(1234, u"qnDrawing", u"The radius cannot be read"));
  try {
    Saved(Variant::Object(object->AsDispatch()));
    FAIL() << "no error";
  } catch (const automation::Error& error) {
    EXPECT_EQ(error.Number(), 1234);
    EXPECT_EQ(error.Source(), u"qnDrawing");
    EXPECT_EQ(error.Description(), u"The radius cannot be read");
  }
  // Lifts the error so that the save gets past Radius and reaches the second member.
  object->SetRaises(u"Radius", std::nullopt);
  try {
    Saved(Variant::Object(object->AsDispatch()));
    FAIL() << "an empty reference was written";
  } catch (const automation::Error& error) {
    EXPECT_EQ(error.Number(), 91);
  }
}

TEST(ObjectWriter, RefusesWhatCannotBeAnElementOrHasNoTypeInformation) {
  // A space is not allowed in an XML element name, so this member cannot be written although it
  // can be read and assigned.
  ScriptClass bad_name(
      u"qnThing", u"qnThing",
      {{u"bad name", kGet | kPut, Intrinsic(automation::VT_I4), Variant::Long(1)}});
  EXPECT_THROW(Saved(Variant::Object(bad_name.New()->AsDispatch())), automation::Error);
  struct Case {
    Variant value;
    std::int32_t number;
  };
  // A reference that is empty gives 91, while a value that is no object at all gives 424. Callers
  // can tell the two apart by the number.
  for (const auto& c : {Case{Variant::Object(nullptr), 91}, Case{Variant::Long(3), 424}}) {
    try {
      Saved(c.value);
      FAIL() << "wrote a non-object";
    } catch (const automation::Error& error) {
      EXPECT_EQ(error.Number(), c.number);
    }
  }
}

// The first save succeeds and the second fails while reading the member, so references must be
// given back on the normal path and also when an exception unwinds the writer.
TEST(ObjectWriter, ReleasesEveryReferenceItTook) {
  // Counted before the first object is made and compared after the inner scope has closed, when
  // the objects of the test itself are gone too.
  const long before = qntest::ScriptObject::Live();
  {
    Referenced refs;
    ScriptClass thing(u"qnThing", u"qnThing",
                      {{u"PenColor", kGet | kPut, NamedType(u"qnColor"),
                        Variant::Object(refs.color->AsDispatch())}});
    auto object = thing.New();
    Saved(Variant::Object(object->AsDispatch()));
    // Set only after the successful save, so that one object goes through both outcomes.
    object->SetRaises(u"PenColor", automation::Error(5));
    EXPECT_THROW(Saved(Variant::Object(object->AsDispatch())), automation::Error);
  }
  EXPECT_EQ(qntest::ScriptObject::Live(), before);
}

}  // namespace
