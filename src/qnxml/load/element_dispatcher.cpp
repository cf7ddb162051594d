#include "qnxml/load/element_dispatcher.h"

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

constexpr Dispatch kDispatchTable[] = {
    {"qnLayers", ElementKind::kContainer},    {"qnTextstyles", ElementKind::kContainer},
    {"qnLights", ElementKind::kContainer},    {"qnDimstyles", ElementKind::kContainer},
    {"qnBlocks", ElementKind::kContainer},    {"qnLayouts", ElementKind::kContainer},
    {"qnLayer", ElementKind::kTable},         {"qnTextstyle", ElementKind::kTable},
    {"qnDimstyle", ElementKind::kTable},      {"qnBlock", ElementKind::kTable},
    {"qnLayout", ElementKind::kTable},        {"qnPolyhatch", ElementKind::kTable},
    {"qnEntities", ElementKind::kEntityList}, {"qnDocument", ElementKind::kDocument},
};

ElementKind KindOf(std::string_view tag) {
  for (const auto& entry : kDispatchTable) {
    if (entry.tag == tag) return entry.kind;
  }
  return ElementKind::kOther;
}

void LoadContainer(const Variant& draw, const Variant& parent, const xml::Element& element,
                   int depth, ReferenceTables& tables) {
  const xml::NodeList children = element.ChildNodes();
  for (xml::Node node = children.First(); !node.IsNull(); node = xml::NodeList::Next(node)) {
    LoadElement(draw, parent, node.AsElement(), depth + 1, &tables);
  }
}

void LoadTableObject(const Variant& draw, const xml::Element& element, ReferenceTables& tables) {
  const Variant object = CreateObjectFromElement(draw, element);
  LoadAttributes(draw, object, element, 0, &tables);
}

void LoadEntityList(const Variant& draw, const Variant& parent, const xml::Element& element,
                    ReferenceTables& tables) {
  const xml::NodeList children = element.ChildNodes();
  for (xml::Node node = children.First(); !node.IsNull(); node = xml::NodeList::Next(node)) {
    const xml::Element child = node.AsElement();
    const Variant entities = GetMember(ObjectOf(parent), u"entities");
    Variant no_combine;
    LoadEntity(draw, entities, child, no_combine, 0, &tables);
  }
}

}  // namespace

void LoadElement(const Variant& oDraw, const Variant& oParent, const xml::Element& oElement,
                 int depth, ReferenceTables* tables) {
  CheckNestingDepth(depth);
  std::optional<ReferenceTables> own_tables;
  if (!tables) tables = &own_tables.emplace(oDraw);
  switch (KindOf(oElement.NodeNameUtf8())) {
    case ElementKind::kContainer:
      LoadContainer(oDraw, oParent, oElement, depth, *tables);
      break;
    case ElementKind::kTable:
      LoadTableObject(oDraw, oElement, *tables);
      break;
    case ElementKind::kEntityList:
      LoadEntityList(oDraw, oParent, oElement, *tables);
      break;
    case ElementKind::kDocument:
      LoadAttributes(oDraw, oParent, oElement, 0, tables);
      break;
    case ElementKind::kOther:
      break;
  }
}

}  // namespace qnxml
