// The attribute applier over objects whose type information declares every kind of member.
#include "qnxml/load/attribute_applier.h"

#include <gtest/gtest.h>

#include "automation/conversions.h"
#include "automation/safearray.h"
#include "support/script_object.h"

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
using qntest::ScriptObject;

// A drawing whose active document finds one layer by any name (or none).
struct Drawing {
  // Members are initialized in the order of declaration, so the classes must stay above the
  // objects that New makes from them.
  ScriptClass layer_class{
      u"qnLayer",
      u"qnLayer",
      {{u"Name", kGet, Intrinsic(automation::VT_BSTR), Variant::String(u"Walls")}}};
  ScriptClass layers_class{u"qnLayers", u"qnLayers", {{u"FindName", kMethod}}};
  ScriptClass document_class{u"qnDocument", u"qnDocument", {{u"Layers", kGet}}};
  ScriptClass drawing_class{u"qnDrawing", u"qnDrawing", {{u"ActiveDocument", kGet}}};
  ComPtr<ScriptObject> layer = layer_class.New();
  ComPtr<ScriptObject> layers = layers_class.New();
  ComPtr<ScriptObject> document = document_class.New();
  ComPtr<ScriptObject> drawing = drawing_class.New();

  // Links the chain by which a name is looked up: ActiveDocument, then Layers, then FindName.
  // FindName returns the same layer whatever name it is asked for, so the tests can replace that
  // one value to play a failed lookup.
  Drawing() {
    layers->Value(u"FindName") = Variant::Object(layer->AsDispatch());
    document->Value(u"Layers") = Variant::Object(layers->AsDispatch());
    drawing->Value(u"ActiveDocument") = Variant::Object(document->AsDispatch());
  }
  Variant Draw() const { return Variant::Object(drawing->AsDispatch()); }
};

// An object with one member of each kind the applier tells apart.
struct Target {
  ScriptClass color_class{
      u"qnColor",
      u"qnColor",
      {{u"StringValue", kGet | kPut, Intrinsic(automation::VT_BSTR), Variant::String(u"ByLayer")}}};
  ComPtr<ScriptObject> color = color_class.New();
  // Points starts out empty, which lets the tests see whether it was written at all. Handle and
  // entities have no put, and Print has a put but names an object type other than the color.
  ScriptClass klass{u"qnThing",
                    u"qnThing",
                    {{u"Points", kGet | kPut, Intrinsic(automation::VT_VARIANT)},
                     {u"Radius", kGet | kPut, Intrinsic(automation::VT_R8), Variant::Double(1)},
                     {u"Weight", kGet | kPut, NamedType(u"qnWeight", automation::TKIND_ENUM)},
                     {u"PenColor", kGet | kPut, NamedType(u"qnColor")},
                     {u"Layer", kGet | kPutRef, NamedType(u"qnLayer")},
                     {u"Print", kGet | kPut, NamedType(u"qnPrint")},
                     {u"Handle", kGet, Intrinsic(automation::VT_I4), Variant::Long(9)},
                     {u"entities", kGet}}};
  ComPtr<ScriptObject> object = klass.New();
  // The color object has to be in place beforehand, because color text is written to the object
  // that the member's get returns. Setting a value in this way does not enter the put log.
  Target() { object->Value(u"PenColor") = Variant::Object(color->AsDispatch()); }
  Variant Object() const { return Variant::Object(object->AsDispatch()); }
};

// The caller owns the document, so the element returned does not belong to one that ends with this
// helper.
xml::Element Parse(xml::Document& doc, const std::string& text) {
  EXPECT_TRUE(doc.LoadBuffer(text)) << text;
  return doc.DocumentElement();
}

// Joins the received puts in order, so repeats stay visible: two Radius elements give
// Radius=1;Radius=2; and not just the last value.
std::u16string Log(const ScriptObject& object) {
  std::u16string text;
  for (const auto& entry : object.PutLog())
    text += entry + u";";
  return text;
}

