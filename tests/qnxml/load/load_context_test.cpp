/*
 * Checks how a load context answers two questions: which id a member has on an object, and which
 * element below a given one carries its name. For ids, the tests pass counting objects that live
 * on the stack, repeat the questions, and read the lookups and references both while the context
 * lives and after its destructor has run. For name elements, they compare its answers with a plain
 * search of the subtree. The context is built on an empty Variant, so no drawing is involved.
 */
#include "qnxml/load/load_context.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "automation/error.h"
#include "automation/unicode.h"
#include "automation/variant.h"
#include "xml/document.h"

namespace qnxml {
namespace {

using automation::DispId;
using automation::HResult;
using automation::Variant;

// Resolves a fixed set of names, counting the lookups and its references.
class NamedObject final : public automation::IDispatch {
 public:
  std::uint32_t Refs() const { return refs_; }
  int Lookups() const { return lookups_; }

  HResult QueryInterface(const automation::Guid&, void** object) override {
    *object = nullptr;
    return automation::E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return ++refs_; }
  // Deletes nothing at zero, since the objects are locals or array elements. Counting starts at 0,
  // so Refs() is exactly what the context holds.
  std::uint32_t Release() override { return --refs_; }
  HResult GetTypeInfoCount(std::uint32_t* count) override {
    *count = 0;
    return automation::S_OK;
  }
  HResult GetTypeInfo(std::uint32_t, automation::Lcid, automation::ITypeInfo** info) override {
    *info = nullptr;
    return automation::E_NOTIMPL;
  }
  HResult GetIDsOfNames(const automation::Guid&, const char16_t* const* names, std::uint32_t,
                        automation::Lcid, DispId* ids) override {
    // Counted before the search, so that failed lookups show up too.
    ++lookups_;
    const auto found = ids_.find(names[0]);
    ids[0] = found == ids_.end() ? automation::DISPID_UNKNOWN : found->second;
    return found == ids_.end() ? automation::DISP_E_UNKNOWNNAME : automation::S_OK;
  }
  HResult Invoke(DispId, const automation::Guid&, automation::Lcid, std::uint16_t,
                 automation::DispParams*, Variant*, automation::ExcepInfo*,
                 std::uint32_t*) override {
    return automation::DISP_E_MEMBERNOTFOUND;
  }

