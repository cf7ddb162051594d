// The drawing's tables from the file's: layers (with those that entities name and the LAYER
// table lacks), text styles, lights, dimension styles, image definitions, and the document's
// own values from the header and the linetypes.
#pragma once

#include <string>

#include "qnxml/dxf/dxf_entities.h"
#include "qnxml/dxf/dxf_findings.h"
#include "qnxml/dxf/dxf_members.h"
#include "qnxml/dxf/dxf_objects.h"
#include "xml/document.h"

namespace qnxml::dxf {

class TableBuilder {
 public:
  TableBuilder(const DxfObjects& objects, const MemberWriter& members, EntityBuilder& entities,
               ImportFindings& findings)
      : objects_(objects), members_(members), entities_(entities), findings_(findings) {}

  // The lists of layers, text styles, lights and dimension styles under `root`.
  void TableRecords(xml::Element root);
  void Images(xml::Element root);
  void DocumentElement(xml::Element root);

 private:
  void Record(xml::Element list, const RecordMap& map, const DxfObject& object);
  void ImplicitLayers(xml::Element layers);
  std::u16string LinetypesText();

  const DxfObjects& objects_;
  const MemberWriter& members_;
  EntityBuilder& entities_;
  ImportFindings& findings_;
};

}  // namespace qnxml::dxf
