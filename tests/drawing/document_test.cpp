// The document, its collections and the component object, through late binding.
#include <string>
#include <vector>

#include "drawing/linetypes.h"
#include "drawing_fixture.h"

namespace drawing_test {
namespace {

// The names stand in item order, since the check compares names[i] with the item at index i.
struct CollectionContent {
  std::u16string member;
  std::vector<std::u16string> names;
};

// What a document holds right after New: the reserved objects and nothing else.
const std::vector<CollectionContent> kReservedContent = {
    {u"Layers", {u"0"}}, {u"TextStyles", {u"STANDARD"}},
    {u"Lights", {}},     {u"DimStyles", {u"STANDARD"}},
    {u"Images", {}},     {u"Blocks", {u"QNDIM_DEFAULT", u"QNDIM_NONE"}},
    {u"LayOuts", {}},
};

class DocumentTest : public DrawingTest {
 protected:
  // Each collection is checked by index and by name. Both tests of a new drawing and of New share
  // this, so a reserved object added to the drawing has to be entered in kReservedContent once.
  void ExpectOnlyReservedObjects() {
    for (const auto& [member, names] : kReservedContent) {
      SCOPED_TRACE(Utf8(member));
      const Variant collection = Collection(member);
      // A fatal check keeps the loop from asking for items that do not exist. It returns from this
      // helper only, so the calling test goes on.
      ASSERT_EQ(Count(collection), static_cast<std::int32_t>(names.size()));
      for (std::size_t i = 0; i < names.size(); ++i) {
        const Variant item = Item(collection, static_cast<std::int32_t>(i));
        EXPECT_EQ(NameOf(item), names[i]);
        const Variant found = Call(collection, u"FindName", {Text(names[i])});
        // Comparing the objects, not their names, shows that FindName and Item lead to the same
        // object.
        EXPECT_EQ(Obj(found), Obj(item));
      }
    }
    EXPECT_EQ(Count(Collection(u"entities")), 0);
    // The reserved blocks must be empty as well as present. Their contents are not covered by the
    // counts of Blocks or of entities.
    for (const char16_t* block : {u"QNDIM_DEFAULT", u"QNDIM_NONE"}) {
      EXPECT_EQ(Count(Call(Collection(u"Blocks"), u"FindName", {Text(block)})), 0) << Utf8(block);
    }
  }
};

TEST_F(DocumentTest, NewDrawingHoldsOnlyTheReservedObjects) {
  ExpectOnlyReservedObjects();
}

TEST_F(DocumentTest, NewEmptiesTheDocumentAndResetsItsSettings) {
  drawing::BuildSampleDrawing(DrawingObject());
  // Holding the old layer keeps it alive across New, so the new layer cannot be given the same
  // address and the comparison of the two objects below stays meaningful.
  const Variant old_layer = Call(Collection(u"Layers"), u"FindName", {Text(u"0")});
  Put(Get(old_layer, u"Color"), u"StringValue", Text(u"1"));
  // Item 0 of Blocks is the reserved QNDIM_DEFAULT. Together with the recolored layer this makes
  // sure that New also undoes changes inside reserved objects, not just additions beside them.
  Call(Item(Collection(u"Blocks"), 0), u"AddItem", {NewEntity(3)});

  Call(Document(), u"New", {});

  ExpectOnlyReservedObjects();
  const Variant layer = Call(Collection(u"Layers"), u"FindName", {Text(u"0")});
  EXPECT_NE(Obj(layer), Obj(old_layer)) << "reserved objects start afresh";
  EXPECT_EQ(StringOf(Get(Get(layer, u"Color"), u"StringValue")), u"7");
  EXPECT_EQ(StringOf(Get(Document(), u"Name")), u"");
  EXPECT_EQ(Get(Document(), u"UserData").Type(), automation::VT_EMPTY);
  EXPECT_EQ(StringOf(Get(Get(Document(), u"PrintSettings"), u"DocumentName")), u"");
  EXPECT_EQ(automation::LongFromVariant(Get(Document(), u"Units")), 4);
}

TEST_F(DocumentTest, CreateInstanceMakesEachEntityKindInNoCollection) {
  // The order is that of the type codes, starting at 2: code 3 is at index 1, qnLine, and code 24
  // at index 22, qnRay. A name moved or inserted here shifts every code after it.
  const std::vector<std::u16string> kinds = {
      u"qnPolyline", u"qnLine",      u"qnArc",      u"qnCircle",    u"qnText",  u"qnAttrib",
      u"qnEllipse",  u"qnImage",     u"qnRect",     u"qnDimension", u"qnPoint", u"qn3DFace",
      u"qnPolyface", u"qnPolyhatch", u"qnViewport", u"qnInsert",    u"qnMText", u"qnSpline",
      u"qnSolid",    u"qnTrace",     u"qnLeader",   u"qnXline",     u"qnRay"};
  for (std::int32_t code = 2; code <= 24; ++code) {
    const Variant entity = NewEntity(code);
    EXPECT_EQ(automation::TypeName(entity), kinds[static_cast<std::size_t>(code - 2)]);
    EXPECT_EQ(automation::LongFromVariant(Get(entity, u"ObjectType")), code);
    EXPECT_EQ(NameOf(Get(entity, u"Layer")), u"0");
  }
  // Creating an entity does not add it to the drawing; that takes a separate AddItem.
  EXPECT_EQ(Count(Collection(u"entities")), 0);
}

TEST_F(DocumentTest, CreateInstanceRefusesOtherCodes) {
  // 1 and 25 lie just outside the accepted range of 2 to 24.
  for (std::int32_t code : {1, 25, 0, -2, 1000}) {
    EXPECT_EQ(ErrorOf([&] { NewEntity(code); }), 5) << code;
  }
  // The method is called directly to hand over a text as the code. It fails with 13 because it is
  // no number, where a number out of range gives 5.
  EXPECT_EQ(
      ErrorOf([&] { automation::CallMethod(DrawingObject(), u"CreateInstance", {Text(u"line")}); }),
      13);
}

TEST_F(DocumentTest, AddPutsANamedObjectLastAndFindNameFindsIt) {
  for (const char16_t* member :
       {u"Layers", u"TextStyles", u"Lights", u"DimStyles", u"Images", u"Blocks", u"LayOuts"}) {
    SCOPED_TRACE(Utf8(member));
    const Variant collection = Collection(member);
    // As indexes start at 0, the old count is also the index that the added object must get:
    // TextStyles holds one style before, so the new one is item 1.
    const std::int32_t before = Count(collection);
    const Variant added = Call(collection, u"Add", {Text(u"Extra")});
    EXPECT_EQ(NameOf(added), u"Extra");
    ASSERT_EQ(Count(collection), before + 1);
    EXPECT_EQ(Obj(Item(collection, before)), Obj(added));
    EXPECT_EQ(Obj(Call(collection, u"FindName", {Text(u"Extra")})), Obj(added));
    // A name that is not found raises no error. The result is still of object type but holds null,
    // so callers have to test for null before using it.
    const Variant absent = Call(collection, u"FindName", {Text(u"extra")});
    EXPECT_EQ(absent.Type(), automation::VT_DISPATCH);
    EXPECT_EQ(absent.AsObject(), nullptr) << "names compare exactly";
    // A name already taken and an empty name are both refused with 5, and the count below shows
    // that neither attempt left an object behind.
    EXPECT_EQ(ErrorOf([&] { Call(collection, u"Add", {Text(u"Extra")}); }), 5);
    EXPECT_EQ(ErrorOf([&] { Call(collection, u"Add", {Text(u"")}); }), 5);
    EXPECT_EQ(Count(collection), before + 1);
  }
}

TEST_F(DocumentTest, NamesDifferingInLetterCaseAreDifferentObjects) {
  const Variant styles = Collection(u"TextStyles");
  const Variant lower = Call(styles, u"Add", {Text(u"standard")});
  // "standard" neither collides with the reserved STANDARD nor finds it. Linetype names behave
  // differently: they are matched without regard to case.
  EXPECT_NE(Obj(lower), Obj(Call(styles, u"FindName", {Text(u"STANDARD")})));
  EXPECT_EQ(Count(styles), 2);
}

TEST_F(DocumentTest, BlocksAddTakesTheOriginAsIntegersOrDoubles) {
  const Variant blocks = Collection(u"Blocks");
  // Two Integers are enough for an origin: they become Doubles and the third coordinate is filled
  // with 0. A single number is refused with 5, and a text with 13.
  const Variant origin = automation::MakeVariantArray({Variant::Integer(0), Variant::Integer(0)});
  EXPECT_EQ(Describe(Get(Call(blocks, u"Add", {Text(u"A"), origin}), u"Origin")),
            u"Double():[0,0,0]");
  EXPECT_EQ(Describe(Get(Call(blocks, u"Add", {Text(u"B"), List({1.5, -2})}), u"Origin")),
            u"Double():[1.5,-2,0]");
  EXPECT_EQ(ErrorOf([&] { Call(blocks, u"Add", {Text(u"C"), List({1})}); }), 5);
  EXPECT_EQ(ErrorOf([&] { Call(blocks, u"Add", {Text(u"D"), Text(u"0,0")}); }), 13);
  // The two reserved blocks plus A and B make four; C and D must not have been added before their
  // origins were checked.
  EXPECT_EQ(Count(blocks), 4) << "a refused origin adds no block";
}

TEST_F(DocumentTest, ItemIndexesFromZeroAndRefusesOthersWithNine) {
  const Variant layers = Collection(u"Layers");
  Call(layers, u"Add", {Text(u"Walls")});
  EXPECT_EQ(NameOf(Item(layers, 1)), u"Walls");
  // An index given as text is converted first, so "1" finds the second layer, while "first" below
  // fails with 13 instead of 9.
  EXPECT_EQ(NameOf(Call(layers, u"Item", {Text(u"1")})), u"Walls");
  // With two layers the valid indexes are 0 and 1, so -1 and 2 are the nearest ones outside.
  for (std::int32_t index : {-1, 2, 1 << 30}) {
    EXPECT_EQ(ErrorOf([&] { Item(layers, index); }), 9) << index;
  }
  EXPECT_EQ(ErrorOf([&] { Item(Collection(u"entities"), 0); }), 9);
  EXPECT_EQ(ErrorOf([&] { Call(layers, u"Item", {Text(u"first")}); }), 13);
}

TEST_F(DocumentTest, RenamingKeepsNamesUniqueAndReservedNamesFixed) {
  const Variant layers = Collection(u"Layers");
  const Variant walls = Call(layers, u"Add", {Text(u"Walls")});
  Put(walls, u"LayerName", Text(u"Outer walls"));
  EXPECT_EQ(NameOf(walls), u"Outer walls");
  // The lookup has to follow the rename: the new name finds the same object and the old name finds
  // nothing.
  EXPECT_EQ(Obj(Call(layers, u"FindName", {Text(u"Outer walls")})), Obj(walls));
  EXPECT_EQ(Call(layers, u"FindName", {Text(u"Walls")}).AsObject(), nullptr);

  // A rename follows the same rules as Add: a name in use and an empty name both give 5.
  EXPECT_EQ(ErrorOf([&] { Put(walls, u"LayerName", Text(u"0")); }), 5);
  EXPECT_EQ(ErrorOf([&] { Put(walls, u"LayerName", Text(u"")); }), 5);
  const Variant zero = Call(layers, u"FindName", {Text(u"0")});
  // This name is free, so the refusal comes from the layer being reserved. Only putting its
  // present name back is accepted.
  EXPECT_EQ(ErrorOf([&] { Put(zero, u"LayerName", Text(u"Zero")); }), 5);
  Put(zero, u"LayerName", Text(u"0"));  // what a load does to a reserved object
  EXPECT_EQ(NameOf(walls), u"Outer walls");
  EXPECT_EQ(NameOf(zero), u"0");

  const Variant block = Call(Collection(u"Blocks"), u"Add", {Text(u"Door")});
  Put(block, u"Name", Text(u"Door 90"));
  EXPECT_EQ(NameOf(Call(Collection(u"Blocks"), u"FindName", {Text(u"Door 90")})), u"Door 90");
  // Blocks check their names in the same way, here against a reserved block.
  EXPECT_EQ(ErrorOf([&] { Put(block, u"Name", Text(u"QNDIM_NONE")); }), 5);
}

TEST_F(DocumentTest, AddItemTakesEachEntityOnceAndOnlyOfItsOwnDrawing) {
  const Variant entities = Collection(u"entities");
  const Variant line = AddEntity(3);
  ASSERT_EQ(Count(entities), 1);
  EXPECT_EQ(Obj(Item(entities, 0)), Obj(line));

  const Variant layout = Call(Collection(u"LayOuts"), u"Add", {Text(u"Sheet")});
  const Variant block = Call(Collection(u"Blocks"), u"Add", {Text(u"Part")});
  // The line already belongs to the drawing's entities, so that collection, a layout and a block
  // must each refuse it. An entity is never in two places.
  EXPECT_EQ(ErrorOf([&] { Call(entities, u"AddItem", {line}); }), 5);
  EXPECT_EQ(ErrorOf([&] { Call(Get(layout, u"entities"), u"AddItem", {line}); }), 5);
  EXPECT_EQ(ErrorOf([&] { Call(block, u"AddItem", {line}); }), 5);

  // A second drawing supplies an entity that is in no collection, so the refusal can only come
  // from its belonging to another drawing.
  ComPtr<IDispatch> other = drawing::CreateDrawing();
  const Variant foreign = automation::CallMethod(other.Get(), u"CreateInstance", {Long(5)});
  EXPECT_EQ(ErrorOf([&] { Call(entities, u"AddItem", {foreign}); }), 5);
  // ErrorOf gives just the number. The exception is caught here to check the description too, and
  // ADD_FAILURE covers the case where nothing is thrown.
  try {
    Call(entities, u"AddItem", {Collection(u"Layers")});
    ADD_FAILURE() << "a collection was added as an entity";
  } catch (const automation::Error& error) {
    EXPECT_EQ(error.Number(), 13);
    EXPECT_EQ(error.Description(), u"An entity object is expected");
  }
  // The wrong arguments are told apart: a null object gives 91, a value that is no object gives
  // 424, and an object that is no entity gave 13 above.
  EXPECT_EQ(ErrorOf([&] { Call(entities, u"AddItem", {Variant::Object(nullptr)}); }), 91);
  EXPECT_EQ(ErrorOf([&] { Call(entities, u"AddItem", {Long(3)}); }), 424);
  EXPECT_EQ(Count(entities), 1);

  // Entities that are in no collection yet are accepted by a layout and by a block, so the
  // refusals above were due to the line and not to the containers.
  const Variant circle = NewEntity(5);
  Call(Get(layout, u"entities"), u"AddItem", {circle});
  Call(block, u"AddItem", {NewEntity(4)});
  EXPECT_EQ(Obj(Item(Get(layout, u"entities"), 0)), Obj(circle));
  EXPECT_EQ(Count(block), 1);
  EXPECT_EQ(automation::TypeName(Item(block, 0)), u"qnArc");
  EXPECT_EQ(Count(entities), 1) << "a layout's entities are its own";
}

TEST_F(DocumentTest, PrintSettingsTakeAPrintObjectOrTheTextTheLoaderHandsOver) {
  // This reference is kept for the whole test. Reading the results through it shows that a put to
  // PrintSettings changes the existing object instead of replacing it.
  const Variant print = Get(Document(), u"PrintSettings");
  EXPECT_EQ(automation::TypeName(print), u"qnPrint");
  // A text becomes the DocumentName of the print settings.
  Put(Document(), u"PrintSettings", Text(u"Plot of level 2"));
  EXPECT_EQ(StringOf(Get(print, u"DocumentName")), u"Plot of level 2");

  ComPtr<IDispatch> other = drawing::CreateDrawing();
  const Variant other_print = Get(Get(other.Get(), u"ActiveDocument"), u"PrintSettings");
  Put(other_print, u"DocumentName", Text(u"Copied"));
  Put(other_print, u"Copies", Text(u"3"));
  // The values are copied across from another drawing's settings. Copies was put as the text "3"
  // and arrives as the number 3.
  Put(Document(), u"PrintSettings", other_print);
  EXPECT_EQ(StringOf(Get(print, u"DocumentName")), u"Copied");
  EXPECT_EQ(automation::LongFromVariant(Get(print, u"Copies")), 3);
  EXPECT_EQ(ErrorOf([&] { Put(Document(), u"PrintSettings", Collection(u"Layers")); }), 13);
}

TEST_F(DocumentTest, UserDataKeepsValuesAFileCanHoldAndTurnsListsOfListsIntoTables) {
  // The list of two lists is stored as one two-dimensional array of Doubles, which the checks on
  // its dimensions and text confirm.
  Put(Document(), u"UserData", Rows({{1, 2}, {3, 4}}));
  const Variant table = Get(Document(), u"UserData");
  ASSERT_TRUE(table.IsArray());
  EXPECT_EQ(table.AsArray()->Dims(), 2);
  EXPECT_EQ(Describe(table), u"Double():{[1,2][3,4]}");
  Put(Document(), u"UserData", Text(u"note"));
  EXPECT_EQ(Describe(Get(Document(), u"UserData")), u"String:note");

  EXPECT_EQ(ErrorOf([&] { Put(Document(), u"UserData", Collection(u"Layers")); }), 13);
  // A list that mixes an inner list with a number has no table form, so it is refused with 13.
  const Variant nested = automation::MakeVariantArray({List({1}), Long(2)});
  EXPECT_EQ(ErrorOf([&] { Put(Document(), u"UserData", nested); }), 13);
  // Two Doubles with indexes from 1. UserData refuses that lower bound with 5, although a
  // polyface's Vertices take an array with other bounds.
  Variant one_based = automation::MakeArray(automation::VT_R8, {{2, 1}});
  EXPECT_EQ(ErrorOf([&] { Put(Document(), u"UserData", one_based); }), 5);
  // None of the three refused puts may have touched the note stored before them.
  EXPECT_EQ(Describe(Get(Document(), u"UserData")), u"String:note");
}

TEST_F(DocumentTest, ObjectsOutlivingTheirDrawingStayUsableButCannotResolveNames) {
  const Variant line = AddEntity(3);
  // The fixture's references to the document and the drawing are both dropped, which leaves the
  // line as the object the test still holds.
  document_.Clear();
  drawing_.Reset();
  EXPECT_GT(drawing::LiveObjectCount(), 0u);
  EXPECT_EQ(NameOf(Get(line, u"Layer")), u"0");
  // The name "0" was valid while the drawing existed. Looking it up needs the drawing's layers, so
  // the put now fails with 5, while the layer the line already has can still be read.
  EXPECT_EQ(ErrorOf([&] { Put(line, u"LayerName", Text(u"0")); }), 5);
}

// Semicolons part the linetypes and commas their fields: name, description, then the pattern's
// numbers. The comma after the name is written even when the description is empty, as in
// "ByBlock,".
constexpr char16_t kReservedLinetypes[] = u"ByBlock,;ByLayer,;Continuous,Solid line";

// The table's text as a put leaves it: the reserved linetypes first, the others in their order,
// the separators in names and descriptions escaped.
TEST_F(DocumentTest, LinetypesTakeTheirTableAsTextAndGiveItBackInOneForm) {
  struct Case {
    const char16_t* put;
    std::u16string got;
  };
  const std::u16string reserved = kReservedLinetypes;
  // Rows are put into one form: empty rows vanish, BARE gains its comma, and 1E+1 becomes 10,
  // while the spaces in the description " b " stay. A row named like a reserved linetype fills
  // that one's place and takes its spelling, so "continuous,Plain" gives "Continuous,Plain" in
  // third position.
  const Case cases[] = {
      {u"", reserved},
      {u"CENTER,Center ____ _,1.25,-0.25,0.25,-0.25",
       reserved + u";CENTER,Center ____ _,1.25,-0.25,0.25,-0.25"},
      {u"DOTS,Dots,0,-0.5;;BARE;", reserved + u";DOTS,Dots,0,-0.5;BARE,"},
      {u"B, b , 1E+1 , -2.50", reserved + u";B, b ,10,-2.5"},
      {u"continuous,Plain;byblock", u"ByBlock,;ByLayer,;Continuous,Plain"},
      // A "\" before any other character stands for itself.
      {u"A\\,B\\;C\\\\,x\\,y\\;z\\\\w\\q,1", reserved + u";A\\,B\\;C\\\\,x\\,y\\;z\\\\w\\\\q,1"},
  };
  // Nothing is reset between the cases. Each put replaces the whole table, so a row left over from
  // the case before would show up in the text.
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.put));
    Put(Document(), u"Linetypes", Text(c.put));
    EXPECT_EQ(StringOf(Get(Document(), u"Linetypes")), c.got);
  }
}