 private:
  std::map<std::u16string, DispId> ids_ = {{u"AddItem", 7}, {u"FindName", 9}};
  std::uint32_t refs_ = 0;
  int lookups_ = 0;
};

TEST(LoadContext, ResolvesAMemberOncePerObjectAndLetsGoOfItsObjectsAtTheEnd) {
  NamedObject first;
  NamedObject second;
  {
    // The inner scope ends the context before the objects, which lets the last two checks see its
    // references released.
    LoadContext context{Variant()};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(context.MemberId(&first, u"AddItem"), 7);
      EXPECT_EQ(context.MemberId(&first, u"FindName"), 9);
      EXPECT_EQ(context.MemberId(&second, u"AddItem"), 7);
    }
    // Three rounds ask six questions of the first object, but its two names cost one lookup each.
    EXPECT_EQ(first.Lookups(), 2);
    EXPECT_EQ(second.Lookups(), 1);
    // Held while the load runs, so that no other object can take their addresses.
    EXPECT_EQ(first.Refs(), 2u);
    EXPECT_EQ(second.Refs(), 1u);
  }
  EXPECT_EQ(first.Refs(), 0u);
  EXPECT_EQ(second.Refs(), 0u);
}

// A failure is not remembered: two questions cost two lookups, no reference is kept, and the
// context still resolves AddItem afterwards.
TEST(LoadContext, AnUnknownMemberRaisesEachTime) {
  NamedObject object;
  LoadContext context{Variant()};
  for (int i = 0; i < 2; ++i) {
    try {
      context.MemberId(&object, u"Missing");
      ADD_FAILURE() << "no error";
    } catch (const automation::Error& error) {
      EXPECT_EQ(error.Number(), 438);
    }
  }
  EXPECT_EQ(object.Lookups(), 2);
  EXPECT_EQ(object.Refs(), 0u);
  EXPECT_EQ(context.MemberId(&object, u"AddItem"), 7);
}

TEST(LoadContext, RemembersABoundedNumberOfObjects) {
  constexpr int kObjects = 100;
  NamedObject objects[kObjects];
  {
    LoadContext context{Variant()};
    // The second round asks again about objects that may have been dropped meanwhile; the id must
    // still come back right.
    for (int round = 0; round < 2; ++round) {
      for (NamedObject& object : objects)
        EXPECT_EQ(context.MemberId(&object, u"AddItem"), 7);
    }
    int held = 0;
    for (const NamedObject& object : objects)
      held += static_cast<int>(object.Refs());
    // The bound itself is left open: some objects must be held, but fewer than the 100 asked
    // about.
    EXPECT_GT(held, 0);
    EXPECT_LT(held, kObjects);
  }
  for (const NamedObject& object : objects)
    EXPECT_EQ(object.Refs(), 0u);
}

// Every element of the tree below `element`, in document order, itself first.
void CollectElements(const xml::Element& element, std::vector<xml::Element>& out) {
  out.push_back(element);
  const xml::NodeList children = element.ChildNodes();
  for (xml::Node node = children.First(); !node.IsNull(); node = xml::NodeList::Next(node)) {
    if (node.Type() == xml::NodeType::kElement) CollectElements(node.AsElement(), out);
  }
}

// Whatever was asked before, the answer is the first descendant of that name in document
// order: the one a search of the whole subtree finds.
TEST(LoadContext, FindsTheSameNameElementsAsAFullSearchInAnyOrderOfQuestions) {
  // The names are placed so that nearness misleads: the first block has a Name child, outer, yet
  // its answer is deepest, which comes earlier in the document. Other elements have no name below
  // them at all.
  const std::string text =
      "<r><qnBlock><Entities><qnBlock><Entities><qnLine><Name Value=\"deepest\"/></qnLine>"
      "</Entities></qnBlock><qnBlock><Entities><qnArc/></Entities></qnBlock></Entities>"
      "<Name Value=\"outer\"/></qnBlock><qnBlock><Entities><qnBlock><Name Value=\"a\"/>"
      "</qnBlock></Entities><Name Value=\"b\"/></qnBlock><qnBlock><x><y/></x></qnBlock>"
      "<qnLayer><LayerName Value=\"L\"/><Name Value=\"N\"/></qnLayer></r>";
  xml::Document doc;
  ASSERT_TRUE(doc.LoadBuffer(text));
  std::vector<xml::Element> elements;
  CollectElements(doc.DocumentElement(), elements);
  const auto full_search = [](const xml::Element& e, std::string_view tag) {
    return e.FirstDescendantByTagName(automation::FromUtf8(tag));
  };
  // Asks from the outside in, then from the inside out with a new context, so that an answer must
  // not depend on the questions before it.
  for (const bool inner_first : {false, true}) {
    LoadContext context{Variant()};
    for (std::size_t k = 0; k < elements.size(); ++k) {
      const xml::Element& e = elements[inner_first ? elements.size() - 1 - k : k];
      for (std::string_view tag : {"Name", "LayerName"}) {
        SCOPED_TRACE(std::string(e.NodeNameUtf8()) + " " + std::string(tag));
        const xml::Element expected = full_search(e, tag);
        // The second question may be answered from memory and must agree with the first.
        for (int again = 0; again < 2; ++again) {
          const xml::Element found = context.NameElement(e, tag);
          EXPECT_TRUE(found.SameAs(expected));
          if (!expected.IsNull()) {
            EXPECT_EQ(found.FirstAttributeValue(), expected.FirstAttributeValue());
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace qnxml