// Writes the type beside each element, so a number that arrived as text would show as String:1
// instead of Double:1. Nested lists recurse, and a value that is no list gives its type in
// parentheses, such as (Empty). Indexes are taken to start at 0.
std::u16string ListText(const Variant& value) {
  const automation::SafeArray* list = value.AsArray();
  if (!list) return u"(" + automation::TypeName(value) + u")";
  std::u16string text = u"[";
  for (std::int32_t i = 0; i <= list->UBound(1); ++i) {
    const Variant element = list->Get({i});
    text += element.IsArray()
                ? ListText(element)
                : automation::TypeName(element) + u":" + automation::StringFromVariant(element);
    text += u" ";
  }
  return text + u"]";
}

void Apply(const Drawing& drawing, const Target& target, const std::string& children) {
  xml::Document doc;
  const xml::Element element = Parse(doc, "<qnThing>" + children + "</qnThing>");
  qnxml::LoadAttributes(drawing.Draw(), target.Object(), element);
}

TEST(AttributeApplier, ConvertsByDeclaredType) {
  struct Case {
    const char* children;
    std::u16string puts;    // what the object received
    std::u16string points;  // the Variant member afterwards
  };
  // An empty puts column means that the object was not called at all, which is stricter than a
  // value left unchanged. The Other case shows that the first attribute counts whatever its name,
  // so 4 is used and 5 ignored. The long case near the end shows that an unknown tag or a
  // read-only member does not stop the elements after it.
  const Case cases[] = {
      {"<Radius Value=\"2.5\"/>", u"Radius=2.5;", u"(Empty)"},
      {"<Weight Value=\"3\"/>", u"Weight=3;", u"(Empty)"},
      {"<Points Value=\"[1,2,3]\"/>", u"Points=Variant();", u"[Double:1 Double:2 Double:3 ]"},
      {"<Points Value=\"{[1,2][3,4]}\"/>", u"Points=Variant();",
       u"[[Double:1 Double:2 ] [Double:3 Double:4 ] ]"},
      {"<Points Value=\"5\"/>", u"", u"(Empty)"},
      {"<Points Value=\" [1]\"/>", u"", u"(Empty)"},
      {"<Points Value=\"\"/>", u"", u"(Empty)"},
      {"<Points Value=\"[1,x]\"/>", u"", u"(Empty)"},
      {"<Print Value=\"plan\"/>", u"", u"(Empty)"},
      {"<Handle Value=\"5\"/>", u"", u"(Empty)"},
      {"<Unknown Value=\"5\"/>", u"", u"(Empty)"},
      {"<Radius/>", u"", u"(Empty)"},
      {"<Radius Other=\"4\" Value=\"5\"/>", u"Radius=4;", u"(Empty)"},
      {"<Radius Value=\"1\"/><Radius Value=\"2\"/>", u"Radius=1;Radius=2;", u"(Empty)"},
      {"<radius Value=\"7\"/>", u"Radius=7;", u"(Empty)"},
      {"<!-- note --><Radius Value=\"6\"/>", u"Radius=6;", u"(Empty)"},
      {"<Unknown Value=\"1\"/><Radius Value=\"x\"/><Handle Value=\"1\"/><Weight Value=\"2\"/>",
       u"Radius=x;Weight=2;", u"(Empty)"},
      {"<entities Value=\"1\"/>", u"", u"(Empty)"},
  };
  for (const auto& c : cases) {
    // New objects for each case, since the put log and the Points value would otherwise carry over
    // into the next one.
    Drawing drawing;
    Target target;
    Apply(drawing, target, c.children);
    EXPECT_EQ(Log(*target.object), c.puts) << c.children;
    EXPECT_EQ(ListText(target.object->Value(u"Points")), c.points) << c.children;
  }
}

