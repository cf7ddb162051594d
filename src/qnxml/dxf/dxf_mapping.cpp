/*
 * Holds the tables that pair the drawing's members with DXF group codes, and the conversions of
 * colors and version names that go with them. A field row names the member, its code, the kind of
 * conversion, the subclass or header variable it stands under and, where needed, the first version
 * that has it, a flag bit, whether a shaped value comes back exactly, and a fixed value. Entity
 * and record maps gather these rows by type and interface, and the lookups hand out pointers into
 * them. FieldIsWritten and FieldIsExact judge a single row against a version. The tables are
 * constant; the one thing made at run time is the color palette, built at its first use.
 */
#include "qnxml/dxf/dxf_mapping.h"

#include <array>
#include <cmath>

#include "automation/conversions.h"
#include "automation/error.h"
#include "automation/unicode.h"

namespace qnxml::dxf {
namespace {

using enum ValueKind;
// Short forms for the rows below; R12 is spelled out where a later column has to be filled.
constexpr DxfVersion R2000 = DxfVersion::kR2000;
constexpr DxfVersion R2018 = DxfVersion::kR2018;

// Rows that hold for entities of each type, kept out of the entity tables and reached through
// EntityCommonFields. LayerName repeats the code of Layer as kSameAs, so it counts as exact
// without a tag of its own. Code 60 marks what is hidden, the reverse of Visible, hence its own
// kind.
constexpr FieldMap kEntityCommon[] = {
    {u"Layer", 8, kName, "AcDbEntity"},
    {u"LayerName", 8, kSameAs, "AcDbEntity"},
    {u"Linetype", 6, kName, "AcDbEntity"},
    {u"PenColor", 62, kColor, "AcDbEntity"},
    {u"LineWeight", 370, kLineWeight, "AcDbEntity", R2000},
    {u"LinetypeScale", 48, kDouble, "AcDbEntity", R2000},
    {u"Visible", 60, kHidden, "AcDbEntity"},
};

// The subclass belongs to the key of a row: codes such as 10 and 40 mean different things under
// different subclass markers.
constexpr FieldMap kLine[] = {
    {u"Thickness", 39, kDouble, "AcDbLine"},
    {u"StartPoint", 10, kPoint, "AcDbLine"},
    {u"EndPoint", 11, kPoint, "AcDbLine"},
};

constexpr FieldMap kCircle[] = {
    {u"Thickness", 39, kDouble, "AcDbCircle"},
    {u"Center", 10, kPoint, "AcDbCircle"},
    {u"Radius", 40, kDouble, "AcDbCircle"},
};

// An arc's record has two subclasses: center and radius stand under the circle's marker and only
// the angles under AcDbArc. Moving the radius to AcDbArc would put it where DXF readers do not
// look for it.
constexpr FieldMap kArc[] = {
    {u"Thickness", 39, kDouble, "AcDbCircle"}, {u"Center", 10, kPoint, "AcDbCircle"},
    {u"Radius", 40, kDouble, "AcDbCircle"},    {u"StartAngle", 50, kDouble, "AcDbArc"},
    {u"EndAngle", 51, kDouble, "AcDbArc"},
};

// The drawing's angles are degrees, DXF's parameters radians: the degrees travel as extended
// data so that they come back exactly.
constexpr FieldMap kEllipse[] = {
    {u"Center", 10, kPoint, "AcDbEllipse", R2000},
    {u"MajorAxis", 11, kPoint, "AcDbEllipse", R2000},
    {u"RadiusRatio", 40, kDouble, "AcDbEllipse", R2000},
    {u"StartAngle", 41, kShape, "AcDbEllipse", R2000},
    {u"EndAngle", 42, kShape, "AcDbEllipse", R2000},
};

constexpr FieldMap kPoint3[] = {
    {u"Position", 10, kPoint, "AcDbPoint"},
    {u"Thickness", 39, kDouble, "AcDbPoint"},
};

// Code 70 is a bit mask of the edges, 1, 2, 4 and 8 for the first to the fourth, carried whole: 5
// hides the first and the third.
constexpr FieldMap kFace[] = {
    {u"Corner1", 10, kPoint, "AcDbFace"},          {u"Corner2", 11, kPoint, "AcDbFace"},
    {u"Corner3", 12, kPoint, "AcDbFace"},          {u"Corner4", 13, kPoint, "AcDbFace"},
    {u"InvisibleEdges", 70, kInteger, "AcDbFace"},
};

// What texts and attribute definitions share.
constexpr FieldMap kTextFields[] = {
    {u"InsertionPoint", 10, kPoint, "AcDbText"},
    {u"Height", 40, kDouble, "AcDbText"},
    {u"TextString", 1, kText, "AcDbText"},
    {u"Rotation", 50, kDouble, "AcDbText"},
    {u"WidthFactor", 41, kDouble, "AcDbText"},
    {u"TextStyle", 7, kName, "AcDbText"},
    {u"TextStyleName", 7, kSameAs, "AcDbText"},
    {u"Alignment", 72, kInteger, "AcDbText"},
    {u"InsertionPoint", 11, kShape, "AcDbText", DxfVersion::kR12, 0, true},  // when aligned
};

// Only what an attribute definition adds to a text; its entry in the entity maps names kTextFields
// as well. Invisible is bit 1 of code 70, so the other bits of that code are not covered by this
// row.
constexpr FieldMap kAttributeDefinition[] = {
    {u"Prompt", 3, kText, "AcDbAttributeDefinition"},
    {u"Tag", 2, kText, "AcDbAttributeDefinition"},
    {u"Invisible", 70, kFlag, "AcDbAttributeDefinition", DxfVersion::kR12, 1},
};

// The block's name is carried once, by Block under code 2, and BlockName follows it. The row for
// 66 is a shape not marked exact, so FieldIsExact gives false for it.
constexpr FieldMap kInsert[] = {
    {u"Block", 2, kName, "AcDbBlockReference"},
    {u"BlockName", 2, kSameAs, "AcDbBlockReference"},
    {u"InsertionPoint", 10, kPoint, "AcDbBlockReference"},
    {u"XScale", 41, kDouble, "AcDbBlockReference"},
    {u"YScale", 42, kDouble, "AcDbBlockReference"},
    {u"ZScale", 43, kDouble, "AcDbBlockReference"},
    {u"Rotation", 50, kDouble, "AcDbBlockReference"},
    {u"", 66, kShape, "AcDbBlockReference"},  // attributes follow, as ATTRIB records
};

constexpr FieldMap kPolyline[] = {
    {u"vertexlist", 10, kShape, "AcDbPolyline", DxfVersion::kR12, 0, true},
    {u"Closed", 70, kShape, "AcDbPolyline", DxfVersion::kR12, 0, true},
    {u"ConstantWidth", 43, kShape, "AcDbPolyline", DxfVersion::kR12, 0, true},
    // Drawn by viewers from 42 at each vertex; the list itself, which may be shorter than the
    // vertices, travels as extended data.
    {u"Bulges", 42, kShape, "AcDbPolyline"},
};

// A rectangle is drawn as its outline; its own members travel as extended data.
constexpr FieldMap kRectangle[] = {
    {u"Corner", 10, kShape, "AcDbPolyline"}, {u"Width", 10, kShape, "AcDbPolyline"},
    {u"Height", 10, kShape, "AcDbPolyline"}, {u"Rotation", 10, kShape, "AcDbPolyline"},
    {u"Filled", 70, kShape, "AcDbPolyline"},
};

// Vertices and faces are records of their own behind the POLYLINE, told apart by subclass, so
// neither list can be converted as a plain field. Both are marked exact, since the lists come back
// as they were.
constexpr FieldMap kPolyface[] = {
    {u"Vertices", 10, kShape, "AcDbPolyFaceMeshVertex", DxfVersion::kR12, 0, true},
    {u"Faces", 71, kShape, "AcDbFaceRecord", DxfVersion::kR12, 0, true},
};

// Rows start at R2000, as R12 has no hatch entity. The boundary paths are not among them: on
// import AppendHatchPaths builds these from the tags.
constexpr FieldMap kHatch[] = {
    {u"PatternName", 2, kShape, "AcDbHatch", R2000, 0, true},
    {u"PatternAngle", 52, kShape, "AcDbHatch", R2000, 0, true},
    {u"PatternScale", 41, kShape, "AcDbHatch", R2000, 0, true},
};

// The definition points stand under the aligned dimension's own marker, the other rows under the
// one that dimensions of all types share.
constexpr FieldMap kDimension[] = {
    {u"DimStyle", 3, kName, "AcDbDimension"},
    {u"DimStyleName", 3, kSameAs, "AcDbDimension"},
    {u"TextPosition", 11, kPoint, "AcDbDimension"},
    {u"TextOverride", 1, kText, "AcDbDimension"},
    {u"DimensionType", 70, kShape, "AcDbDimension", DxfVersion::kR12, 0, true},
    {u"DefPoint1", 13, kShape, "AcDbAlignedDimension", DxfVersion::kR12, 0, true},
    {u"DefPoint2", 14, kShape, "AcDbAlignedDimension", DxfVersion::kR12, 0, true},
};

// DXF gives an image's size and turn as two vectors, one pixel long, in 11 and 12. Width and
// Rotation therefore both come out of 11 and are shapes not marked exact. ImageName is found
// through the handle in 340, which points to the image definition.
constexpr FieldMap kImage[] = {
    {u"", 90, kConstant, "AcDbRasterImage", R2000, 0, false, "0"},
    {u"InsertionPoint", 10, kPoint, "AcDbRasterImage", R2000},
    {u"Width", 11, kShape, "AcDbRasterImage", R2000},
    {u"Height", 12, kShape, "AcDbRasterImage", R2000},
    {u"Rotation", 11, kShape, "AcDbRasterImage", R2000},
    {u"ImageName", 340, kShape, "AcDbRasterImage", R2000, 0, true},
    {u"ShowImage", 70, kShape, "AcDbRasterImage", R2000, 0, true},
    {u"Brightness", 281, kInteger, "AcDbRasterImage", R2000},
    {u"Contrast", 282, kInteger, "AcDbRasterImage", R2000},
};

// ViewCenter is the one row here of kind kPoint2: it has no z in DXF, so FieldIsExact gives false
// for it in each version.
constexpr FieldMap kViewport[] = {
    {u"Center", 10, kPoint, "AcDbViewport", R2000},
    {u"Width", 40, kDouble, "AcDbViewport", R2000},
    {u"Height", 41, kDouble, "AcDbViewport", R2000},
    {u"ViewCenter", 12, kPoint2, "AcDbViewport", R2000},
    {u"ViewHeight", 45, kDouble, "AcDbViewport", R2000},
    {u"TwistAngle", 51, kDouble, "AcDbViewport", R2000},
    {u"ViewDirection", 16, kPoint, "AcDbViewport", R2000},
    {u"ViewTarget", 17, kPoint, "AcDbViewport", R2000},
    {u"On", 68, kShape, "AcDbViewport", R2000, 0, true},
};

// Each row starts at R2018, so FieldIsWritten refuses them all for R12 and R2000.
// WriteClassesSection lists the LIGHT class under the same condition; the two have to change
// together.
constexpr FieldMap kLight[] = {
    {u"", 90, kConstant, "AcDbLight", R2018, 0, false, "1"},
    {u"Name", 1, kText, "AcDbLight", R2018},
    {u"LightType", 70, kShape, "AcDbLight", R2018, 0, true},
    {u"Enabled", 290, kBoolean, "AcDbLight", R2018},
    {u"", 291, kConstant, "AcDbLight", R2018, 0, false, "0"},
    {u"Intensity", 40, kDouble, "AcDbLight", R2018},
    {u"Position", 10, kPoint, "AcDbLight", R2018},
    {u"Target", 11, kPoint, "AcDbLight", R2018},
    {u"Color", 63, kColor, "AcDbLight", R2018},
};

// TextString is a shape rather than kText because DXF splits a long text into pieces under code 3,
// with the last under code 1.
constexpr FieldMap kMText[] = {
    {u"InsertionPoint", 10, kPoint, "AcDbMText", R2000},
    {u"Height", 40, kDouble, "AcDbMText", R2000},
    {u"Width", 41, kDouble, "AcDbMText", R2000},
    {u"AttachmentPoint", 71, kInteger, "AcDbMText", R2000},
    {u"", 72, kConstant, "AcDbMText", R2000, 0, false, "5"},  // by style
    {u"TextString", 1, kShape, "AcDbMText", R2000, 0, true},
    {u"TextStyle", 7, kName, "AcDbMText", R2000},
    {u"TextStyleName", 7, kSameAs, "AcDbMText", R2000},
    {u"Rotation", 50, kDouble, "AcDbMText", R2000},
    {u"", 73, kConstant, "AcDbMText", R2000, 0, false, "1"},
    {u"LineSpacingFactor", 44, kDouble, "AcDbMText", R2000},
};

// The lists repeat one code per element, 40 for each knot and 10 for each control point, which a
// plain field cannot express.
constexpr FieldMap kSpline[] = {
    {u"Flags", 70, kInteger, "AcDbSpline", R2000},
    {u"Degree", 71, kInteger, "AcDbSpline", R2000},
    {u"Knots", 40, kShape, "AcDbSpline", R2000, 0, true},
    {u"Weights", 41, kShape, "AcDbSpline", R2000, 0, true},
    {u"ControlPoints", 10, kShape, "AcDbSpline", R2000, 0, true},
    {u"FitPoints", 11, kShape, "AcDbSpline", R2000, 0, true},
    // Written only when given: a tangent of 0,0,0 in the file would be read as one.
    {u"StartTangent", 12, kShape, "AcDbSpline", R2000, 0, true},
    {u"EndTangent", 13, kShape, "AcDbSpline", R2000, 0, true},
};

// SOLID and TRACE share their codes.
constexpr FieldMap kFilledQuad[] = {
    {u"Thickness", 39, kDouble, "AcDbTrace"}, {u"Corner1", 10, kPoint, "AcDbTrace"},
    {u"Corner2", 11, kPoint, "AcDbTrace"},    {u"Corner3", 12, kPoint, "AcDbTrace"},
    {u"Corner4", 13, kPoint, "AcDbTrace"},
};

// Vertices repeats code 10 once per point, so it is a shape. The kConstant rows have their value
// in the last column and stand for codes the drawing has no member for.
constexpr FieldMap kLeader[] = {
    {u"DimStyle", 3, kName, "AcDbLeader", R2000},
    {u"DimStyleName", 3, kSameAs, "AcDbLeader", R2000},
    {u"ArrowHead", 71, kBoolean, "AcDbLeader", R2000},
    {u"PathType", 72, kInteger, "AcDbLeader", R2000},
    {u"", 73, kConstant, "AcDbLeader", R2000, 0, false, "3"},
    {u"", 74, kConstant, "AcDbLeader", R2000, 0, false, "0"},
    {u"", 75, kConstant, "AcDbLeader", R2000, 0, false, "0"},
    {u"Vertices", 10, kShape, "AcDbLeader", R2000, 0, true},
};

// The same codes as a ray, but under another subclass, so each needs its own table.
constexpr FieldMap kXline[] = {
    {u"BasePoint", 10, kPoint, "AcDbXline", R2000},
    {u"Direction", 11, kPoint, "AcDbXline", R2000},
};

constexpr FieldMap kRay[] = {
    {u"BasePoint", 10, kPoint, "AcDbRay", R2000},
    {u"Direction", 11, kPoint, "AcDbRay", R2000},
};

// Joins DXF type, interface, shape, first version and the two field lists, the first of which only
// ATTDEF fills. LWPOLYLINE stands here twice, for polylines and for rectangles, so a DXF type
// alone does not pick an entry, while the interface names are unique. A new entity needs its row
// here, or EntityMapOfInterface returns null for it.
constexpr EntityMap kEntityMaps[] = {
    {"LINE", u"qnLine", Shape::kPlain, DxfVersion::kR12, {}, kLine},
    {"CIRCLE", u"qnCircle", Shape::kPlain, DxfVersion::kR12, {}, kCircle},
    {"ARC", u"qnArc", Shape::kPlain, DxfVersion::kR12, {}, kArc},
    {"ELLIPSE", u"qnEllipse", Shape::kEllipse, R2000, {}, kEllipse},
    {"POINT", u"qnPoint", Shape::kPlain, DxfVersion::kR12, {}, kPoint3},
    {"3DFACE", u"qn3DFace", Shape::kPlain, DxfVersion::kR12, {}, kFace},
    {"TEXT", u"qnText", Shape::kText, DxfVersion::kR12, {}, kTextFields},
    {"ATTDEF", u"qnAttrib", Shape::kText, DxfVersion::kR12, kTextFields, kAttributeDefinition},
    {"INSERT", u"qnInsert", Shape::kInsert, DxfVersion::kR12, {}, kInsert},
    {"LWPOLYLINE", u"qnPolyline", Shape::kPolyline, DxfVersion::kR12, {}, kPolyline},
    {"LWPOLYLINE", u"qnRect", Shape::kRectangle, DxfVersion::kR12, {}, kRectangle},
    {"POLYLINE", u"qnPolyface", Shape::kPolyface, DxfVersion::kR12, {}, kPolyface},
    {"HATCH", u"qnPolyhatch", Shape::kHatch, R2000, {}, kHatch},
    {"DIMENSION", u"qnDimension", Shape::kDimension, DxfVersion::kR12, {}, kDimension},
    {"IMAGE", u"qnImage", Shape::kImage, R2000, {}, kImage},
    {"VIEWPORT", u"qnViewport", Shape::kViewport, R2000, {}, kViewport},
    {"LIGHT", u"qnLight", Shape::kLight, R2018, {}, kLight},
    {"MTEXT", u"qnMText", Shape::kMText, R2000, {}, kMText},
    {"SPLINE", u"qnSpline", Shape::kSpline, R2000, {}, kSpline},
    {"SOLID", u"qnSolid", Shape::kPlain, DxfVersion::kR12, {}, kFilledQuad},
    {"TRACE", u"qnTrace", Shape::kPlain, DxfVersion::kR12, {}, kFilledQuad},
    {"LEADER", u"qnLeader", Shape::kLeader, R2000, {}, kLeader},
    {"XLINE", u"qnXline", Shape::kPlain, R2000, {}, kXline},
    {"RAY", u"qnRay", Shape::kPlain, R2000, {}, kRay},
};

// Frozen and Locked are bits of the same code 70: a layer that is both has 5 there. Visible and
// Color likewise share 62, the sign for one and the size for the other, so color 3 switched off is
// -3.
constexpr FieldMap kLayer[] = {
    {u"LayerName", 2, kText, "AcDbLayerTableRecord"},
    {u"Frozen", 70, kFlag, "AcDbLayerTableRecord", DxfVersion::kR12, 1},
    {u"Locked", 70, kFlag, "AcDbLayerTableRecord", DxfVersion::kR12, 4},
    // Off is a negative color index.
    {u"Visible", 62, kShape, "AcDbLayerTableRecord", DxfVersion::kR12, 0, true},
    {u"Color", 62, kColor, "AcDbLayerTableRecord"},
    {u"Linetype", 6, kName, "AcDbLayerTableRecord"},
    {u"Plottable", 290, kBoolean, "AcDbLayerTableRecord", R2000},
    {u"LineWeight", 370, kLineWeight, "AcDbLayerTableRecord", R2000},
};

// Backwards and UpsideDown are bits 2 and 4 of code 71, so a style with both has 6.
constexpr FieldMap kTextStyle[] = {
    {u"StyleName", 2, kText, "AcDbTextStyleTableRecord"},
    {u"", 70, kConstant, "AcDbTextStyleTableRecord", DxfVersion::kR12, 0, false, "0"},
    {u"Height", 40, kDouble, "AcDbTextStyleTableRecord"},
    {u"WidthFactor", 41, kDouble, "AcDbTextStyleTableRecord"},
    {u"ObliqueAngle", 50, kDouble, "AcDbTextStyleTableRecord"},
    {u"Backwards", 71, kFlag, "AcDbTextStyleTableRecord", DxfVersion::kR12, 2},
    {u"UpsideDown", 71, kFlag, "AcDbTextStyleTableRecord", DxfVersion::kR12, 4},
    {u"", 42, kConstant, "AcDbTextStyleTableRecord", DxfVersion::kR12, 0, false, "2.5"},
    {u"FontName", 3, kText, "AcDbTextStyleTableRecord"},
    {u"", 4, kConstant, "AcDbTextStyleTableRecord", DxfVersion::kR12, 0, false, ""},
};

// The two colors are of kind kIndexColor, as these codes hold an index in each version; an RGB
// value is therefore never exact here, unlike the layer's Color.
constexpr FieldMap kDimStyle[] = {
    {u"StyleName", 2, kText, "AcDbDimStyleTableRecord"},
    {u"", 70, kConstant, "AcDbDimStyleTableRecord", DxfVersion::kR12, 0, false, "0"},
    {u"Scale", 40, kDouble, "AcDbDimStyleTableRecord"},
    {u"ArrowSize", 41, kDouble, "AcDbDimStyleTableRecord"},
    {u"ExtensionOffset", 42, kDouble, "AcDbDimStyleTableRecord"},
    {u"ExtensionExtend", 44, kDouble, "AcDbDimStyleTableRecord"},
    {u"TextHeight", 140, kDouble, "AcDbDimStyleTableRecord"},
    {u"TextGap", 147, kDouble, "AcDbDimStyleTableRecord"},
    {u"DimLineColor", 176, kIndexColor, "AcDbDimStyleTableRecord"},
    {u"TextColor", 178, kIndexColor, "AcDbDimStyleTableRecord"},
    {u"Precision", 271, kInteger, "AcDbDimStyleTableRecord", R2000},
};

// DXF repeats a block's name under code 3. The second Name row is kSameAs, so the name is
// converted from code 2 alone.
constexpr FieldMap kBlock[] = {
    {u"Name", 2, kText, "AcDbBlockBegin"},
    {u"", 70, kConstant, "AcDbBlockBegin", DxfVersion::kR12, 0, false, "0"},
    {u"Origin", 10, kPoint, "AcDbBlockBegin"},
    {u"Name", 3, kSameAs, "AcDbBlockBegin"},
    {u"Description", 4, kText, "AcDbBlockBegin", R2000},
    // On the block's BLOCK_RECORD.
    {u"Explodable", 280, kShape, "AcDbBlockTableRecord", R2000, 0, true},
};

// A LAYOUT object holds the plot settings first and its own part after them, and code 1 occurs in
// both with different meanings. Only the subclass tells the layout's name from that of the page
// setup.
constexpr FieldMap kLayout[] = {
    {u"Name", 1, kShape, "AcDbLayout", R2000, 0, true},
    {u"TabOrder", 71, kShape, "AcDbLayout", R2000, 0, true},
    {u"PaperWidth", 44, kShape, "AcDbPlotSettings", R2000, 0, true},
    {u"PaperHeight", 45, kShape, "AcDbPlotSettings", R2000, 0, true},
    {u"PlotScale", 142, kShape, "AcDbPlotSettings", R2000, 0, true},
};

// Codes 10 and 20 are the two halves of one point, the image's size in pixels, hence shapes for
// two members that look like plain numbers.
constexpr FieldMap kImageDefinition[] = {
    {u"Name", 3, kShape, "AcDbRasterImageDef", R2000, 0, true},  // its ACAD_IMAGE_DICT entry
    {u"FileName", 1, kText, "AcDbRasterImageDef", R2000},
    {u"PixelWidth", 10, kShape, "AcDbRasterImageDef", R2000, 0, true},
    {u"PixelHeight", 20, kShape, "AcDbRasterImageDef", R2000, 0, true},
};

// HEADER variables; the rest of the document travels as extended data on our APPID record.
constexpr FieldMap kDocument[] = {
    {u"Units", 70, kShape, "$INSUNITS", R2000, 0, true},
    {u"LimitsMin", 10, kShape, "$LIMMIN"},
    {u"LimitsMax", 10, kShape, "$LIMMAX"},
};

// The third column is the collection that holds the records. Both the DXF type and the interface
// occur once each, so the two lookups below cannot be ambiguous.
constexpr RecordMap kRecordMaps[] = {
    {"LAYER", u"qnLayer", u"Layers", kLayer},
    {"STYLE", u"qnTextstyle", u"TextStyles", kTextStyle},
    {"DIMSTYLE", u"qnDimstyle", u"DimStyles", kDimStyle},
    {"BLOCK", u"qnBlock", u"Blocks", kBlock},
    {"LAYOUT", u"qnLayout", u"LayOuts", kLayout},
    {"IMAGEDEF", u"qnImageDef", u"Images", kImageDefinition},
    {"HEADER", u"qnDocument", u"", kDocument},
};

// The palette of color indices as CAD programs define it: 1 to 9 fixed, 10 to 249 hues in
// steps of 15 degrees at five shades in full and half saturation, 250 to 255 grays.
std::array<std::uint32_t, 256> BuildPalette() {
  // Entries 10 to 249 are worked out from hue, shade and saturation. Index 30 has hue 30, value 1
  // and saturation 1, so c is 1, x is 0.5 and m is 0, which gives 255, 128, 0, that is 0xFF8000.
  std::array<std::uint32_t, 256> palette{};
  constexpr std::uint32_t kFixed[] = {0x000000, 0xFF0000, 0xFFFF00, 0x00FF00, 0x00FFFF,
                                      0x0000FF, 0xFF00FF, 0xFFFFFF, 0x808080, 0xC0C0C0};
  for (int i = 0; i < 10; ++i)
    palette[i] = kFixed[i];
  constexpr double kShade[] = {1.0, 0.65, 0.5, 0.3, 0.15};
  for (int i = 10; i < 250; ++i) {
    // Ten indices share a hue: 10 to 19 have 0 degrees and 240 to 249 have 345. The hue stays
    // below 360, so the last branch below covers just the sector from 300 degrees on.
    const double hue = (i / 10 - 1) * 15.0;
    // The last digit picks the shade in pairs, 0 and 1 the brightest, 8 and 9 the darkest; its
    // being even or odd then picks the saturation.
    const double value = kShade[(i % 10) / 2];
    const double saturation = (i % 2 == 0) ? 1.0 : 0.5;
    const double c = value * saturation;
    const double h = hue / 60.0;
    // The middle channel rises from 0 to c over one sector of 60 degrees and falls back over the
    // next, so neighboring sectors meet without a jump.
    const double x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1));
    double r = 0, g = 0, b = 0;
    if (h < 1) {
      r = c;
      g = x;
    } else if (h < 2) {
      r = x;
      g = c;
    } else if (h < 3) {
      g = c;
      b = x;
    } else if (h < 4) {
      g = x;
      b = c;
    } else if (h < 5) {
      r = x;
      b = c;
    } else {
      r = c;
      b = x;
    }
    // Lifts the three channels so that the strongest equals the value. Index 31 has saturation
    // 0.5: c is 0.5, x is 0.25 and m is 0.5, giving 255, 191, 128.
    const double m = value - c;
    const auto channel = [&](double part) {
      return static_cast<std::uint32_t>(std::lround((part + m) * 255));
    };
    palette[i] = (channel(r) << 16) | (channel(g) << 8) | channel(b);
  }
  // The last gray is the same white as index 7; NearestColorIndex settles which of the two is
  // taken.
  constexpr std::uint32_t kGrays[] = {0x333333, 0x505050, 0x696969, 0x828282, 0xBEBEBE, 0xFFFFFF};
  for (int i = 0; i < 6; ++i)
    palette[250 + i] = kGrays[i];
  return palette;
}

