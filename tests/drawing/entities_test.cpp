// Entities through late binding: references and their names, hatch paths and combine values,
// insert attributes that follow the block.
#include <string>
#include <vector>

#include "drawing_fixture.h"

namespace drawing_test {
namespace {

// Codes passed to NewEntity to choose the kind of entity under test.
constexpr std::int32_t kLine = 3;
constexpr std::int32_t kText = 6;
constexpr std::int32_t kAttrib = 7;
constexpr std::int32_t kDimension = 11;
constexpr std::int32_t kHatch = 15;
constexpr std::int32_t kInsert = 17;

class ReferenceTest : public DrawingTest {
 protected:
  Variant AddLayer(std::u16string_view name) {
    return Call(Collection(u"Layers"), u"Add", {Text(name)});
  }
};

// A fresh entity already refers to an object through each member read here, so a caller can read
// the reference and then its name without testing for an empty one.
TEST_F(ReferenceTest, ReferencesDefaultToTheReservedObjects) {
  EXPECT_EQ(NameOf(Get(NewEntity(kLine), u"Layer")), u"0");
  EXPECT_EQ(NameOf(Get(NewEntity(kText), u"TextStyle")), u"STANDARD");
  EXPECT_EQ(NameOf(Get(NewEntity(kDimension), u"DimStyle")), u"STANDARD");
  EXPECT_EQ(NameOf(Get(NewEntity(kInsert), u"Block")), u"QNDIM_NONE");
}

// Each refusal has its own number: 5 for a layer of another drawing or one dropped by New, 91 for
// an empty reference, 13 for an object of another kind, 424 for plain text and 438 for an ordinary
// put.
TEST_F(ReferenceTest, PutRefTakesOnlyAnObjectOfThisDrawingsTable) {
  const Variant line = NewEntity(kLine);
  const Variant walls = AddLayer(u"Walls");
  PutRef(line, u"Layer", walls);
  // Comparing the object pointers shows that the very layer passed in comes back, not one that
  // merely has the same name.
  EXPECT_EQ(Obj(Get(line, u"Layer")), Obj(walls));
  EXPECT_EQ(StringOf(Get(line, u"LayerName")), u"Walls");

  // The second drawing gets a layer with the same name, so the refusal below can come only from
  // where the object belongs, not from a name that is not found.
  ComPtr<IDispatch> other = drawing::CreateDrawing();
  const Variant foreign =
      Call(Get(Get(other.Get(), u"ActiveDocument"), u"Layers"), u"Add", {Text(u"Walls")});
  EXPECT_EQ(ErrorOf([&] { PutRef(line, u"Layer", foreign); }), 5);
  EXPECT_EQ(ErrorOf([&] { PutRef(line, u"Layer", Variant::Object(nullptr)); }), 91);
  EXPECT_EQ(ErrorOf([&] { PutRef(line, u"Layer", Collection(u"TextStyles")); }), 13);
  EXPECT_EQ(ErrorOf([&] { PutRef(line, u"Layer", Text(u"Walls")); }), 424);
  EXPECT_EQ(ErrorOf([&] { Put(line, u"Layer", walls); }), 438) << "Layer is by reference only";

  // The variables line and walls still hold their objects after New. The line created in the
  // lambda belongs to the new document, and the old layer is offered to it.
  Call(Document(), u"New", {});
  const Variant detached = walls;
  EXPECT_EQ(ErrorOf([&] { PutRef(NewEntity(kLine), u"Layer", detached); }), 5)
      << "a layer that New dropped is no part of the drawing";
  EXPECT_EQ(NameOf(Get(line, u"Layer")), u"Walls") << "an entity keeps what it refers to";
}

TEST_F(ReferenceTest, NameMembersRestoreReferencesByName) {
  // A name member looks up an existing table entry and adds none, so the entries must be there
  // before the loop assigns their names.
  AddLayer(u"Walls");
  Call(Collection(u"TextStyles"), u"Add", {Text(u"Titles")});
  Call(Collection(u"DimStyles"), u"Add", {Text(u"Architectural")});
  struct Case {
    std::int32_t type_code;
    std::u16string name_member;
    std::u16string reference;
    std::u16string name;
  };
  const std::vector<Case> cases = {
      {kLine, u"LayerName", u"Layer", u"Walls"},
      {kText, u"TextStyleName", u"TextStyle", u"Titles"},
      {kAttrib, u"TextStyleName", u"TextStyle", u"Titles"},
      {kDimension, u"DimStyleName", u"DimStyle", u"Architectural"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.name_member));
    const Variant entity = NewEntity(c.type_code);
    // The reference is remembered so that the failed put of a missing name can be shown to leave
    // it as it was.
    const std::u16string before = NameOf(Get(entity, c.reference));
    EXPECT_EQ(ErrorOf([&] { Put(entity, c.name_member, Text(u"Missing")); }), 5);
    EXPECT_EQ(NameOf(Get(entity, c.reference)), before);
    Put(entity, c.name_member, Text(c.name));
    EXPECT_EQ(NameOf(Get(entity, c.reference)), c.name);
    EXPECT_EQ(StringOf(Get(entity, c.name_member)), c.name);
  }
}

class HatchTest : public DrawingTest {
 protected:
  // A member of a derived class lives until the fixture is destroyed, which is after TearDown.
  // Clearing it first lets go of the hatch before the base class takes down the drawing.
  void TearDown() override {
    hatch_.Clear();
    DrawingTest::TearDown();
  }

