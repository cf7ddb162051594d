// The sample drawing, the generator and the dump: golden text, determinism, completeness, and
// that every drawing they make can be saved as the library saves it.
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "automation/typeinfo.h"
#include "drawing_fixture.h"

namespace drawing_test {
namespace {

// The build supplies QNXML_TEST_DATA_DIR. The golden test both reads this path and, when asked to
// update, writes it.
const std::string kGoldenSample = std::string(QNXML_TEST_DATA_DIR) + "/drawing/sample.dump";

// Binary mode keeps line ends as they are stored, so the comparison is byte for byte. A file that
// can't be opened gives an empty string, which the golden test checks for.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The interface names that start the dump's lines, labels stripped.
std::set<std::string> InterfacesIn(const std::string& dump) {
  std::set<std::string> names;
  std::istringstream lines(dump);
  for (std::string line; std::getline(lines, line);) {
    // Skips the indentation. A line needs at least one character other than a space, or the
    // compare below throws out_of_range.
    std::size_t start = line.find_first_not_of(' ');
    // An item line such as "[0] qnText ObjectType=6" starts with its index; this moves on to
    // "qnText".
    if (line.compare(start, 1, "[") == 0) start = line.find(' ', start) + 1;
    const std::size_t colon = line.find(": ", start);
    const std::size_t space = line.find(' ', start);
    // A colon counts as a label's end only when it comes before the first space. In "entities:
    // qnEntities Count=1" that moves the start to "qnEntities", while a colon inside a later
    // quoted text is ignored.
    if (colon != std::string::npos && colon < space) start = colon + 2;
    // With no space after the name, find gives npos, and substr cuts the huge length down to the
    // end of the line.
    names.insert(line.substr(start, line.find(' ', start) - start));
  }
  return names;
}

// Adds to the fixture a walk over the live objects. ExpectSavable takes an object's members from
// its type information and passes put members to ExpectWritable; ExpectDocumentSavable starts the
// walk at the document and its collections.
class SampleTest : public DrawingTest {
 protected:
  std::string Dump() const { return drawing::DumpDrawing(DrawingObject()); }

  // Reads every member the way a save does, and fails where a save would: an empty
  // reference, a color member without a color, a value with no text form.
  void ExpectSavable(const Variant& object, int depth = 0) {
    // Stops the recursion if containers ever hold one another. The assertion leaves this call
    // alone, so the caller goes on with its next item.
    ASSERT_LT(depth, 20);
    // The members come from the object's own type information, so a member added to an interface
    // is checked without a change here.
    ComPtr<automation::ITypeInfo> info = automation::InterfaceInfoOf(Obj(object));
    ASSERT_TRUE(info);
    const std::u16string interface_name = automation::TypeInfoName(info.Get());
    automation::TypeAttr attr;
    ASSERT_EQ(info->GetTypeAttr(&attr), automation::S_OK);
    // An object counts as a collection when it has both Count and Item, whatever its interface is
    // called.
    bool has_count = false;
    bool has_item = false;
    for (std::uint32_t i = 0; i < attr.cFuncs; ++i) {
      const automation::FuncDesc* func = nullptr;
      ASSERT_EQ(info->GetFuncDesc(i, &func), automation::S_OK);
      SCOPED_TRACE(Utf8(interface_name + u"." + func->name));
      has_count = has_count || func->name == u"Count";
      has_item = has_item || func->name == u"Item";
      // A member put by reference is saved by the name of the object it refers to, so reading Name
      // has to work.
      if (func->invkind == automation::DISPATCH_PROPERTYPUTREF) {
        EXPECT_NO_THROW(StringOf(Get(Get(object, func->name), u"Name")));
      } else if (func->invkind == automation::DISPATCH_PROPERTYPUT) {
        ExpectWritable(Get(object, func->name));
      }
      // A getter that returns a user-defined type carries just a handle to it, which has to be
      // resolved before the type's name can be compared. ExpectWritable accepts a color by its
      // type alone; here its text is read as well.
      if (func->invkind == automation::DISPATCH_PROPERTYGET &&
          func->result.vt == automation::VT_USERDEFINED) {
        ComPtr<automation::ITypeInfo> named;
        ASSERT_EQ(info->GetRefTypeInfo(func->result.hreftype, named.Put()), automation::S_OK);
        if (automation::TypeInfoName(named.Get()) == u"qnColor") {
          EXPECT_NO_THROW(StringOf(Get(Get(object, func->name), u"stringvalue")));
        }
      }
    }
    const std::u16string type = automation::TypeName(object);
    // An insert's attributes are reached through methods, by index and then by tag, so the loop
    // over properties can't see them.
    if (type == u"qnInsert") {
      const std::int32_t count =
          automation::LongFromVariant(Call(object, u"GetNumOfAttributes", {}));
      for (std::int32_t i = 0; i < count; ++i) {
        const Variant tag = Call(object, u"GetAttribTagItem", {Long(i)});
        EXPECT_EQ(Call(object, u"GetAttribValue", {tag}).Type(), automation::VT_BSTR);
      }
    }
    // The walk doesn't follow objects that getters return, so a layout's entities have to be
    // entered by name.
    if (type == u"qnLayout") ExpectSavable(Get(object, u"entities"), depth + 1);
    if (!has_count || !has_item) return;
    for (std::int32_t i = 0; i < Count(object); ++i)
      ExpectSavable(Item(object, i), depth + 1);
  }