// A component outside 0 to 255 becomes 0 and is not cut to the nearer end: 300 gives 0, not 255.
// This keeps it from spilling into the neighboring bytes when the three are joined.
std::uint32_t ColorPart(std::u16string_view part) {
  const std::int32_t value = automation::LongFromString(part);
  return value < 0 || value > 255 ? 0 : static_cast<std::uint32_t>(value);
}

}  // namespace

// Takes the text forms of a color: ByBlock, ByLayer, an index, or three numbers with commas. A
// DxfColor left as constructed stands for ByLayer, and text that cannot be read ends up there too,
// so no conversion error leaves this function.
DxfColor DxfColorOfText(std::u16string_view text, bool nearest) {
  DxfColor color;
  if (automation::EqualsIgnoreCase(text, u"ByBlock")) {
    color.index = 0;
    return color;
  }
  const std::size_t first = text.find(u',');
  try {
    if (first == std::u16string_view::npos) {
      if (!automation::EqualsIgnoreCase(text, u"ByLayer")) {
        const std::int32_t index = automation::LongFromString(text);
        // Other numbers are ignored and the color stays ByLayer; that includes 0, since ByBlock is
        // accepted only by its name.
        if (index >= 1 && index <= 255) color.index = index;
      }
      return color;
    }
    const std::size_t second = text.find(u',', first + 1);
    // One comma is neither an index nor an RGB value, so "10,20" counts as ByLayer.
    if (second == std::u16string_view::npos) return color;
    // Red goes to the top byte: "255,128,0" becomes 0xFF8000.
    const std::uint32_t rgb = (ColorPart(text.substr(0, first)) << 16) |
                              (ColorPart(text.substr(first + 1, second - first - 1)) << 8) |
                              ColorPart(text.substr(second + 1));
    color.rgb = rgb;
    // For files that can hold only an index: 0xFF8000 gets index 30, an exact hit in the palette.
    // The RGB value is kept beside it.
    if (nearest) color.index = NearestColorIndex(rgb);
  } catch (const automation::Error&) {
    return DxfColor{};
  }
  return color;
}

