// Blocks and layouts with the entities they hold: a layout's are the paper-space entities its
// block record owns.
#pragma once

#include <unordered_set>

#include "qnxml/dxf/dxf_entities.h"
#include "qnxml/dxf/dxf_findings.h"
#include "qnxml/dxf/dxf_members.h"
#include "qnxml/dxf/dxf_objects.h"
#include "qnxml/dxf/dxf_pieces.h"

namespace qnxml::dxf {

class BlockBuilder {
 public:
  BlockBuilder(const DxfObjects& objects, const MemberWriter& members, EntityBuilder& entities,
               ImportFindings& findings)
      : objects_(objects), members_(members), entities_(entities), findings_(findings) {}

  // The lists of blocks and of layouts, a child at a time into `sink`.
  void Blocks(DocumentSink& sink);
  void Layouts(DocumentSink& sink);

 private:
  // The elements of `entity` into `list`, each placed at the entity's line; `placed` is the
  // last element of the list placed so far, and becomes its last.
  void PlacedEntity(DocumentSink& sink, xml::Element list, const DxfObject& entity,
                    xml::Node& placed);

  const DxfObjects& objects_;
  const MemberWriter& members_;
  EntityBuilder& entities_;
  ImportFindings& findings_;
  std::unordered_set<const DxfObject*> placed_;  // paper-space entities a layout took
};

}  // namespace qnxml::dxf
