/*
 * Routes an element of the drawing file by its tag: a constant table gives the kind, and the kind
 * picks the handler. Containers send their children back through LoadElement with the same parent,
 * table objects are created and then filled by LoadAttributes, and entity lists hand their
 * children to LoadEntity one by one. One LoadContext passes through all these calls, so ids and
 * findings gathered in one branch serve the next. Errors pass to the caller; a failed entity is
 * reported on the way.
 */
#include "qnxml/load/element_dispatcher.h"

#include <array>
#include <optional>
#include <string_view>

#include "qnxml/host/late_binding.h"
#include "qnxml/host/nesting.h"
#include "qnxml/load/attribute_applier.h"
#include "qnxml/load/entity_loader.h"
#include "qnxml/load/object_factory.h"

namespace qnxml {
namespace {

using automation::Variant;

enum class ElementKind { kContainer, kTable, kEntityList, kDocument, kOther };

struct Dispatch {
  std::string_view tag;
  ElementKind kind;
};

// Tags match exactly, case included: "qnLayers" is a container, "qnLayer" a table object,
// "qnlayers" neither. A row of a list kind also enters ListElementTags().
constexpr Dispatch kDispatchTable[] = {
    {"qnLayers", ElementKind::kContainer},  {"qnTextstyles", ElementKind::kContainer},
    {"qnLights", ElementKind::kContainer},  {"qnDimstyles", ElementKind::kContainer},
    {"qnBlocks", ElementKind::kContainer},  {"qnLayouts", ElementKind::kContainer},
    {"qnImages", ElementKind::kContainer},  {"qnLight", ElementKind::kTable},
    {"qnImageDef", ElementKind::kTable},    {"qnLayer", ElementKind::kTable},
    {"qnTextstyle", ElementKind::kTable},   {"qnDimstyle", ElementKind::kTable},
    {"qnBlock", ElementKind::kTable},       {"qnLayout", ElementKind::kTable},
    {"qnPolyhatch", ElementKind::kTable},   {"qnEntities", ElementKind::kEntityList},
    {"qnDocument", ElementKind::kDocument},
};

constexpr bool IsList(ElementKind kind) {
  return kind == ElementKind::kContainer || kind == ElementKind::kEntityList;
}

// Computed at compile time since the array below needs a constant size: 7 containers and 1 entity
// list give 8.
constexpr std::size_t kListCount = [] {
  std::size_t count = 0;
  for (const auto& entry : kDispatchTable)
    count += IsList(entry.kind) ? 1 : 0;
  return count;
}();

constexpr std::array<std::string_view, kListCount> kListTags = [] {
  std::array<std::string_view, kListCount> tags{};
  std::size_t count = 0;
  for (const auto& entry : kDispatchTable) {
    if (IsList(entry.kind)) tags[count++] = entry.tag;
  }
  return tags;
}();

ElementKind KindOf(std::string_view tag) {
  for (const auto& entry : kDispatchTable) {
    if (entry.tag == tag) return entry.kind;
  }
  return ElementKind::kOther;
}

void LoadContainer(const Variant& draw, const Variant& parent, const xml::Element& element,
                   int depth, LoadContext& context) {
  const xml::NodeList children = element.ChildNodes();
  for (xml::Node node = children.First(); !node.IsNull(); node = xml::NodeList::Next(node)) {
    // The extra level feeds the nesting check and keeps an entity list inside a container, at
    // depth 1 or more, out of the progress count.
    LoadElement(draw, parent, node.AsElement(), depth + 1, &context);
  }
}

void LoadTableObject(const Variant& draw, const xml::Element& element, LoadContext& context) {
  const Variant object = CreateObjectFromElement(draw, element, &context);
  LoadAttributes(draw, object, element, 0, &context);
}

// Only the entity lists that stand directly under the root count for progress: those are the
// ones the load counted at its start.
void LoadEntityList(const Variant& draw, const Variant& parent, const xml::Element& element,
                    int depth, LoadContext& context) {
  const xml::NodeList children = element.ChildNodes();
  for (xml::Node node = children.First(); !node.IsNull(); node = xml::NodeList::Next(node)) {
    const xml::Element child = node.AsElement();
    IDispatch* owner = ObjectOf(parent);
    // Read inside the loop, so a list without children never touches the parent.
    const Variant entities = GetMember(owner, context.MemberId(owner, u"entities"));
    // Fresh for each child, so no combine values carry over to the next entity.
    Variant no_combine;
    try {
      LoadEntity(draw, entities, child, no_combine, 0, &context);
    } catch (const automation::Error& error) {
      // The load ends here; its observer learns where.
      context.ReportNode(LoadFinding::Kind::kEntityFailed, node, error);
      // Unlike an "Entities" element inside an object, where LoadAttributes goes on after a failed
      // entity.
      throw;
    }
    if (depth == 0) context.EntityDone(child);
  }
}

}  // namespace

std::span<const std::string_view> ListElementTags() {
  return kListTags;
}

void LoadElement(const Variant& oDraw, const Variant& oParent, const xml::Element& oElement,
                 int depth, LoadContext* context) {
  CheckNestingDepth(depth);
  std::optional<LoadContext> own_context;
  // The local context lives in this frame, so it outlasts every nested call that receives its
  // address.
  if (!context) context = &own_context.emplace(oDraw);
  switch (KindOf(oElement.NodeNameUtf8())) {
    case ElementKind::kContainer:
      LoadContainer(oDraw, oParent, oElement, depth, *context);
      break;
    case ElementKind::kTable:
      LoadTableObject(oDraw, oElement, *context);
      break;
    case ElementKind::kEntityList:
      LoadEntityList(oDraw, oParent, oElement, depth, *context);
      break;
    case ElementKind::kDocument:
      // Nothing is created here: the members go to the parent itself.
      LoadAttributes(oDraw, oParent, oElement, 0, context);
      break;
    case ElementKind::kOther:
      if (context->Observed()) {
        context->Report(LoadFinding::Kind::kUnknownElement, oElement, {}, {}, 0,
                        u"An element of no known kind: skipped");
      }
      break;
  }
}

}  // namespace qnxml
