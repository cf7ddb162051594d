// How a load dispatches elements, finds or adds table objects and attaches entities, shown
// on small hand-written files against the reference drawing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "automation/call.h"
#include "automation/conversions.h"
#include "automation/safearray.h"
#include "automation/unicode.h"
#include "drawing/drawing.h"
#include "qnxml/load/load_driver.h"
#include "support/insert_attributes.h"
#include "support/message_boxes.h"
#include "support/temp_folder.h"

namespace {

using automation::IDispatch;
using automation::Variant;

// Late-bound views of the drawing, as a host would read it.
class View {
 public:
  // Borrows the drawing without adding a reference, so the drawing has to outlive the view. The
  // tests hold it in a local that lives until the end of each loop round.
  explicit View(IDispatch* drawing) : drawing_(drawing) {}

  // Asked for again on each call instead of being kept, so a check sees the drawing as it stands
  // at that moment.
  Variant Document() const { return automation::GetProperty(drawing_, u"ActiveDocument"); }
  Variant Collection(const char16_t* name) const {
    return automation::GetProperty(automation::ObjectOf(Document()), name);
  }
  // Works on whatever has a Count member, so it serves the document's collections, a block, a
  // hatch and a layout's own entity list alike.
  static long Count(const Variant& container) {
    return automation::LongFromVariant(
        automation::GetProperty(automation::ObjectOf(container), u"Count"));
  }
  long Count(const char16_t* collection) const { return Count(Collection(collection)); }
  // The index counts from zero: Item(block, 2) is the block's third entity.
  static Variant Item(const Variant& container, std::int32_t index) {
    return automation::CallMethod(automation::ObjectOf(container), u"Item", {Variant::Long(index)});
  }
  // Hands back the result of FindName unchecked. The checks use it for names they expect to exist;
  // that something was not added is shown through Count instead.
  Variant Find(const char16_t* collection, const char16_t* name) const {
    return automation::CallMethod(automation::ObjectOf(Collection(collection)), u"FindName",
                                  {Variant::String(name)});
  }
  // Converts the member to text whatever its type, so a number is compared as a string, as with
  // the Intensity of "0.5".
  static std::u16string Text(const Variant& object, const char16_t* member) {
    return automation::StringFromVariant(
        automation::GetProperty(automation::ObjectOf(object), member));
  }
  // The type name shows which kind of object a tag produced, for example "qnLine" for an element
  // of that tag.
  static std::u16string TypeOf(const Variant& value) { return automation::TypeName(value); }

