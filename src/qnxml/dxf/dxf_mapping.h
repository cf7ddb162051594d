// The one table between the drawing's object model and DXF, read by export and import alike:
// per DXF type the drawing interface it stands for, and per member its group code, value kind,
// subclass and the first version that holds it. A member the table does not map directly
// travels as extended data under kAppName. Adding a kind of entity is one entry in
// EntityMaps(); its geometry beyond plain fields is one Shape.
#pragma once

#include <cstdint>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qnxml::dxf {

enum class DxfVersion { kR12, kR2000, kR2018 };

// "R12", "R2000", "R2018"; "" means R2018. Raises nothing: empty for any other text.
std::optional<DxfVersion> VersionFromName(std::u16string_view name);
std::string_view AcadVersion(DxfVersion version);  // "AC1009", "AC1015", "AC1032"
std::u16string_view VersionName(DxfVersion version);

// Our registered application: the extended data that keeps what DXF has no code for.
inline constexpr std::string_view kAppName = "QUARNELXML";

// Radians in a degree: the drawing holds angles in degrees, DXF some in radians.
inline constexpr double kDegree = std::numbers::pi / 180;

enum class ValueKind {
  kDouble,      // a Double at one code
  kInteger,     // a whole number at one code
  kBoolean,     // 0 or 1 at one code
  kText,        // a String, encoded for the version
  kName,        // a table entry's name: a reference or a name String
  kPoint,       // a list of 3 Doubles at code, code + 10, code + 20
  kPoint2,      // a list of 3 Doubles of which x and y have codes: exact only when z is 0
  kColor,       // a color's text: index at code (62, 63), true color at code + 358 from R2004
  kIndexColor,  // a color's text as an index alone (dimension styles): exact unless RGB
  kLineWeight,  // the lineweight enumeration: the same numbers as DXF's
  kHidden,      // Visible as DXF's invisibility flag (1 = hidden)
  kFlag,        // a Boolean as bit `bit` of the integer at code
  kSameAs,      // another name of the member before it: written once, read into the first
  kShape,       // written and read by the kind's Shape at this code (documented here)
  kConstant,    // no member: a code DXF requires, with the value `constant`
};

struct FieldMap {
  std::u16string_view member;
  int code;
  ValueKind kind;
  std::string_view subclass = {};  // its subclass marker, from R2000
  DxfVersion since = DxfVersion::kR12;
  int bit = 0;  // kFlag
  // A kShape field whose value the shape writes exactly; other kShape fields also travel as
  // extended data.
  bool exact = false;
  std::string_view constant = {};  // kConstant
};

// What a kind's geometry needs beyond plain fields.
enum class Shape {
  kPlain,
  kText,       // the second alignment point and TEXT's second subclass
  kPolyline,   // LWPOLYLINE, or POLYLINE with VERTEX and SEQEND in 3D and in R12
  kRectangle,  // a closed polyline through its four corners
  kEllipse,    // parameters in radians; a polyline in R12
  kPolyface,   // POLYLINE with location and face VERTEX records
  kInsert,     // ATTRIB records and SEQEND after the INSERT
  kHatch,      // its paths as polyline boundary paths
  kDimension,  // a picture block *D<n> and the subclass of its kind
  kImage,      // U and V vectors, its IMAGEDEF
  kViewport,   // paper-space view fields
  kLight,      // R2007 LIGHT: the light types in DXF's numbering
  kMText,      // its text in pieces of 250 bytes (3, then 1)
  kSpline,     // counts, knots, weights, control and fit points
  kLeader,     // its vertices
};

struct EntityMap {
  std::string_view dxf_type;
  std::u16string_view interface_name;
  Shape shape;
  DxfVersion since;                       // an older version cannot hold the kind
  std::span<const FieldMap> base_fields;  // a group the kind shares with another, first
  std::span<const FieldMap> fields;
};

// A table entry, a block, a layout, an image definition or the document.
struct RecordMap {
  std::string_view dxf_type;  // "LAYER", "STYLE", "DIMSTYLE", "BLOCK", "LAYOUT", "IMAGEDEF", ...
  std::u16string_view interface_name;
  std::u16string_view collection;  // the document's member holding them; empty for the document
  std::span<const FieldMap> fields;
};

// Fields every entity has (layer, linetype, color, lineweight, linetype scale, visibility).
std::span<const FieldMap> EntityCommonFields();
std::span<const EntityMap> EntityMaps();
std::span<const RecordMap> RecordMaps();

// Lookups; null when the table holds no such entry.
const EntityMap* EntityMapOfInterface(std::u16string_view interface_name);
const RecordMap* RecordMapOfInterface(std::u16string_view interface_name);
const RecordMap* RecordMapOfType(std::string_view dxf_type);

// Whether the field carries the value whole in `version`, so that it needs no extended data.
// `value_is_rgb` for color fields: a true color where the version has no code for one.
bool FieldIsExact(const FieldMap& field, DxfVersion version, bool value_is_rgb = false);
// Whether the field is written at all in `version`.
bool FieldIsWritten(const FieldMap& field, DxfVersion version);

// A color in DXF's terms: an index (0 ByBlock, 256 ByLayer, 1 to 255) and, for a true color,
// its red, green and blue as 0xRRGGBB with the nearest index beside it.
struct DxfColor {
  int index = 256;
  std::optional<std::uint32_t> rgb;
};
// From a color's text ("ByLayer", "ByBlock", "7", "0,128,255"); a text that is none of these
// gives ByLayer. Without `nearest`, a true color's index is left at 256.
DxfColor DxfColorOfText(std::u16string_view text, bool nearest = true);
// The color's text; an index out of range gives "ByLayer".
std::u16string ColorTextOfDxf(const DxfColor& color);
// The index of the palette color nearest to a true color.
int NearestColorIndex(std::uint32_t rgb);

}  // namespace qnxml::dxf