TEST(LinetypeTable, RowsComeApartAtTheSeparatorsNoEscapeHolds) {
  drawing::LinetypeTable table;
  table.SetText(u"A\\,B\\;C\\\\,x\\,y\\;z\\\\w\\q,1;Second,,2,-1");
  // The three reserved linetypes come first and the two rows of the text follow, so Second is at
  // index 4 below.
  ASSERT_EQ(table.All().size(), 5u);
  const drawing::Linetype* escaped = table.Find(u"a,b;c\\");
  ASSERT_NE(escaped, nullptr) << "found by name, letter case aside";
  // An escaped separator becomes part of the name or description, and "\\" a single backslash. In
  // "\q" the backslash is kept, so the description ends in two characters, a backslash and q.
  EXPECT_EQ(*escaped, (drawing::Linetype{u"A,B;C\\", u"x,y;z\\w\\q", {1}}));
  EXPECT_EQ(table.All()[4], (drawing::Linetype{u"Second", u"", {2, -1}}));
  EXPECT_EQ(table.Find(u"continuous")->description, u"Solid line");
  // Had the escaped comma split the first row, there would be a linetype named A.
  EXPECT_EQ(table.Find(u"A"), nullptr);
}

TEST_F(DocumentTest, ARefusedLinetypeTableLeavesTheOldOne) {
  // The table holds a row of its own before the bad texts arrive, so a refused put that fell back
  // to the reserved linetypes would be noticed.
  const std::u16string kept = std::u16string(kReservedLinetypes) + u";KEPT,Kept,1,-1";
  Put(Document(), u"Linetypes", Text(u"KEPT,Kept,1,-1"));
  struct Case {
    const char16_t* put;
    std::int32_t error;
  };
  // Several texts start with a good row and fail later, so the table must not be changed until the
  // whole text has been read. Names repeated in another case give 5, as does a pattern for
  // Continuous. A field that is no number gives 13, including the empty one after the last comma
  // in "A,a,1,", and numbers that are not finite give 6.
  const Case cases[] = {
      {u"A,a,1;,nameless,1", 5}, {u"A,a,1;a,again", 5}, {u"Continuous,Solid,1,-1", 5},
      {u"ByLayer;BYLAYER", 5},   {u"A,a,1,long", 13},   {u"A,a,1,", 13},
      {u"A,a,1E+999", 6},        {u"A,a,inf", 6},       {u"A,a,nan", 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { Put(Document(), u"Linetypes", Text(c.put)); }), c.error) << Utf8(c.put);
    EXPECT_EQ(StringOf(Get(Document(), u"Linetypes")), kept) << Utf8(c.put);
  }
}

TEST_F(DocumentTest, NewResetsTheLinetypesAndTheirScale) {
  Put(Document(), u"Linetypes", Text(u"FENCE,Fence,4,-1"));
  Put(Document(), u"LinetypeScale", Variant::Double(2.5));
  // A scale of 0 is refused, and the 2.5 put before it must remain.
  EXPECT_EQ(ErrorOf([&] { Put(Document(), u"LinetypeScale", Variant::Double(0)); }), 5);
  EXPECT_EQ(automation::DoubleFromVariant(Get(Document(), u"LinetypeScale")), 2.5);
  Call(Document(), u"New", {});
  // New drops FENCE and brings back the reserved table, and the scale returns to 1.
  EXPECT_EQ(StringOf(Get(Document(), u"Linetypes")), kReservedLinetypes);
  EXPECT_EQ(automation::DoubleFromVariant(Get(Document(), u"LinetypeScale")), 1);
}

}  // namespace
}  // namespace drawing_test
