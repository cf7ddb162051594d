/*
 * Ties an insert to the block it places and keeps the insert's own copy of that block's attribute
 * tags and values. A change of block, whether by object, by name or from a script, goes through
 * SetBlock, which checks the block first and then rebuilds the copy. Reads and writes of a value
 * find it by tag through AttributeIndex. The copy is taken at that moment, so definitions added to
 * the block afterwards do not show up in inserts that already have it.
 */
#include "drawing/insert.h"

#include "drawing/document.h"
#include "drawing/entities.h"
#include "drawing/entity_defaults.h"
#include "drawing/errors.h"

namespace drawing {

using automation::Args;
using automation::Intrinsic;
using automation::Variant;

// The block pointer from the defaults is dereferenced at once, so the defaults must carry a block.
Insert::Insert(const EntityDefaults& defaults)
    : Entity(Klass(), EntityType::kInsert, defaults), block_(defaults.block) {
  TakeAttributesOf(*block_);
}

const automation::DispatchClass& Insert::Klass() {
  static const automation::DispatchClass klass([] {
    automation::MemberListBuilder<Insert> builder;
    AddEntityMembers(builder);
    AddPoint(builder, u"InsertionPoint", &Insert::insertion_point);
    builder.GetPutRef(
        u"Block", NamedType<Block>(),
        [](Insert& self) { return Variant::Object(self.GetBlock().AsDispatch()); },
        [](Insert& self, const Variant& value) {
          self.SetBlock(ObjectFromVariant<Block>(value, u"block"));
        });
    builder.GetPut(
        u"BlockName", Intrinsic(automation::VT_BSTR),
        [](Insert& self) { return Variant::String(self.GetBlock().Name()); },
        [](Insert& self, const Variant& value) {
          // Declared here so that it outlives the call below, as the text passed on may be held in
          // it.
          std::u16string scratch;
          self.SetBlockByName(automation::TextOfVariant(value, scratch));
        });
    AddDouble(builder, u"XScale", &Insert::x_scale);
    AddDouble(builder, u"YScale", &Insert::y_scale);
    AddDouble(builder, u"ZScale", &Insert::z_scale);
    AddDouble(builder, u"Rotation", &Insert::rotation);
    builder.Method(u"GetNumOfAttributes", Intrinsic(automation::VT_I4), 0, 0,
                   [](Insert& self, const Args&) {
                     return Variant::Long(static_cast<std::int32_t>(self.Attributes().size()));
                   });
    builder.Method(u"GetAttribTagItem", Intrinsic(automation::VT_BSTR), 1, 1,
                   [](Insert& self, const Args& args) {
                     // The index is checked against the current attribute count, which changes
                     // with the block.
                     const std::size_t index = IndexFromVariant(args[0], self.Attributes().size());
                     return Variant::String(self.Attributes()[index].tag);
                   });
    builder.WithParams({u"iIndex"});
    builder.Method(
        u"GetAttribValue", Intrinsic(automation::VT_BSTR), 1, 1,
        [](Insert& self, const Args& args) {
          return Variant::String(self.AttributeValue(automation::StringFromVariant(args[0])));
        });
    builder.WithParams({u"sTag"});
    builder.Method(u"SetAttribValue", Intrinsic(automation::VT_VOID), 2, 2,
                   [](Insert& self, const Args& args) {
                     std::u16string tag = automation::StringFromVariant(args[0]);
                     self.SetAttributeValue(tag, automation::StringFromVariant(args[1]));
                     return Variant();
                   });
    builder.WithParams({u"sTag", u"sValue"});
    return DescribeClass(u"qnInsert", builder.Build());
  }());
  return klass;
}

void Insert::SetBlock(Block& block) {
  // Both checks come before the first assignment, so a refused block leaves the insert with its
  // old block and values.
  CheckInDocument(block, Link(), u"block");
  const EntityList* container = Container();
  // Prevents a block from containing itself. If this insert sits in block A and B already uses A,
  // pointing it at B would make A hold B and B hold A, without end. An insert that is in no list,
  // or in a list that belongs to no block, cannot close such a loop and skips the test.
  if (container && container->OwnerBlock() && block.Uses(*container->OwnerBlock())) {
    RaiseInvalidArgument(u"Block " + Quoted(block.Name()) + u" uses block " +
                         Quoted(container->OwnerBlock()->Name()) + u", which holds this insert");
  }
  // Setting the same block again must not reach the rebuild below, which would put the defaults
  // back over values already filled in.
  if (&block == block_.Get()) return;
  block_ = automation::ComPtr<Block>(&block);
  // Values are not carried over from the old block, even where a tag has the same name in both.
  TakeAttributesOf(block);
}

void Insert::SetBlockByName(std::u16string_view name) {
  SetBlock(DocumentOf(Link()).Blocks().Named(name));
}

void Insert::TakeAttributesOf(const Block& block) {
  attributes_.clear();
  const EntityList& entities = block.Entities();
  for (std::size_t i = 0; i < entities.Count(); ++i) {
    // Besides skipping ordinary geometry, this test is what makes the static_cast below valid.
    if (entities.At(i).Type() != EntityType::kAttrib) continue;
    const auto& definition = static_cast<const Attrib&>(entities.At(i));
    attributes_.push_back({definition.tag, definition.text_string});
  }
}

// The match is exact, including case. If two definitions share a tag, the first is found for reads
// and writes alike. A missing tag raises, so callers can use the result as an index without a
// test.
std::size_t Insert::AttributeIndex(std::u16string_view tag) const {
  for (std::size_t i = 0; i < attributes_.size(); ++i) {
    if (attributes_[i].tag == tag) return i;
  }
  RaiseInvalidArgument(u"The insert has no attribute tagged " + Quoted(tag));
}

const std::u16string& Insert::AttributeValue(std::u16string_view tag) const {
  return attributes_[AttributeIndex(tag)].value;
}

void Insert::SetAttributeValue(std::u16string_view tag, std::u16string value) {
  attributes_[AttributeIndex(tag)].value = std::move(value);
}

}  // namespace drawing