// Tags match member names as automation matches names: ASCII letters in any case, every other
// character exactly.
TEST(AttributeApplier, NonAsciiTagsMatchAsTheirUtf16Names) {
  struct Case {
    const char* children;
    std::u16string puts;
  };
  // The tags are UTF-8 bytes and the expected names UTF-16: C3 B6 is U+00F6. The log shows the
  // declared spelling, not the tag's. A hex escape swallows all hex digits that follow it, which
  // works here because the next letters, h and t, are none.
  const Case cases[] = {
      {"<H\xC3\xB6he Value=\"1\"/>", u"H\u00F6he=1;"},
      {"<h\xC3\xB6HE Value=\"2\"/>", u"H\u00F6he=2;"},
      {"<H\xC3\x96he Value=\"3\"/>", u""},  // "Ö" is not "ö"
      {"<\xC3\xA9tage Value=\"4\"/><H\xC3\xB6he Value=\"5\"/>", u"\u00E9tage=4;H\u00F6he=5;"},
      {"<\xC3\x89tage Value=\"6\"/>", u""},
  };
  for (const auto& c : cases) {
    ScriptClass klass{u"qnThing",
                      u"qnThing",
                      {{u"\u00E9tage", kGet | kPut, Intrinsic(automation::VT_BSTR)},
                       {u"H\u00F6he", kGet | kPut, Intrinsic(automation::VT_R8)}}};
    ComPtr<ScriptObject> object = klass.New();
    Drawing drawing;
    xml::Document doc;
    const xml::Element element = Parse(doc, std::string("<qnThing>") + c.children + "</qnThing>");
    qnxml::LoadAttributes(drawing.Draw(), Variant::Object(object->AsDispatch()), element);
    EXPECT_EQ(Log(*object), c.puts) << c.children;
  }
}

TEST(AttributeApplier, ColorTextGoesToTheMembersColorObject) {
  Drawing drawing;
  Target target;
  Apply(drawing, target, "<PenColor Value=\"255,0,0\"/>");
  // PenColor declares a put, yet it must not receive the text; the empty log shows that the member
  // was only read to reach its color object.
  EXPECT_EQ(Log(*target.object), u"");
  EXPECT_EQ(Log(*target.color), u"StringValue=255,0,0;");
}

TEST(AttributeApplier, RestoresTableReferencesFoundByName) {
  Drawing drawing;
  Target target;
  Apply(drawing, target, "<Layer Value=\"Walls\"/>");
  EXPECT_EQ(drawing.layers->Calls(u"FindName"), 1);
  // The member holds the object that FindName returned, not the text Walls.
  EXPECT_EQ(target.object->Value(u"Layer").AsObject(), drawing.layer->AsDispatch());

  Drawing missing;
  // An empty reference stands for a name that is not found. The layer is then left alone without
  // an error, and the Radius element after it is still applied.
  missing.layers->Value(u"FindName") = Variant::Object(nullptr);
  Target untouched;
  Apply(missing, untouched, "<Layer Value=\"Nowhere\"/><Radius Value=\"3\"/>");
  EXPECT_EQ(Log(*untouched.object), u"Radius=3;");
}

TEST(AttributeApplier, InsertAttributesSetValuesByPosition) {
  struct Case {
    const char* value;
    int tag_calls;
    int set_calls;
  };
  // Each list element costs one call for the tag at its position and one to set the value under
  // that tag, so [a,b] makes two of each and an empty list none.
  for (const Case& c : {Case{"[]", 0, 0}, Case{"[a,b]", 2, 2}, Case{"[a]", 1, 1}}) {
    Drawing drawing;
    // The class declares no InsertAttributes member, so the values can get in only through these
    // two methods. The tag is the same at every index, which is enough because the test counts
    // calls.
    ScriptClass insert_class(
        u"qnThing", u"qnThing",
        {{u"GetAttribTagItem", kMethod, Intrinsic(automation::VT_BSTR), Variant::String(u"TAG")},
         {u"SetAttribValue", kMethod}});
    auto insert = insert_class.New();
    xml::Document doc;
    const xml::Element element = Parse(
        doc, std::string("<qnInsert><InsertAttributes Value=\"") + c.value + "\"/></qnInsert>");
    qnxml::LoadAttributes(drawing.Draw(), Variant::Object(insert->AsDispatch()), element);
    EXPECT_EQ(insert->Calls(u"GetAttribTagItem"), c.tag_calls) << c.value;
    EXPECT_EQ(insert->Calls(u"SetAttribValue"), c.set_calls) << c.value;
  }
}

TEST(AttributeApplier, AnObjectWithoutTypeInformationFailsBeforeAnything) {
  Drawing drawing;
  xml::Document doc;
  const xml::Element element = Parse(doc, "<qnThing><Radius Value=\"1\"/></qnThing>");
  try {
    qnxml::LoadAttributes(drawing.Draw(), Variant::Object(nullptr), element);
    // Reached only if nothing was thrown. An exception of another type is not caught below and
    // fails the test as well.
    FAIL() << "applied to an empty reference";
  } catch (const automation::Error& error) {
    EXPECT_EQ(error.Number(), 91);
  }
}

}  // namespace