 private:
  IDispatch* drawing_;
};

// One row of the table. The check runs after a failed load too, so a row with a nonzero result
// also pins down what a load that stopped early leaves behind.
struct Case {
  const char* what;
  std::string body;  // the root's children
  // What LoadXML has to return: 0 when nothing failed, otherwise the number of the failure, such
  // as 5, 13 or 91.
  std::int32_t result;
  std::function<void(const View&)> check;
};

// Puts the name element first and `more` after it. The name goes in unescaped, so it must not hold
// a quote, '<' or '&'.
std::string Layer(const std::string& name, const std::string& more = "") {
  return "<qnLayer><LayerName Value=\"" + name + "\"/>" + more + "</qnLayer>";
}

// Follows the insert's reference to the block object and reads that object's name, so it shows
// what the insert really refers to and not the text that stood in the file.
std::u16string BlockNameOf(const Variant& insert) {
  return View::Text(automation::GetProperty(automation::ObjectOf(insert), u"Block"), u"Name");
}

using qntest::AttributesOf;

// Writes the attributes in the order given. That order matters, because an insert's values are
// matched to them by position.
std::string Attribs(std::initializer_list<const char*> tags) {
  std::string text;
  for (const char* tag : tags)
    text += std::string("<qnAttrib><Tag Value=\"") + tag + "\"/></qnAttrib>";
  return text;
}

// Each row is loaded into a new drawing, which is not empty: it holds one layer, one text style,
// one dimension style and two blocks. The expected counts include these, so one added layer gives
// 2 and one added block gives 3.
const Case kCases[] = {
    {"an empty container changes nothing", "<qnLayers/>", 0,
     [](const View& v) { EXPECT_EQ(v.Count(u"Layers"), 1); }},
    {"a table element directly under the root", Layer("A"), 0,
     [](const View& v) { EXPECT_EQ(v.Count(u"Layers"), 2); }},
    {"containers nest at any depth",
     "<qnBlocks><qnLayers>" + Layer("A") +
         "</qnLayers><qnEntities><qnLine/></qnEntities></qnBlocks>",
     0,
     [](const View& v) {
       // Both lists stand inside a qnBlocks element, yet the layer reaches the layers and the line
       // the entities: the child's own tag decides, not the container around it. The 2 is the
       // reserved layer and "A".
       EXPECT_EQ(v.Count(u"Layers"), 2);
       EXPECT_EQ(v.Count(u"entities"), 1);
     }},
    {"lights and image definitions are found or added by name, and an image refers to its own",
     "<qnLights><qnLight><Name Value=\"Sun\"/><Intensity Value=\"0.5\"/></qnLight></qnLights>"
     "<qnImages><qnImageDef><Name Value=\"Logo\"/><FileName Value=\"logo.png\"/></qnImageDef>"
     "</qnImages><qnEntities><qnImage><ImageName Value=\"Logo\"/></qnImage></qnEntities>",
     0,
     [](const View& v) {
       EXPECT_EQ(v.Count(u"Lights"), 1);
       EXPECT_EQ(View::Text(v.Find(u"Lights", u"Sun"), u"Intensity"), u"0.5");
       // Stops the check here when the definition is missing, since the lines below read members
       // of it.
       ASSERT_EQ(v.Count(u"Images"), 1);
       EXPECT_EQ(View::Text(v.Find(u"Images", u"Logo"), u"FileName"), u"logo.png");
       const Variant image = View::Item(v.Collection(u"entities"), 0);
       const Variant definition =
           automation::GetProperty(automation::ObjectOf(image), u"ImageName");
       // Compares the objects themselves, not their names: the text "Logo" in the file must have
       // become a reference to the very definition held in Images.
       EXPECT_EQ(definition.AsObject(), v.Find(u"Images", u"Logo").AsObject());
     }},
    {"tags are compared exactly",
     "<Layers>" + Layer("A") + "</Layers><qnlayers>" + Layer("B") +
         "</qnlayers><QNLAYER>"
         "<LayerName Value=\"C\"/></QNLAYER>",
     0, [](const View& v) { EXPECT_EQ(v.Count(u"Layers"), 1); }},
    {"the document element goes whole to the applier",
     "<qnDocument><Name Value=\"Plan\"/>" + Layer("Inner") + "</qnDocument>", 0,
     [](const View& v) {
       EXPECT_EQ(View::Text(v.Document(), u"Name"), u"Plan");
       // Only the reserved layer is there. The qnLayer inside the document element was not
       // dispatched as a table element, although the same element directly under the root would
       // add a layer.
       EXPECT_EQ(v.Count(u"Layers"), 1);
     }},
    {"a hatch under the root is attached to nothing",
     "<qnPolyhatch><CombineList Value=\"[1]\"/><Entities><qnPolyline/></Entities></qnPolyhatch>", 0,
     [](const View& v) { EXPECT_EQ(v.Count(u"entities"), 0); }},
    {"two entity lists fill the same list in file order",
     "<qnEntities><qnLine/></qnEntities><qnEntities><qnCircle/></qnEntities>", 0,
     [](const View& v) {
       // The second list adds to the first instead of replacing it, so the line stands at 0 and
       // the circle at 1.
       ASSERT_EQ(v.Count(u"entities"), 2);
       EXPECT_EQ(View::TypeOf(View::Item(v.Collection(u"entities"), 0)), u"qnLine");
       EXPECT_EQ(View::TypeOf(View::Item(v.Collection(u"entities"), 1)), u"qnCircle");
     }},
    {"reserved names are found, not added",
     Layer("0", "<Description Value=\"base\"/>") +
         "<qnTextstyle><StyleName Value=\"STANDARD\"/></qnTextstyle>"
         "<qnBlock><Name Value=\"QNDIM_DEFAULT\"/></qnBlock><qnBlock><Name Value=\"QNDIM_NONE\"/>"
         "</qnBlock>",
     0,
     [](const View& v) {
       EXPECT_EQ(v.Count(u"Layers"), 1);
       // A reserved object that is found still takes the members of its element, here the
       // description.
       EXPECT_EQ(View::Text(v.Find(u"Layers", u"0"), u"Description"), u"base");
       EXPECT_EQ(v.Count(u"TextStyles"), 1);
       // The two blocks are those every new drawing holds, so neither element added one.
       EXPECT_EQ(v.Count(u"Blocks"), 2);
     }},
    {"reserved names are compared case-sensitively",
     "<qnTextstyle><StyleName Value=\"standard\"/></qnTextstyle>", 0,
     [](const View& v) { EXPECT_EQ(v.Count(u"TextStyles"), 2); }},
    {"dimension styles are named by StyleName",
     "<qnDimstyle><Name Value=\"ignored\"/><StyleName Value=\"Arch\"/></qnDimstyle>", 0,
     [](const View& v) {
       // The reserved style plus "Arch". The Name element comes first in the file but plays no
       // part in the lookup.
       EXPECT_EQ(v.Count(u"DimStyles"), 2);
       EXPECT_EQ(View::TypeOf(v.Find(u"DimStyles", u"Arch")), u"qnDimstyle");
     }},
    {"layouts are always added: the component refuses a second of the same name",
     "<qnLayout><Name Value=\"Sheet\"/></qnLayout><qnLayout><Name Value=\"Sheet\"/></qnLayout>", 5,
     [](const View& v) { EXPECT_EQ(v.Count(u"LayOuts"), 1); }},
    {"the name is the first attribute of the first name element at any depth",
     "<qnLayer><Description Value=\"d\"/><Other><LayerName Name=\"Deep\" Value=\"x\"/></Other>"
     "<More><LayerName Value=\"Second\"/></More></qnLayer>",
     0,
     [](const View& v) {
       // The first LayerName in document order lies inside Other, and its first attribute is
       // Name="Deep". So the layer is called "Deep", neither "x" from the Value attribute nor
       // "Second" from the later element.
       EXPECT_EQ(View::TypeOf(v.Find(u"Layers", u"Deep")), u"qnLayer");
       EXPECT_EQ(v.Count(u"Layers"), 2);
     }},
    {"a table element without its name element ends the load",
     Layer("A") + "<qnLayer><Description Value=\"d\"/></qnLayer>" + Layer("C"), 91,
     [](const View& v) { EXPECT_EQ(v.Count(u"Layers"), 2); }},
    {"an unknown entity tag in the entity list ends the load",
     "<qnEntities><qnLine/><QNLINE/><qnLine/></qnEntities>", 91,
     [](const View& v) { EXPECT_EQ(v.Count(u"entities"), 1); }},
    {"a table's tag in the entity list names no entity kind: nothing is made for it",
     "<qnEntities><qnLine/><qnLight><Name Value=\"Sun\"/></qnLight><qnLine/></qnEntities>", 91,
     [](const View& v) {
       // The load stops at the light: the line before it stays, and the line after it is never
       // reached.
       EXPECT_EQ(v.Count(u"entities"), 1);
       EXPECT_EQ(v.Count(u"Lights"), 0);
     }},
    {"a block's tag in a block's entities is no entity either",
     "<qnBlock><Name Value=\"B\"/><Entities><qnBlock><Name Value=\"Inner\"/></qnBlock>"
     "</Entities></qnBlock>",
     91, [](const View& v) { EXPECT_EQ(v.Count(u"Blocks"), 3); }},
    {"a layout's entities go to its own list",
     "<qnLayout><Name Value=\"Sheet\"/><Entities><qnLine/><qnText/></Entities></qnLayout>", 0,
     [](const View& v) {
       // The layout is taken by its position, as it is the only one in the drawing.
       const Variant layout = View::Item(v.Collection(u"LayOuts"), 0);
       EXPECT_EQ(View::Count(automation::GetProperty(automation::ObjectOf(layout), u"entities")),
                 2);
       // The document's own list must stay empty, which shows that the layout's entities were not
       // added to both.
       EXPECT_EQ(v.Count(u"entities"), 0);
     }},
    {"a block's entities are added to the block",
     "<qnBlock><Name Value=\"Chair\"/><Entities><qnLine/><qnCircle/><qnArc/></Entities></qnBlock>",
     0,
     [](const View& v) {
       const Variant block = v.Find(u"Blocks", u"Chair");
       // Count and Item are asked of the block itself, whereas a layout keeps its entities in a
       // separate list.
       EXPECT_EQ(View::Count(block), 3);
       EXPECT_EQ(View::TypeOf(View::Item(block, 2)), u"qnArc");
     }},
    {"a hatch takes one combine value per path, in file order",
     "<qnEntities><qnPolyhatch><CombineList Value=\"[1,0,1]\"/><Entities>"
     "<qnPolyline><vertexlist Value=\"[0,0,0,1,0,0,1,1,0]\"/></qnPolyline>"
     "<qnPolyline><vertexlist Value=\"[0,0,0,2,0,0,2,2,0]\"/></qnPolyline>"
     "<qnPolyline><vertexlist Value=\"[0,0,0,3,0,0,3,3,0]\"/></qnPolyline>"
     "<qnPolyline><vertexlist Value=\"[0,0,0,4,0,0,4,4,0]\"/></qnPolyline>"
     "</Entities></qnPolyhatch></qnEntities>",
     13,
     [](const View& v) {
       // The load reports 13, but the hatch is already in the list and stays there with the paths
       // it got.
       ASSERT_EQ(v.Count(u"entities"), 1);
       const Variant hatch = View::Item(v.Collection(u"entities"), 0);
       EXPECT_EQ(View::Count(hatch), 3) << "the fourth path finds the combine list empty";
       // The third path is read, the last one that had a combine value: the list [1,0,1] serves
       // paths one to three.
       const Variant path = View::Item(hatch, 2);
       const Variant vertices = automation::GetProperty(automation::ObjectOf(path), u"vertexlist");
       ASSERT_TRUE(vertices.IsArray());
       // The fourth number of the vertex list is 3 only in the third polyline; the others have 1,
       // 2 and 4 there. So this tells which path stands at index 2.
       EXPECT_EQ(vertices.AsArray()->Get({3}).AsDouble(), 3);
     }},
    {"a hatch whose paths come before its combine list gets no paths",
     "<qnEntities><qnPolyhatch><Entities><qnPolyline><vertexlist Value=\"[0,0,0,1,0,0,1,1,0]\"/>"
     "</qnPolyline></Entities><CombineList Value=\"[1]\"/></qnPolyhatch></qnEntities>",
     13,
     [](const View& v) {
       const Variant hatch = View::Item(v.Collection(u"entities"), 0);
       // The path was read while no combine value was known, so it was not added. The list that
       // follows comes too late for it.
       EXPECT_EQ(View::Count(hatch), 0);
     }},
    {"references are restored by name, and an insert keeps its attribute values",
     Layer("Walls") +
         "<qnBlock><Name Value=\"Title\"/><Entities><qnAttrib><Tag Value=\"NAME\"/>"
         "<TextString Value=\"none\"/></qnAttrib></Entities></qnBlock>"
         "<qnEntities><qnLine><Layer Value=\"Walls\"/></qnLine>"
         "<qnInsert><Block Value=\"Title\"/><InsertAttributes Value=\"[Ground floor]\"/></qnInsert>"
         "<qnLine><Layer Value=\"Nowhere\"/></qnLine></qnEntities>",
     0,
     [](const View& v) {
       const Variant entities = v.Collection(u"entities");
       // Three entities, although the last names a layer that does not exist: an unknown reference
       // neither drops the entity nor changes the result.
       ASSERT_EQ(View::Count(entities), 3);
       const Variant line = View::Item(entities, 0);
       EXPECT_EQ(View::Text(automation::GetProperty(automation::ObjectOf(line), u"Layer"), u"Name"),
                 u"Walls");
       const Variant insert = View::Item(entities, 1);
       EXPECT_EQ(
           View::Text(automation::GetProperty(automation::ObjectOf(insert), u"Block"), u"Name"),
           u"Title");
       // The value is looked up through the tag that the insert itself gives for index 0, so the
       // check does not depend on how the tag is represented.
       const Variant tag = automation::CallMethod(automation::ObjectOf(insert), u"GetAttribTagItem",
                                                  {Variant::Long(0)});
       EXPECT_EQ(automation::StringFromVariant(automation::CallMethod(automation::ObjectOf(insert),
                                                                      u"GetAttribValue", {tag})),
                 u"Ground floor");
       const Variant stray = View::Item(entities, 2);
       EXPECT_EQ(
           View::Text(automation::GetProperty(automation::ObjectOf(stray), u"Layer"), u"Name"),
           u"0")
           << "an unknown name leaves the default";
     }},

    // An entity that cannot be loaded inside "Entities" ends that element only, and the load
    // reports the first such failure.
    {"an unknown entity kind in a block",
     "<qnBlock><Name Value=\"B\"/><Entities><qnLine/><qnWipeout/><qnCircle/></Entities>"
     "<Description Value=\"after\"/></qnBlock>",
     91,
     [](const View& v) {
       const Variant block = v.Find(u"Blocks", u"B");
       // Only the line before the unknown kind was added; the circle after it was skipped along
       // with the rest of Entities.
       EXPECT_EQ(View::Count(block), 1);
       EXPECT_EQ(View::Text(block, u"Description"), u"after") << "the next child is applied";
     }},
    {"an insert of its own block",
     "<qnBlock><Name Value=\"B\"/><Entities><qnLine/><qnInsert><Block Value=\"B\"/></qnInsert>"
     "<qnArc/></Entities></qnBlock><qnEntities><qnLine/></qnEntities>",
     5,
     [](const View& v) {
       // The line stays. The insert would make block B hold itself and is refused with 5, which
       // also ends Entities before the arc.
       EXPECT_EQ(View::Count(v.Find(u"Blocks", u"B")), 1);
       EXPECT_EQ(v.Count(u"entities"), 1) << "the load goes on after the block";
     }},
    {"stray text among a layout's entities",
     "<qnLayout><Name Value=\"Sheet\"/><Entities><qnLine/>text<qnArc/></Entities></qnLayout>", 13,
     [](const View& v) {
       // The layout was added before its entities were read, so it is there to be looked at
       // although the text among them failed.
       const Variant layout = View::Item(v.Collection(u"LayOuts"), 0);
       EXPECT_EQ(View::Count(automation::GetProperty(automation::ObjectOf(layout), u"entities")),
                 1);
     }},
    {"only the first failure is reported",
     "<qnBlock><Name Value=\"A\"/><Entities><qnWipeout/></Entities></qnBlock>"
     "<qnBlock><Name Value=\"B\"/><Entities><qnLine/>text</Entities></qnBlock>",
     91, [](const View& v) { EXPECT_EQ(View::Count(v.Find(u"Blocks", u"B")), 1); }},
    // References to objects the file defines later.
    {"an insert of a block defined later keeps its attribute values, by position",
     "<qnBlocks><qnBlock><Name Value=\"A\"/><Entities><qnInsert><Block Value=\"B\"/>"
     "<InsertAttributes Value=\"[north,south,east]\"/></qnInsert></Entities></qnBlock>"
     "<qnBlock><Name Value=\"B\"/><Entities>" +
         Attribs({"N", "S", "E"}) + "</Entities></qnBlock></qnBlocks>",
     0,
     [](const View& v) {
       // Block A is read first, so at that point there is no B to refer to. The reference and the
       // three values can only be set later.
       const Variant insert = View::Item(v.Find(u"Blocks", u"A"), 0);
       EXPECT_EQ(BlockNameOf(insert), u"B");
       EXPECT_EQ(AttributesOf(insert), u"N=north,S=south,E=east");
     }},
    {"references at any depth wait for the end of the file",
     "<qnEntities><qnLine><Layer Value=\"Late\"/></qnLine><qnPolyhatch><CombineList "
     "Value=\"[1]\"/><Entities><qnPolyline><vertexlist Value=\"[0,0,0,1,0,0,1,1,0]\"/>"
     "</qnPolyline></Entities><Layer Value=\"Late\"/></qnPolyhatch><qnInsert>"
     "<Block Value=\"B\"/><InsertAttributes Value=\"[x,y]\"/></qnInsert></qnEntities>"
     "<qnLayers><qnLayer><LayerName Value=\"Late\"/></qnLayer></qnLayers>"
     "<qnBlocks><qnBlock><Name Value=\"B\"/><Entities>" +
         Attribs({"P", "Q"}) + "</Entities></qnBlock></qnBlocks>",
     0,
     [](const View& v) {
       const Variant entities = v.Collection(u"entities");
       // The line names its layer directly; the hatch does so after its own Entities. Both must
       // end up on the layer that is defined further down in the file.
       for (std::int32_t i : {0, 1}) {
         const Variant entity = View::Item(entities, i);
         EXPECT_EQ(
             View::Text(automation::GetProperty(automation::ObjectOf(entity), u"Layer"), u"Name"),
             u"Late");
       }
       // The insert's values wait together with its block: "x" and "y" can be placed only once B
       // and its attributes P and Q exist.
       EXPECT_EQ(AttributesOf(View::Item(entities, 2)), u"P=x,Q=y");
     }},
    {"a name the file never defines leaves the member as it was",
     "<qnEntities><qnInsert><Block Value=\"Nowhere\"/><InsertAttributes Value=\"[x]\"/>"
     "</qnInsert></qnEntities>",
     0,
     [](const View& v) {
       const Variant insert = View::Item(v.Collection(u"entities"), 0);
       // This is the block an insert refers to while none has been set. It has no attributes, so
       // the value "x" has nowhere to go and the list below is empty.
       EXPECT_EQ(BlockNameOf(insert), u"QNDIM_NONE");
       EXPECT_EQ(AttributesOf(insert), u"");
     }},
    {"a block that would hold itself through a forward reference is refused there",
     "<qnBlocks><qnBlock><Name Value=\"A\"/><Entities><qnInsert><Block Value=\"B\"/></qnInsert>"
     "</Entities></qnBlock><qnBlock><Name Value=\"B\"/><Entities><qnInsert><Block "
     "Value=\"A\"/></qnInsert></Entities></qnBlock></qnBlocks>",
     0,
     [](const View& v) {
       // B's insert of A is set, since A exists by then. A's insert of B is looked up later and
       // would close the circle A, B, A, so it keeps the default. The result is still 0.
       EXPECT_EQ(BlockNameOf(View::Item(v.Find(u"Blocks", u"B"), 0)), u"A");
       EXPECT_EQ(BlockNameOf(View::Item(v.Find(u"Blocks", u"A"), 0)), u"QNDIM_NONE");
     }},
    // A block without a name element of its own takes the first one below it.
    {"nested blocks without names of their own",
     "<qnBlocks><qnBlock><Entities><qnBlock><Entities><qnLine/></Entities>"
     "<Name Value=\"QNDIM_NONE\"/></qnBlock></Entities><Description Value=\"outer\"/>"
     "</qnBlock></qnBlocks>",
     91,
     [](const View& v) {
       // The outer block has no name of its own, so the inner one's "QNDIM_NONE" is used and the
       // reserved block is found. The inner block then fails as an entity with 91, and no block is
       // added.
       EXPECT_EQ(v.Count(u"Blocks"), 2);
       EXPECT_EQ(View::Text(v.Find(u"Blocks", u"QNDIM_NONE"), u"Description"), u"outer");
     }},
};

// Loads a file whose root holds `body`.
std::int32_t LoadBody(IDispatch* drawing, const std::filesystem::path& file,
                      const std::string& body) {
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before LoadXML opens it.
  std::ofstream(file, std::ios::binary) << "<QuarnelXMLFile>" << body << "</QuarnelXMLFile>";
  // Takes the document that a failed load keeps. It is dropped on return, as these tests look only
  // at the result and the drawing.
  std::unique_ptr<xml::Document> held;
  return qnxml::LoadXML(Variant::Object(drawing), automation::FromUtf8(file.string()), held);
}

// Each value reaches the attribute in its position, told apart by the attributes' own tags.
TEST(ElementDispatch, InsertAttributeValuesGoToTheirAttributesByPosition) {
  struct InsertCase {
    const char* what;
    std::string insert_attributes;
    // Written as tag=value pairs joined by commas. A comma inside a value is not marked, so
    // "NAME=Smith, John,CITY=Paris" holds two pairs.
    std::u16string expected;
  };
  // The Value text is split at its commas without trimming, so " John" keeps its space. Where the
  // element has children, they supply the values and the text is ignored: in the last row "[x]"
  // gives way to 1 and 2.
  const InsertCase cases[] = {
      {"a value per attribute", "<InsertAttributes Value=\"[Ann,Paris,75001]\"/>",
       u"NAME=Ann,CITY=Paris,ZIP=75001"},
      {"fewer values than attributes", "<InsertAttributes Value=\"[Ann,Paris]\"/>",
       u"NAME=Ann,CITY=Paris,ZIP=none"},
      {"no values", "<InsertAttributes Value=\"[]\"/>", u"NAME=none,CITY=none,ZIP=none"},
      {"more values than attributes: the rest is dropped",
       "<InsertAttributes Value=\"[a,b,c,d]\"/>", u"NAME=a,CITY=b,ZIP=c"},
      {"the list text alone splits a value that holds a comma",
       "<InsertAttributes Value=\"[Smith, John,Paris]\"/>", u"NAME=Smith,CITY= John,ZIP=Paris"},
      {"one child per value carries it whole",
       "<InsertAttributes Value=\"[Smith, John,Paris,[1]]\"><Attribute Value=\"Smith, John\"/>"
       "<Attribute Value=\"Paris\"/><Attribute Value=\"[1]\"/></InsertAttributes>",
       u"NAME=Smith, John,CITY=Paris,ZIP=[1]"},
      {"children with any attribute name, comments between",
       "<InsertAttributes Value=\"[x]\"><A V=\"1\"/><!-- c --><B V=\"2\"/></InsertAttributes>",
       u"NAME=1,CITY=2,ZIP=none"},
  };
  qntest::MessageBoxes boxes;
  qntest::TempFolder folder;
  for (const InsertCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new drawing for each row, so that entity 0 is this row's insert and no block "Card" is
    // left from the row before.
    auto drawing = drawing::CreateDrawing();
    const auto file = folder.Path() / "insert.xml";
    std::string attribs;
    for (const char* tag : {"NAME", "CITY", "ZIP"}) {
      // The text "none" marks an attribute that no value has reached.
      attribs += std::string("<qnAttrib><Tag Value=\"") + tag +
                 "\"/><TextString Value=\"none\"/></qnAttrib>";
    }
    // The block comes before the insert in the file, so these rows test the matching of values
    // alone, without a reference that has to wait.
    EXPECT_EQ(LoadBody(drawing.Get(), file,
                       "<qnBlocks><qnBlock><Name Value=\"Card\"/><Entities>" + attribs +
                           "</Entities></qnBlock></qnBlocks><qnEntities><qnInsert><Block "
                           "Value=\"Card\"/>" +
                           c.insert_attributes + "</qnInsert></qnEntities>"),
              0);
    const View view(drawing.Get());
    EXPECT_EQ(AttributesOf(View::Item(view.Collection(u"entities"), 0)), c.expected);
  }
  // Checked once after the loop for all rows: too few or too many values are no reason to show a
  // message.
  EXPECT_TRUE(boxes.Texts().empty());
}

TEST(ElementDispatch, LoadsEachFixtureAsTheRulesSay) {
  qntest::MessageBoxes boxes;
  qntest::TempFolder folder;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    auto drawing = drawing::CreateDrawing();
    const auto file = folder.Path() / "fixture.xml";
    // An expectation and not an assertion, so the drawing is still checked when the result is
    // wrong.
    EXPECT_EQ(LoadBody(drawing.Get(), file, c.body), c.result);
    c.check(View(drawing.Get()));
  }
}

}  // namespace
