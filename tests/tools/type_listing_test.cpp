// The listing of a component's interfaces, walked through type information and late binding.
#include "type_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "automation/dispatch_object.h"
#include "automation/error.h"
#include "command_context.h"
#include "drawing/drawing.h"

namespace qnxml_cli {
namespace {

using automation::ComPtr;
using automation::DispatchClass;
using automation::Intrinsic;
using automation::MemberListBuilder;
using automation::Variant;

// A small model whose every type is reached one way only: Declared only as a declared type,
// Hidden only as the item of a collection declared to give any object, Root again through a
// cycle; and one member that raises when read.
constexpr automation::Guid kIid{0xC0000001, 0, 0, {3}};

// A type with a name and no members. Root's Make declares it as its result but returns an empty
// Variant, so no object of this type is ever there to be found.
ComPtr<automation::ITypeInfo> DeclaredOnly() {
  automation::TypeDescription description;
  description.name = u"Declared";
  description.kind = automation::TKIND_DISPATCH;
  return automation::MakeTypeInfo(std::move(description));
}

// Uses one name for both name fields and kIid for both identifiers. Hidden, Things and Root thus
// share the same identifier, and the listing is still expected to show all three.
automation::ClassDescription Describe(std::u16string name, std::vector<automation::Member> m) {
  return automation::ClassDescription{name, name, kIid, kIid, std::move(m)};
}

class Root;

// The far end of the model. Its Parent leads back to Root, so a walk that did not remember the
// types it had seen would go round for ever.
class Hidden final : public automation::DispatchObject {
 public:
  explicit Hidden(automation::IDispatch* root) : DispatchObject(Klass()), root_(root) {}
  // The description is built on the first call and shared by all objects of the class. Broken
  // raises error 5 when read, and the listing has to carry on past it.
  static const DispatchClass& Klass() {
    static const DispatchClass klass(
        Describe(u"Hidden", MemberListBuilder<Hidden>()
                                .Get(u"Parent", Intrinsic(automation::VT_DISPATCH),
                                     [](Hidden& self) { return Variant::Object(self.root_); })
                                .Get(u"Broken", Intrinsic(automation::VT_DISPATCH),
                                     [](Hidden&) -> Variant { automation::Raise(5); })
                                .Build()));
    return klass;
  }

 private:
  // A plain pointer that holds no reference. Root owns Things and Things owns Hidden, so an owning
  // pointer back would close a ring that is never released.
  automation::IDispatch* root_;
};

// A collection of one: Count gives 1, and Item requires one argument but returns the same object
// for any index. Item is declared as a general object, so Hidden can be found only by fetching the
// item.
class Things final : public automation::DispatchObject {
 public:
  explicit Things(automation::IDispatch* root)
      : DispatchObject(Klass()), item_(automation::MakeObject<Hidden>(root)) {}
  static const DispatchClass& Klass() {
    static const DispatchClass klass(Describe(
        u"Things",
        MemberListBuilder<Things>()
            .Get(u"Count", Intrinsic(automation::VT_I4), [](Things&) { return Variant::Long(1); })
            .GetArgs(u"Item", Intrinsic(automation::VT_DISPATCH), 1, 1,
                     [](Things& self, const automation::Args&) {
                       return Variant::Object(self.item_->AsDispatch());
                     })
            .Build()));
    return klass;
  }

 private:
  ComPtr<Hidden> item_;
};

class Root final : public automation::DispatchObject {
 public:
  // Root passes out its own pointer while still being built. This works because Things and Hidden
  // only store or hand it on in their constructors and call nothing through it.
  Root() : DispatchObject(Klass()), things_(automation::MakeObject<Things>(AsDispatch())) {}
  // Size can be read and put, which the test expects as one member with two invoke kinds. Its put
  // does nothing, as only the description matters here.
  static const DispatchClass& Klass() {
    static const DispatchClass klass(Describe(
        u"Root", MemberListBuilder<Root>()
                     .Get(u"Things", Intrinsic(automation::VT_DISPATCH),
                          [](Root& self) { return Variant::Object(self.things_->AsDispatch()); })
                     .Method(u"Make", automation::Named(DeclaredOnly()), 0, 0,
                             [](Root&, const automation::Args&) { return Variant(); })
                     .GetPut(
                         u"Size", Intrinsic(automation::VT_R8),
                         [](Root&) { return Variant::Double(1); }, [](Root&, const Variant&) {})
                     .Build()));
    return klass;
  }

