/*
 * Writes the opening sections of a DXF file, tag by tag, through the writer in the shared context.
 * The version decides what goes in: R12 gets the handle switch but no units and no classes, the
 * later versions the reverse. The header also leaves the place of the handle seed in the context.
 */
#include "qnxml/dxf/dxf_header_writer.h"

#include <cmath>

namespace qnxml::dxf {

void WriteHeaderSection(WriteContext& file) {
  TagWriter& tags = file.tags;
  tags.Text(0, "SECTION");
  tags.Text(2, "HEADER");
  tags.Text(9, "$ACADVER");
  tags.Text(1, AcadVersion(file.version));
  tags.Text(9, "$DWGCODEPAGE");
  tags.Text(3, "ANSI_1252");
  if (file.r12()) {
    // Handles are optional in R12, so the file has to say that it carries them.
    tags.Text(9, "$HANDLING");
    tags.Integer(70, 1);
  }
  tags.Text(9, "$HANDSEED");
  // The seed has to lie above the handles in use, so only its place is set down here and kept in
  // the context.
  file.seed_place = tags.ReserveHandle(5);
  tags.Text(9, "$INSBASE");
  tags.Point(10, 0, 0, 0);
  // Extents not computed: readers take these values as "compute them yourself".
  tags.Text(9, "$EXTMIN");
  tags.Point(10, 1e20, 1e20, 1e20);
  tags.Text(9, "$EXTMAX");
  tags.Point(10, -1e20, -1e20, -1e20);
  const Point low = PointOf(file.content->document.Find(u"LimitsMin"));
  const Point high = PointOf(file.content->document.Find(u"LimitsMax"));
  tags.Text(9, "$LIMMIN");
  tags.Point2(10, low.x, low.y);
  tags.Text(9, "$LIMMAX");
  tags.Point2(10, high.x, high.y);
  if (!file.r12()) {
    tags.Text(9, "$INSUNITS");
    tags.Integer(70, std::llround(NumberOf(file.content->document.Find(u"Units"))));
  }
  tags.Text(0, "ENDSEC");
}

void WriteClassesSection(WriteContext& file) {
  TagWriter& tags = file.tags;
  if (file.r12()) return;
  tags.Text(0, "SECTION");
  tags.Text(2, "CLASSES");
  struct ClassEntry {
    std::string_view dxf_name, cpp_name, application;
    int proxy_flags;
    bool entity;
  };
  static constexpr ClassEntry kClasses[] = {
      {"IMAGE", "AcDbRasterImage", "ISM", 127, true},
      {"IMAGEDEF", "AcDbRasterImageDef", "ISM", 0, false},
      {"LAYOUT", "AcDbLayout", "ObjectDBX Classes", 0, false},
      {"ACDBDICTIONARYWDFLT", "AcDbDictionaryWithDefault", "ObjectDBX Classes", 0, false},
      {"LIGHT", "AcDbLight", "SCENEOE", 1029, true},
  };
  for (const ClassEntry& entry : kClasses) {
    // The entity table gives lights from R2018 on, so earlier files need no class for them.
    if (entry.dxf_name == "LIGHT" && file.version != DxfVersion::kR2018) continue;
    tags.Text(0, "CLASS");
    tags.Text(1, entry.dxf_name);
    tags.Text(2, entry.cpp_name);
    tags.Text(3, entry.application);
    tags.Integer(90, entry.proxy_flags);
    if (file.version == DxfVersion::kR2018) tags.Integer(91, 0);
    tags.Integer(280, 0);
    // 281 tells classes of entities from classes of plain objects.
    tags.Integer(281, entry.entity ? 1 : 0);
  }
  tags.Text(0, "ENDSEC");
}

}  // namespace qnxml::dxf