  // FormatValue's rules: one- or two-dimensional zero-based arrays of values with a text form.
  void ExpectWritable(const Variant& value) {
    // Among single values only objects are examined, and of those just the two listed kinds may
    // stand as a member's value.
    if (!value.IsArray()) {
      if (value.Type() == automation::VT_DISPATCH) {
        const std::u16string type = automation::TypeName(value);
        EXPECT_TRUE(type == u"qnColor" || type == u"qnPrint") << Utf8(type);
      }
      return;
    }
    const automation::SafeArray& array = *value.AsArray();
    // Asserted rather than expected, so that the checks on bounds and elements run only on an
    // array of a known shape.
    ASSERT_TRUE(array.Dims() == 1 || array.Dims() == 2);
    for (int dim = 1; dim <= array.Dims(); ++dim)
      EXPECT_EQ(array.LBound(dim), 0);
    // Elements of a fixed type need no look one by one; a Variant element could hold something
    // without a text form.
    if (array.ElementType() != automation::VT_VARIANT) return;
    // TotalCount covers both dimensions, so this one flat loop visits the cells of a table as well
    // as those of a list.
    for (std::size_t i = 0; i < array.TotalCount(); ++i) {
      EXPECT_NO_THROW(StringOf(array.VariantData()[i]));
    }
  }