  // This initializer runs while the fixture is constructed, before SetUp, so it relies on the base
  // constructor alone having made NewEntity usable.
  Variant hatch_ = NewEntity(kHatch);

  // The vertices are one flat list with three numbers for each, so nine numbers make three
  // vertices.
  void AddPath(double combine, std::initializer_list<double> vertices) {
    Call(hatch_, u"addpolypath", {Variant::Double(combine), List(vertices)});
  }
  std::u16string CombineList() { return Describe(Get(hatch_, u"CombineList")); }
};

TEST_F(HatchTest, PathsAreClosedPolylinesWithTheirVertexLists) {
  AddPath(0, {0, 0, 0, 10, 0, 0, 10, 10, 0});
  AddPath(1, {2, 2, 0, 4, 2, 0, 3, 4, 0});
  AddPath(1, {6, 6, 0, 8, 6, 0, 7, 8, 0});
  ASSERT_EQ(Count(hatch_), 3);
  EXPECT_EQ(CombineList(), u"Double():[0,1,1]");
  // Items count from zero: index 1 is the second path added, and with three paths index 3 is the
  // first one refused.
  const Variant path = Item(hatch_, 1);
  EXPECT_EQ(automation::TypeName(path), u"qnPolyline");
  EXPECT_EQ(Describe(Get(path, u"vertexlist")), u"Double():[2,2,0,4,2,0,3,4,0]");
  EXPECT_EQ(Describe(Get(path, u"Closed")), u"Boolean:True");
  // The path is changed through the variable and read back through a new Item call, which shows
  // that Item gives access to the hatch's own path and not to a copy. The upper case name reaches
  // the same member as vertexlist.
  Put(path, u"VERTEXLIST", List({1, 1, 0, 2, 1, 0, 2, 2, 0}));
  EXPECT_EQ(Describe(Get(Item(hatch_, 1), u"vertexlist")), u"Double():[1,1,0,2,1,0,2,2,0]");
  EXPECT_EQ(ErrorOf([&] { Call(Collection(u"entities"), u"AddItem", {path}); }), 5)
      << "a path belongs to its hatch";
  EXPECT_EQ(ErrorOf([&] { Item(hatch_, 3); }), 9);
}

TEST_F(HatchTest, CombineListBeforeThePathsDescribesTheSameValuesOnce) {
  // The loader's order: the member first, on a hatch without paths, then one path per value.
  Put(hatch_, u"CombineList", List({1, 0, 1}));
  // The get reports one value for each existing path, so a list assigned before there are paths
  // reads back as empty.
  EXPECT_EQ(CombineList(), u"Double():[]");
  AddPath(1, {0, 0, 0});
  AddPath(0, {1, 0, 0});
  AddPath(1, {2, 0, 0});
  // Three values rather than six: the list assigned early is not added to the values that the
  // paths bring themselves.
  EXPECT_EQ(CombineList(), u"Double():[1,0,1]");
}

TEST_F(HatchTest, CombineListAfterThePathsSetsTheValuesOfThePathsThatExist) {
  AddPath(0, {0, 0, 0});
  AddPath(0, {1, 0, 0});
  AddPath(0, {2, 0, 0});
  // Values go to paths by position. Two values for three paths change the first two and leave the
  // third at 0; in the next list the fourth value has no path and is dropped.
  Put(hatch_, u"CombineList", List({2, 1}));
  EXPECT_EQ(CombineList(), u"Double():[2,1,0]");
  Put(hatch_, u"CombineList", List({1, 1, 1, 2}));
  EXPECT_EQ(CombineList(), u"Double():[1,1,1]");
  EXPECT_EQ(Count(hatch_), 3) << "values never add paths";
}

TEST_F(HatchTest, BadCombineValuesAndVertexListsChangeNothing) {
  AddPath(0, {0, 0, 0});
  // The 1 would be valid for the one path, yet it stays at 0, so a list is checked whole before
  // any value is applied. The 3 is refused although no second path exists to take it.
  EXPECT_EQ(ErrorOf([&] { Put(hatch_, u"CombineList", List({1, 3})); }), 5);
  EXPECT_EQ(ErrorOf([&] { Put(hatch_, u"CombineList", Text(u"[1]")); }), 13);
  EXPECT_EQ(CombineList(), u"Double():[0]");
  // A combine value must be a whole number, and two coordinates do not make up a vertex. The count
  // of 1 at the end shows that a refused call leaves no partly made path behind.
  EXPECT_EQ(ErrorOf([&] { AddPath(0.5, {0, 0, 0}); }), 5);
  EXPECT_EQ(ErrorOf([&] { AddPath(1, {0, 0}); }), 5);
  EXPECT_EQ(ErrorOf([&] { Call(hatch_, u"addpolypath", {Text(u"one"), List({0, 0, 0})}); }), 13);
  EXPECT_EQ(ErrorOf([&] { Call(hatch_, u"addpolypath", {Long(1), Text(u"0,0,0")}); }), 13);
  EXPECT_EQ(Count(hatch_), 1);
}

class InsertTest : public DrawingTest {
 protected:
  // A block holding a line and attribute definitions with these tags and default values.
  Variant AddBlock(std::u16string_view name,
                   std::vector<std::pair<std::u16string, std::u16string>> attributes) {
    const Variant block = Call(Collection(u"Blocks"), u"Add", {Text(name), List({0, 0})});
    // The line takes item 0 of the block, so attribute index 0 in the tests proves that attributes
    // are numbered apart from the block's items. It also gives a block without attributes a count
    // of 1.
    Call(block, u"AddItem", {NewEntity(kLine)});
    for (const auto& [tag, value] : attributes) {
      const Variant definition = NewEntity(kAttrib);
      Put(definition, u"Tag", Text(tag));
      Put(definition, u"TextString", Text(value));
      Call(block, u"AddItem", {definition});
    }
    return block;
  }