 private:
  ComPtr<Things> things_;
};

// Returns a set so that the tests compare which types were reached and not the order in which the
// walk came upon them.
std::set<std::string> Names(const TypeListing& listing) {
  std::set<std::string> names;
  for (const InterfaceListing& i : listing.interfaces)
    names.insert(i.name);
  return names;
}

// The result refers into the listing, which must outlive it. Having no null to return, the
// function throws when something is missing, and GoogleTest reports that as a failure naming the
// interface and member.
const MemberListing& MemberOf(const TypeListing& listing, const std::string& interface_name,
                              const std::string& member) {
  const InterfaceListing* found = FindInterface(listing, interface_name);
  if (!found) throw std::runtime_error("no interface " + interface_name);
  for (const MemberListing& m : found->members) {
    if (m.name == member) return m;
  }
  throw std::runtime_error("no member " + interface_name + "." + member);
}

TEST(TypeListing, ReachesTypesThroughDeclaredTypesObjectsAndItems) {
  const auto root = automation::MakeObject<Root>();
  const TypeListing listing = ListTypes(root->AsDispatch());
  EXPECT_EQ(Names(listing), (std::set<std::string>{"Declared", "Hidden", "Root", "Things"}));
  EXPECT_TRUE(listing.creatable.empty()) << "Root has no CreateInstance";
  const MemberListing& size = MemberOf(listing, "Root", "Size");
  EXPECT_EQ(InvokeKindsText(size.invoke_kinds), "get, put");
  EXPECT_EQ(size.type, "Double");
  EXPECT_TRUE(size.parameters.empty()) << "the value put is not a parameter";
  // Make is never given a real result, so this type can have come only from the declaration.
  EXPECT_EQ(MemberOf(listing, "Root", "Make").type, "Declared");
}

// What a host needs of the reference component: the members the object model's guide names.
TEST(TypeListing, DescribesTheReferenceComponent) {
  const auto drawing = drawing::CreateDrawing();
  // Fills the drawing so that its collections have items for the walk to fetch.
  drawing::BuildSampleDrawing(drawing.Get());
  const TypeListing listing = ListTypes(drawing.Get());

  for (const char* name : {"qnDrawing", "qnDocument", "qnLayers", "qnBlocks", "qnEntities",
                           "qnLine", "qnInsert", "qnPolyhatch", "qnPolyline", "qnColor", "qnPrint",
                           "qnLayout", "qnViewport", "qnLineWeight"}) {
    EXPECT_NE(FindInterface(listing, name), nullptr) << name;
  }
  // Each row gives one member as a host would use it. "get, method" marks an Item that can be
  // called either way, "put by reference" an object that is assigned, and "nothing" a member
  // without a result.
  const struct {
    const char* interface_name;
    const char* member;
    const char* kinds;
    const char* type;
    std::vector<std::string> parameters;
  } members[] = {
      {"qnLayer", "Color", "get", "qnColor", {}},
      {"qnLayer", "Name", "get", "String", {}},
      {"qnColor", "StringValue", "get, put", "String", {}},
      {"qnLine", "Layer", "get, put by reference", "qnLayer", {}},
      {"qnLine", "LineWeight", "get, put", "qnLineWeight", {}},
      {"qnLayers", "Item", "get, method", "qnLayer", {"iIndex"}},
      {"qnBlocks", "Add", "method", "qnBlock", {"sName", "vOrigin"}},
      {"qnDrawing", "CreateInstance", "method", "Object", {"nType"}},
      {"qnDocument", "New", "method", "nothing", {}},
      {"qnPolyhatch", "addpolypath", "method", "nothing", {"vCombine", "vVertices"}},
  };
  for (const auto& m : members) {
    const MemberListing& found = MemberOf(listing, m.interface_name, m.member);
    // Names the row in the messages. A wrong value lets the loop go on to the next row, while a
    // missing member throws in MemberOf and ends the test.
    const std::string what = std::string(m.interface_name) + "." + m.member;
    EXPECT_EQ(InvokeKindsText(found.invoke_kinds), m.kinds) << what;
    EXPECT_EQ(found.type, m.type) << what;
    std::vector<std::string> parameters;
    for (const ParameterListing& p : found.parameters)
      parameters.push_back(p.name);
    EXPECT_EQ(parameters, m.parameters) << what;
  }
  EXPECT_EQ(FindInterface(listing, "qnLineWeight")->kind, "enumeration");

  // Looks up the number that CreateInstance takes for an interface. The result -1 means that the
  // listing offers no such number, which is the expected answer for qnLayer.
  const auto code_of = [&](const std::string& name) {
    for (const CreatableKind& kind : listing.creatable) {
      if (kind.interface_name == name) return kind.code;
    }
    return -1;
  };
  EXPECT_EQ(code_of("qnLine"), 3);
  EXPECT_EQ(code_of("qnCircle"), 5);
  EXPECT_EQ(code_of("qnText"), 6);
  EXPECT_EQ(code_of("qnInsert"), 17);
  EXPECT_EQ(code_of("qnLayer"), -1) << "a layer comes from Layers.Add";
}

TEST(TypeListing, TextJsonAndMarkdownSayTheSame) {
  const auto drawing = drawing::CreateDrawing();
  const TypeListing listing = ListTypes(drawing.Get());
  // Written in capitals on purpose: the lookup ignores case, while the output below must show the
  // name in its own spelling, qnBlocks.
  const InterfaceListing* blocks = FindInterface(listing, "QNBLOCKS");
  ASSERT_NE(blocks, nullptr);

  const std::string text = TypesText(listing, blocks);
  EXPECT_EQ(text.substr(0, text.find('\n')), "qnBlocks");
  // The line breaks at both ends make this a whole line of the text, so a longer signature or a
  // further invoke kind would not match.
  EXPECT_NE(text.find("\n  Add(sName As Variant, vOrigin As Variant) As qnBlock  method\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("CreateInstance codes"), std::string::npos) << "one interface alone";

  const nlohmann::json json = nlohmann::json::parse(TypesJson(listing, blocks));
  ASSERT_EQ(json["interfaces"].size(), 1u);
  // Position 3 is the fourth member, so this fixes the order of the members as well as their
  // contents.
  const nlohmann::json& add = json["interfaces"][0]["members"][3];
  EXPECT_EQ(add["name"], "Add");
  EXPECT_EQ(add["invoke"], nlohmann::json::array({"method"}));
  EXPECT_EQ(add["parameters"][1], (nlohmann::json{{"name", "vOrigin"}, {"type", "Variant"}}));
  EXPECT_FALSE(json.contains("createInstance"));
  // Without an interface chosen, the same call does include the creation codes. The second entry
  // pairs code 3 with qnLine, as the reference component test also expects.
  EXPECT_EQ(nlohmann::json::parse(TypesJson(listing))["createInstance"][1],
            (nlohmann::json{{"code", 3}, {"interface", "qnLine"}}));

  const std::string markdown = TypesMarkdown(listing);
  EXPECT_NE(markdown.find("| 3 | [`qnLine`](#qnline) |\n"), std::string::npos);
  // The heading, the table head and the first row are matched in one piece, so nothing may stand
  // between them. Count takes no parameters and must still have its empty last cell to keep four
  // columns.
  EXPECT_NE(markdown.find("### qnBlocks\n\n| member | invoke kinds | type | parameters |\n"
                          "|---|---|---|---|\n| `Count` | get | Long |  |\n"),
            std::string::npos)
      << markdown;
  EXPECT_NE(markdown.find("| `Add` | method | qnBlock | `sName` Variant, `vOrigin` Variant |\n"),
            std::string::npos);
}

// Builds the options in one expression for the table below. A missing name stands for all
// interfaces.
TypesOptions Options(std::optional<std::string> interface_name, bool json, bool markdown) {
  TypesOptions options;
  options.interface_name = std::move(interface_name);
  options.json = json;
  options.markdown = markdown;
  return options;
}

TEST(TypeListing, RunTypesRefusesWhatItCannotList) {
  const struct {
    TypesOptions options;
    std::string message;
  } cases[] = {
      {Options("qnNothing", false, false), "no interface qnNothing (qnxml types lists them)"},
      {Options(std::nullopt, true, true), "--json and --markdown exclude each other"},
      {Options("qnLine", false, true), "--markdown lists every interface"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    try {
      RunTypes(c.options, out);
      // Reached only if RunTypes returns normally. An exception of another type is not caught here
      // and fails the test by itself.
      ADD_FAILURE() << "no usage error for " << c.message;
    } catch (const UsageError& error) {
      EXPECT_EQ(error.message, c.message);
    }
    EXPECT_EQ(out.str(), "") << "nothing printed before the refusal";
  }
  std::ostringstream out;
  // The counterpart to the refusals: a known name in lower case is accepted with status 0, and the
  // first line printed is the interface's own spelling.
  EXPECT_EQ(RunTypes(Options("qnline", false, false), out), 0);
  EXPECT_EQ(out.str().substr(0, out.str().find('\n')), "qnLine");
}

}  // namespace
}  // namespace qnxml_cli