  void ExpectDocumentSavable() {
    // The collections are listed because ExpectSavable doesn't descend from the document into
    // them. A new collection has to be added here to be checked.
    for (const char16_t* member : {u"Layers", u"TextStyles", u"Lights", u"DimStyles", u"Images",
                                   u"Blocks", u"LayOuts", u"entities"}) {
      ExpectSavable(Collection(member));
    }
    ExpectSavable(Document());
  }
};

TEST_F(SampleTest, SampleDumpMatchesTheGoldenFile) {
  drawing::BuildSampleDrawing(DrawingObject());
  const std::string dump = Dump();
  const char* update = std::getenv("QNXML_UPDATE_GOLDEN");
  // Only the exact value "1" rewrites the file. The run is then reported as skipped, so a rewrite
  // can't pass for a successful comparison.
  if (update && std::string(update) == "1") {
    std::ofstream(kGoldenSample, std::ios::binary) << dump;
    GTEST_SKIP() << "rewrote " << kGoldenSample;
  }
  const std::string golden = ReadFile(kGoldenSample);
  ASSERT_FALSE(golden.empty()) << "missing " << kGoldenSample;
  EXPECT_EQ(dump, golden) << "regenerate with QNXML_UPDATE_GOLDEN=1 after checking the change";
}

// Two drawings alive side by side must give the same text, so nothing that differs between
// instances, such as an address, may reach the dump. The second build into the fixture's drawing
// shows that leftovers from the first don't add up.
TEST_F(SampleTest, SeparatelyBuiltSamplesDumpAlike) {
  drawing::BuildSampleDrawing(DrawingObject());
  ComPtr<IDispatch> other = drawing::CreateDrawing();
  drawing::BuildSampleDrawing(other.Get());
  EXPECT_EQ(Dump(), drawing::DumpDrawing(other.Get()));
  drawing::BuildSampleDrawing(DrawingObject());
  EXPECT_EQ(Dump(), drawing::DumpDrawing(other.Get())) << "building again starts afresh";
}

TEST_F(SampleTest, SampleHoldsEveryKindOfObject) {
  drawing::BuildSampleDrawing(DrawingObject());
  const std::set<std::string> found = InterfacesIn(Dump());
  for (const char* name :
       {"qnDrawing",   "qnDocument",  "qnPrint",    "qnLayers",    "qnLayer",    "qnTextstyles",
        "qnTextstyle", "qnLights",    "qnLight",    "qnDimstyles", "qnDimstyle", "qnImages",
        "qnImageDef",  "qnBlocks",    "qnBlock",    "qnLayouts",   "qnLayout",   "qnEntities",
        "qnPolyline",  "qnLine",      "qnArc",      "qnCircle",    "qnText",     "qnAttrib",
        "qnEllipse",   "qnImage",     "qnRect",     "qnDimension", "qnPoint",    "qn3DFace",
        "qnPolyface",  "qnPolyhatch", "qnViewport", "qnInsert",    "qnMText",    "qnSpline",
        "qnSolid",     "qnTrace",     "qnLeader",   "qnXline",     "qnRay"}) {
    EXPECT_TRUE(found.count(name)) << name;
  }
  EXPECT_GE(Count(Collection(u"Layers")), 3);
  EXPECT_GE(Count(Collection(u"TextStyles")), 3);
  // Relies on the hatch being the last entity of the sample; an entity appended after it would
  // make this read CombineList from the wrong object.
  const Variant hatch = Item(Collection(u"entities"), Count(Collection(u"entities")) - 1);
  EXPECT_EQ(Describe(Get(hatch, u"CombineList")), u"Double():[0,1,1]");
}

TEST_F(SampleTest, EverythingTheSampleHoldsCanBeSaved) {
  drawing::BuildSampleDrawing(DrawingObject());
  ExpectDocumentSavable();
}

TEST_F(SampleTest, EntitiesAsALoadLeavesThemCanBeSaved) {
  const Variant block = Call(Collection(u"Blocks"), u"Add", {Text(u"B"), List({0, 0})});
  const Variant layout = Call(Collection(u"LayOuts"), u"Add", {Text(u"L")});
  // Entities of codes 2 to 24 go in just as CreateInstance makes them, with no member set, so
  // their defaults alone have to be savable. A separate one goes into the document, the block and
  // the layout.
  for (std::int32_t code = 2; code <= 24; ++code) {
    AddEntity(code);
    Call(block, u"AddItem", {NewEntity(code)});
    Call(Get(layout, u"entities"), u"AddItem", {NewEntity(code)});
  }
  // The value is put as a list of lists, and it has to read back in a form that ExpectWritable
  // accepts.
  Put(Document(), u"UserData", Rows({{1, 2}}));
  ExpectDocumentSavable();
}

TEST_F(SampleTest, GeneratorIsDeterministicPerSeed) {
  // Seed 42 is used twice and 43 once: equal seeds must dump alike, and a different one must show
  // in the text.
  drawing::GenerateDrawing(DrawingObject(), 300, 42);
  ComPtr<IDispatch> same = drawing::CreateDrawing();
  drawing::GenerateDrawing(same.Get(), 300, 42);
  ComPtr<IDispatch> other = drawing::CreateDrawing();
  drawing::GenerateDrawing(other.Get(), 300, 43);
  const std::string dump = Dump();
  EXPECT_EQ(dump, drawing::DumpDrawing(same.Get()));
  EXPECT_NE(dump, drawing::DumpDrawing(other.Get()));
  EXPECT_EQ(Count(Collection(u"entities")), 300);
  const std::set<std::string> found = InterfacesIn(dump);
  // That all these kinds turn up is established for 300 entities of seed 42; another count or seed
  // might leave one out.
  for (const char* name : {"qnPolyline", "qnLine", "qnArc", "qnCircle", "qnText", "qnAttrib",
                           "qnEllipse", "qnImage", "qnRect", "qnDimension", "qnPoint", "qn3DFace",
                           "qnPolyface", "qnPolyhatch", "qnViewport", "qnInsert", "qnLayout"}) {
    EXPECT_TRUE(found.count(name)) << name;
  }
}

TEST_F(SampleTest, GeneratedDrawingsCanBeSavedAndGenerationReplacesTheDocument) {
  // The sample goes in first so that there is something to replace. Had its entities stayed, the
  // count would exceed 120, and the lookup of its layer "Walls" would not give a null object.
  drawing::BuildSampleDrawing(DrawingObject());
  drawing::GenerateDrawing(DrawingObject(), 120, 7);
  EXPECT_EQ(Count(Collection(u"entities")), 120);
  EXPECT_EQ(Call(Collection(u"Layers"), u"FindName", {Text(u"Walls")}).AsObject(), nullptr);
  ExpectDocumentSavable();
  // A count of 0 is valid and leaves no entities. A negative count raises 5, an object that is not
  // a drawing 13, and a null pointer 91.
  drawing::GenerateDrawing(DrawingObject(), 0, 7);
  EXPECT_EQ(Count(Collection(u"entities")), 0);
  EXPECT_EQ(ErrorOf([&] { drawing::GenerateDrawing(DrawingObject(), -1, 7); }), 5);
  EXPECT_EQ(ErrorOf([&] { drawing::GenerateDrawing(Obj(Document()), 1, 7); }), 13);
  EXPECT_EQ(ErrorOf([&] { drawing::BuildSampleDrawing(nullptr); }), 91);
}

TEST_F(SampleTest, ReleasingTheDrawingReleasesEveryObject) {
  // Taken while the fixture's own drawing is alive, so the later comparison measures what the
  // generated one adds.
  const std::size_t before = drawing::LiveObjectCount();
  {
    ComPtr<IDispatch> big = drawing::CreateDrawing();
    drawing::GenerateDrawing(big.Get(), 2000, 3);
    drawing::BuildSampleDrawing(DrawingObject());
    EXPECT_GT(drawing::LiveObjectCount(), before + 2000);
    const std::string dump = drawing::DumpDrawing(big.Get());
    EXPECT_FALSE(dump.empty());
  }
  // Done here as well as in TearDown so that the count can be checked inside the test. The
  // document is held apart from the drawing, so both have to be let go before the count can reach
  // 0.
  document_.Clear();
  drawing_.Reset();
  EXPECT_EQ(drawing::LiveObjectCount(), 0u);
}

TEST_F(SampleTest, DumpQuotesTextsAndNamesReferencesAndColors) {
  const Variant text = AddEntity(6);
  Put(text, u"TextString", Text(u"a \"b\"\\\n"));
  Put(text, u"PenColor", Text(u"1,2,3"));
  const std::string dump = Dump();
  EXPECT_NE(dump.find(R"(TextString="a \"b\"\\\n")"), std::string::npos) << dump;
  EXPECT_NE(dump.find(R"(PenColor=qnColor("1,2,3"))"), std::string::npos);
  EXPECT_NE(dump.find(R"(Layer=qnLayer("0") LayerName="0")"), std::string::npos);
  // The leading line break fixes the indentation too: four spaces for the collection and six for
  // its item.
  EXPECT_NE(dump.find("\n    entities: qnEntities Count=1\n      [0] qnText ObjectType=6 "),
            std::string::npos);
}

}  // namespace
}  // namespace drawing_test