  // Reads an insert as a client would: the count, then the tag at each index, then the value by
  // that tag. The result keeps the order of the definitions, as in TITLE=Untitled, BY=Nobody.
  std::vector<std::u16string> Attributes(const Variant& insert) {
    std::vector<std::u16string> texts;
    const std::int32_t count = automation::LongFromVariant(Call(insert, u"GetNumOfAttributes", {}));
    for (std::int32_t i = 0; i < count; ++i) {
      const Variant tag = Call(insert, u"GetAttribTagItem", {Long(i)});
      texts.push_back(StringOf(tag) + u"=" + StringOf(Call(insert, u"GetAttribValue", {tag})));
    }
    return texts;
  }
};

TEST_F(InsertTest, AssigningTheBlockGivesItsAttributesWithTheirDefaults) {
  const Variant title = AddBlock(u"Title", {{u"TITLE", u"Untitled"}, {u"BY", u"Nobody"}});
  const Variant insert = NewEntity(kInsert);
  EXPECT_TRUE(Attributes(insert).empty());
  PutRef(insert, u"Block", title);
  EXPECT_EQ(Attributes(insert), (std::vector<std::u16string>{u"TITLE=Untitled", u"BY=Nobody"}));

  // One value is changed so that the next assignment of the same block can show whether values are
  // kept or reset to the defaults.
  Call(insert, u"SetAttribValue", {Text(u"BY"), Text(u"A. Drafter")});
  PutRef(insert, u"Block", title);
  EXPECT_EQ(Attributes(insert), (std::vector<std::u16string>{u"TITLE=Untitled", u"BY=A. Drafter"}))
      << "the same block again keeps the values";

  AddBlock(u"Tag", {{u"NUMBER", u"0"}});
  // Assigning by name has the same effect as assigning the reference. A different block replaces
  // the whole attribute list, so neither TITLE nor BY is left.
  Put(insert, u"BlockName", Text(u"Tag"));
  EXPECT_EQ(Attributes(insert), (std::vector<std::u16string>{u"NUMBER=0"}));
  EXPECT_EQ(NameOf(Get(insert, u"Block")), u"Tag");
}

TEST_F(InsertTest, AttributeCallsRefuseUnknownIndexesAndTags) {
  const Variant insert = NewEntity(kInsert);
  PutRef(insert, u"Block", AddBlock(u"Title", {{u"TITLE", u"Untitled"}}));
  // With one attribute the only valid index is 0, and 1 and -1 lie just outside on either side.
  EXPECT_EQ(ErrorOf([&] { Call(insert, u"GetAttribTagItem", {Long(1)}); }), 9);
  EXPECT_EQ(ErrorOf([&] { Call(insert, u"GetAttribTagItem", {Long(-1)}); }), 9);
  // Tags are compared with their letter case, unlike member names, so title does not find TITLE.
  EXPECT_EQ(ErrorOf([&] { Call(insert, u"GetAttribValue", {Text(u"title")}); }), 5);
  EXPECT_EQ(ErrorOf([&] { Call(insert, u"SetAttribValue", {Text(u"NONE"), Text(u"x")}); }), 5);
  EXPECT_EQ(ErrorOf([&] { Put(insert, u"BlockName", Text(u"Missing")); }), 5);
  EXPECT_EQ(Attributes(insert), (std::vector<std::u16string>{u"TITLE=Untitled"}));
}

TEST_F(InsertTest, ABlockCannotHoldAnInsertOfABlockThatUsesIt) {
  const Variant outer = AddBlock(u"Outer", {});
  const Variant inner = AddBlock(u"Inner", {});
  const Variant inner_in_outer = NewEntity(kInsert);
  PutRef(inner_in_outer, u"Block", inner);
  Call(outer, u"AddItem", {inner_in_outer});

  const Variant outer_in_inner = NewEntity(kInsert);
  // An insert that stands in no block may refer to any of them; the circle would close only when
  // it is added to Inner, so that is where the error comes.
  PutRef(outer_in_inner, u"Block", outer);
  EXPECT_EQ(ErrorOf([&] { Call(inner, u"AddItem", {outer_in_inner}); }), 5);
  const Variant self = NewEntity(kInsert);
  PutRef(self, u"Block", outer);
  EXPECT_EQ(ErrorOf([&] { Call(outer, u"AddItem", {self}); }), 5);
  // The third way to a circle: the insert already stands in Outer, so the check must also run when
  // its block is changed, not just in AddItem.
  EXPECT_EQ(ErrorOf([&] { PutRef(inner_in_outer, u"Block", outer); }), 5);
  EXPECT_EQ(NameOf(Get(inner_in_outer, u"Block")), u"Inner");
  // Inner still holds its line alone, and Outer its line and the first insert, so the refused
  // calls added nothing.
  EXPECT_EQ(Count(inner), 1);
  EXPECT_EQ(Count(outer), 2);
}

}  // namespace
}  // namespace drawing_test