// The way back from DxfColorOfText. An RGB value wins over the index, so a color that carries
// both, as after `nearest`, returns as its three numbers and not as the approximation.
std::u16string ColorTextOfDxf(const DxfColor& color) {
  if (color.rgb) {
    // Only the low 24 bits are the color; without the mask a set top byte would push the red
    // number above 255.
    const std::uint32_t rgb = *color.rgb & 0xFFFFFF;
    return automation::StringFromLong(static_cast<std::int32_t>(rgb >> 16)) + u"," +
           automation::StringFromLong(static_cast<std::int32_t>((rgb >> 8) & 0xFF)) + u"," +
           automation::StringFromLong(static_cast<std::int32_t>(rgb & 0xFF));
  }
  if (color.index == 0) return u"ByBlock";
  // The test for 0 has to come first, as this one would turn ByBlock into ByLayer. Negative
  // indices and those from 256 on end here.
  if (color.index < 1 || color.index > 255) return u"ByLayer";
  return automation::StringFromLong(color.index);
}

// Compares the color with the palette by the sum of squared channel differences. The palette is
// built in the first call, which the language makes happen once even with several threads.
int NearestColorIndex(std::uint32_t rgb) {
  static const std::array<std::uint32_t, 256> palette = BuildPalette();
  int best = 7;
  long best_distance = -1;
  // Starts at 1 because index 0 means ByBlock, although the palette holds black there. Pure black
  // thus gets 18, the dark red 38, 0, 0, at distance 1444.
  for (int i = 1; i < 256; ++i) {
    const auto part = [](std::uint32_t color, int shift) {
      return static_cast<long>((color >> shift) & 0xFF);
    };
    long distance = 0;
    for (int shift : {16, 8, 0}) {
      const long d = part(palette[i], shift) - part(rgb, shift);
      distance += d * d;
    }
    // The negative start value makes the first entry count. On a tie the lower index stays, so
    // white gives 7 and not 255.
    if (best_distance < 0 || distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

// An empty name chooses the newest version, while an unknown one gives nullopt, so that the caller
// can tell a default from a mistake. Case does not matter.
std::optional<DxfVersion> VersionFromName(std::u16string_view name) {
  if (name.empty() || automation::EqualsIgnoreCase(name, u"R2018")) return DxfVersion::kR2018;
  if (automation::EqualsIgnoreCase(name, u"R2000")) return DxfVersion::kR2000;
  if (automation::EqualsIgnoreCase(name, u"R12")) return DxfVersion::kR12;
  return std::nullopt;
}

std::string_view AcadVersion(DxfVersion version) {
  switch (version) {
    case DxfVersion::kR12:
      return "AC1009";
    case DxfVersion::kR2000:
      return "AC1015";
    case DxfVersion::kR2018:
      // Leaves the switch for the return after it, so that the function ends with a value on each
      // path. Having no default label lets a compiler warn when a new version is not handled.
      break;
  }
  return "AC1032";
}

// Gives the spelling that VersionFromName accepts, so a name made here leads back to the same
// version. A new version has to be added to both.
std::u16string_view VersionName(DxfVersion version) {
  switch (version) {
    case DxfVersion::kR12:
      return u"R12";
    case DxfVersion::kR2000:
      return u"R2000";
    case DxfVersion::kR2018:
      break;
  }
  return u"R2018";
}

// The spans view tables with static storage, so they and the pointers returned by the lookups
// below stay valid for the whole run and are not to be freed.
std::span<const FieldMap> EntityCommonFields() {
  return kEntityCommon;
}
std::span<const EntityMap> EntityMaps() {
  return kEntityMaps;
}
std::span<const RecordMap> RecordMaps() {
  return kRecordMaps;
}

// The match is exact, case included, and null means that the drawing's type has no DXF counterpart
// in the table.
const EntityMap* EntityMapOfInterface(std::u16string_view interface_name) {
  for (const EntityMap& map : kEntityMaps) {
    if (map.interface_name == interface_name) return &map;
  }
  return nullptr;
}

const RecordMap* RecordMapOfInterface(std::u16string_view interface_name) {
  for (const RecordMap& map : kRecordMaps) {
    if (map.interface_name == interface_name) return &map;
  }
  return nullptr;
}

// Works from the DXF side, as a type names just one record map. Entities have no such lookup here
// because LWPOLYLINE leads to two interfaces.
const RecordMap* RecordMapOfType(std::string_view dxf_type) {
  for (const RecordMap& map : kRecordMaps) {
    if (map.dxf_type == dxf_type) return &map;
  }
  return nullptr;
}

// Relies on the enumerators of DxfVersion being in order of age: LineWeight, from R2000 on, is
// refused for R12 and taken for R2018.
bool FieldIsWritten(const FieldMap& field, DxfVersion version) {
  return version >= field.since;
}

// Tells whether the value comes back from the file as it was, judged by the row, the version and,
// for colors, whether the value is RGB.
bool FieldIsExact(const FieldMap& field, DxfVersion version, bool value_is_rgb) {
  // Has to stand before the version test: such a row repeats a value that another row carries, so
  // nothing is lost through it in any version.
  if (field.kind == kSameAs) return true;
  if (!FieldIsWritten(field, version)) return false;
  switch (field.kind) {
    case kPoint2:
      // The z is dropped, so the point cannot be promised to return whole.
      return false;
    case kShape:
      return field.exact;
    case kColor:
      // An index is exact in each version. An RGB value is so only from R2018 on; for R12 and
      // R2000 it counts as inexact.
      return !value_is_rgb || version >= DxfVersion::kR2018;
    case kIndexColor:
      // Here the version does not help: the field holds an index even in R2018.
      return !value_is_rgb;
    default:
      return true;
  }
}

}  // namespace qnxml::dxf
