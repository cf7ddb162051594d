// The peer's model of a drawing: plain C++ structs with cereal serialize functions, holding
// what the drawing file holds (tables, blocks and layouts with their entities, the document's
// settings, the entities), texts in UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <cereal/cereal.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/variant.hpp>
#include <cereal/types/vector.hpp>

namespace bench::peer {

// Bare coordinates, used as a value inside other structs; the point that is an entity of its own
// is PointEntity, which wraps one of these.
struct Point {
  double x = 0;
  double y = 0;
  double z = 0;
  // Compares member by member with the exact == of double, without tolerance: 0.1 + 0.2 does not
  // equal 0.3 here, and a point holding a NaN does not equal itself. The structs below compare the
  // same way, so a number has to come back from its text form exactly for a round trip to compare
  // equal.
  friend bool operator==(const Point&, const Point&) = default;
  template <class Archive>
  void serialize(Archive& ar) {
    // One function serves both directions: an output archive writes the members, an input archive
    // fills them. CEREAL_NVP takes the element name from the member's name, so renaming a member
    // changes the file format, and files with the old name no longer load.
    ar(CEREAL_NVP(x), CEREAL_NVP(y), CEREAL_NVP(z));
  }
};

// All five parts are written and compared whatever `kind` says. Two colors that differ only in
// red, 0 against 1, are unequal even if their kind makes no use of red, so the code that fills
// them has to set unused parts consistently.
struct Color {
  std::uint8_t kind = 0;  // drawing::ColorValue::Kind
  std::uint8_t index = 0;
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Color&, const Color&) = default;
  template <class Archive>
  void serialize(Archive& ar) {
    ar(CEREAL_NVP(kind), CEREAL_NVP(index), CEREAL_NVP(red), CEREAL_NVP(green), CEREAL_NVP(blue));
  }
};

// The counts are stored beside the cells, which carry a length of their own in the archive;
// keeping them in step is up to the code that fills the table. Equality takes in the counts, so a
// 2 by 6 and a 3 by 4 table of the same 12 cells differ.
struct Table {
  std::uint32_t rows = 0;
  std::uint32_t columns = 0;
  std::vector<double> cells;
  friend bool operator==(const Table&, const Table&) = default;
  template <class Archive>
  void serialize(Archive& ar) {
    ar(CEREAL_NVP(rows), CEREAL_NVP(columns), CEREAL_NVP(cells));
  }
};

struct Layer {
  std::string name;
  Color color;
  std::int32_t line_weight = 0;
  // Held as text; Drawing has no table of linetypes that it could index.
  std::string linetype;
  bool visible = true;
  bool frozen = false;
  bool locked = false;
  bool plottable = true;
  std::string description;
  friend bool operator==(const Layer&, const Layer&) = default;
  template <class Archive>
  void serialize(Archive& ar) {
    ar(CEREAL_NVP(name), CEREAL_NVP(color), CEREAL_NVP(line_weight), CEREAL_NVP(linetype),
       CEREAL_NVP(visible), CEREAL_NVP(frozen), CEREAL_NVP(locked), CEREAL_NVP(plottable),
       CEREAL_NVP(description));
  }
};

struct Textstyle {
  std::string name;
  std::string font_name;
  double height = 0;
  double width_factor = 1;
  double oblique_angle = 0;
  bool backwards = false;
  bool upside_down = false;
  friend bool operator==(const Textstyle&, const Textstyle&) = default;
  template <class Archive>
  void serialize(Archive& ar) {
    ar(CEREAL_NVP(name), CEREAL_NVP(font_name), CEREAL_NVP(height), CEREAL_NVP(width_factor),
       CEREAL_NVP(oblique_angle), CEREAL_NVP(backwards), CEREAL_NVP(upside_down));
  }
};

struct Dimstyle {
  std::string name;
  double arrow_size = 0;
  double text_height = 0;
  double text_gap = 0;
  double extension_offset = 0;
  double extension_extend = 0;
  double scale = 1;
  std::int16_t precision = 0;
  Color dim_line_color;
  Color text_color;
  friend bool operator==(const Dimstyle&, const Dimstyle&) = default;
  template <class Archive>
  void serialize(Archive& ar) {
    ar(CEREAL_NVP(name), CEREAL_NVP(arrow_size), CEREAL_NVP(text_height), CEREAL_NVP(text_gap),
       CEREAL_NVP(extension_offset), CEREAL_NVP(extension_extend), CEREAL_NVP(scale),
       CEREAL_NVP(precision), CEREAL_NVP(dim_line_color), CEREAL_NVP(text_color));
  }
};

// What every entity has.
struct EntityBase {
  // The layer goes by name, written out in each entity. Loading does not look it up in
  // Drawing::layers, so a name without a matching layer loads without complaint.
  std::string layer;
  Color pen_color;
  std::int32_t line_weight = 0;
  std::string linetype;
  double linetype_scale = 1;
  bool visible = true;
  std::string label;
  friend bool operator==(const EntityBase&, const EntityBase&) = default;
  template <class Archive>
  void serialize(Archive& ar) {
    ar(CEREAL_NVP(layer), CEREAL_NVP(pen_color), CEREAL_NVP(line_weight), CEREAL_NVP(linetype),
       CEREAL_NVP(linetype_scale), CEREAL_NVP(visible), CEREAL_NVP(label));
  }
};

struct Polyline {
  // A flat run of numbers with no stride beside it, so the code that fills it and the code that
  // reads it have to agree on how many make up one vertex.
  std::vector<double> vertices;
  bool closed = false;
  double constant_width = 0;
  friend bool operator==(const Polyline&, const Polyline&) = default;
  template <class Archive>
  void serialize(Archive& ar) {
    ar(CEREAL_NVP(vertices), CEREAL_NVP(closed), CEREAL_NVP(constant_width));
  }
};

struct Line {
  Point start_point;
  Point end_point;
  double thickness = 0;
  friend bool operator==(const Line&, const Line&) = default;
  template <class Archive>
  void serialize(Archive& ar) {
    ar(CEREAL_NVP(start_point), CEREAL_NVP(end_point), CEREAL_NVP(thickness));
  }
};

struct Arc {
  Point center;
  double radius = 0;
  double start_angle = 0;
  double end_angle = 0;
  double thickness = 0;
  friend bool operator==(const Arc&, const Arc&) = default;
  template <class Archive>
  void serialize(Archive& ar) {
    ar(CEREAL_NVP(center), CEREAL_NVP(radius), CEREAL_NVP(start_angle), CEREAL_NVP(end_angle),
       CEREAL_NVP(thickness));
  }
};

// Its members are a subset of Arc's, but it stays a separate type: the alternative held in Shape,
// not a special pair of angles, tells a circle from an arc.
struct Circle {
  Point center;
  double radius = 0;
  double thickness = 0;
  friend bool operator==(const Circle&, const Circle&) = default;
  template <class Archive>
  void serialize(Archive& ar) {
    ar(CEREAL_NVP(center), CEREAL_NVP(radius), CEREAL_NVP(thickness));
  }
};

// Serves twice, as an alternative of Shape and as a member of Attrib, so a member added here
// changes the file form of both.
struct Text {
  Point insertion_point;
  std::string text_string;
  double height = 0;
  double rotation = 0;
  double width_factor = 1;
  std::int32_t alignment = 0;
  // A string rather than an index into Drawing::text_styles: reordering that table leaves texts
  // intact, but renaming a style does not carry over to them.
  std::string text_style;
  friend bool operator==(const Text&, const Text&) = default;
  template <class Archive>
  void serialize(Archive& ar) {
    ar(CEREAL_NVP(insertion_point), CEREAL_NVP(text_string), CEREAL_NVP(height),
       CEREAL_NVP(rotation), CEREAL_NVP(width_factor), CEREAL_NVP(alignment),
       CEREAL_NVP(text_style));
  }
};

// Holds its Text by value instead of deriving from it, so the text's members sit one level deeper,
// in an element named text. Attribute is a different type: the tag and value pair that an Insert
// carries.
struct Attrib {
  std::string tag;
  Text text;
  std::string prompt;
  bool invisible = false;
  friend bool operator==(const Attrib&, const Attrib&) = default;
  template <class Archive>
  void serialize(Archive& ar) {
    ar(CEREAL_NVP(tag), CEREAL_NVP(text), CEREAL_NVP(prompt), CEREAL_NVP(invisible));
  }
};

struct Ellipse {
  Point center;
  Point major_axis;
  double radius_ratio = 0;
  double start_angle = 0;
  double end_angle = 0;
  friend bool operator==(const Ellipse&, const Ellipse&) = default;
  template <class Archive>
  void serialize(Archive& ar) {
    ar(CEREAL_NVP(center), CEREAL_NVP(major_axis), CEREAL_NVP(radius_ratio),
       CEREAL_NVP(start_angle), CEREAL_NVP(end_angle));
  }
};

// Refers to the picture by name and says how it is placed; no pixels pass through the archive.
struct Image {
  Point insertion_point;
  std::string image_name;
  double width = 0;
  double height = 0;
  double rotation = 0;
  std::int16_t brightness = 0;
  std::int16_t contrast = 0;
  bool show_image = true;
  friend bool operator==(const Image&, const Image&) = default;
  template <class Archive>
  void serialize(Archive& ar) {
    ar(CEREAL_NVP(insertion_point), CEREAL_NVP(image_name), CEREAL_NVP(width), CEREAL_NVP(height),
       CEREAL_NVP(rotation), CEREAL_NVP(brightness), CEREAL_NVP(contrast), CEREAL_NVP(show_image));
  }
};

struct Rect {
  Point corner;
  double width = 0;
  double height = 0;
  double rotation = 0;
  bool filled = false;
  friend bool operator==(const Rect&, const Rect&) = default;
  template <class Archive>
  void serialize(Archive& ar) {
    ar(CEREAL_NVP(corner), CEREAL_NVP(width), CEREAL_NVP(height), CEREAL_NVP(rotation),
       CEREAL_NVP(filled));
  }
};

struct Dimension {
  std::int32_t dimension_type = 0;
  Point def_point1;
  Point def_point2;
  Point text_position;
  std::string text_override;
  std::string dim_style;
  // Its size is data, not part of the type. Left unfilled it is 0 by 0 with no cells, and is still
  // written rather than left out.
  Table matrix;
  friend bool operator==(const Dimension&, const Dimension&) = default;
  template <class Archive>
  void serialize(Archive& ar) {
    ar(CEREAL_NVP(dimension_type), CEREAL_NVP(def_point1), CEREAL_NVP(def_point2),
       CEREAL_NVP(text_position), CEREAL_NVP(text_override), CEREAL_NVP(dim_style),
       CEREAL_NVP(matrix));
  }
};

// A type of its own instead of a bare Point, which gives Shape a distinct alternative and
// thickness a place.
struct PointEntity {
  Point position;
  double thickness = 0;
  friend bool operator==(const PointEntity&, const PointEntity&) = default;
  template <class Archive>
  void serialize(Archive& ar) {
    ar(CEREAL_NVP(position), CEREAL_NVP(thickness));
  }
};

// The number of corners is fixed by the members, so a face with only three distinct corners still
// has to fill and write all four.
struct Face3D {
  Point corner1;
  Point corner2;
  Point corner3;
  Point corner4;
  std::int16_t invisible_edges = 0;
  friend bool operator==(const Face3D&, const Face3D&) = default;
  template <class Archive>
  void serialize(Archive& ar) {
    ar(CEREAL_NVP(corner1), CEREAL_NVP(corner2), CEREAL_NVP(corner3), CEREAL_NVP(corner4),
       CEREAL_NVP(invisible_edges));
  }
};

struct Polyface {
  Table vertices;
  // Table cells are doubles, so whole numbers stored here travel as doubles too, exact up to 2^53.
  Table faces;
  friend bool operator==(const Polyface&, const Polyface&) = default;
  template <class Archive>
  void serialize(Archive& ar) {
    ar(CEREAL_NVP(vertices), CEREAL_NVP(faces));
  }
};

// Each boundary path is a closed polyline given by its vertices.
struct Hatch {
  std::string pattern_name;
  double pattern_scale = 1;
  double pattern_angle = 0;
  std::vector<double> combines;
  // The nesting keeps the boundaries apart, each with its own length: paths of 8 and 6 numbers
  // load back as two, where one list of 14 would lose the split.
  std::vector<std::vector<double>> paths;
  friend bool operator==(const Hatch&, const Hatch&) = default;
  template <class Archive>
  void serialize(Archive& ar) {
    ar(CEREAL_NVP(pattern_name), CEREAL_NVP(pattern_scale), CEREAL_NVP(pattern_angle),
       CEREAL_NVP(combines), CEREAL_NVP(paths));
  }
};

// Two centers and two heights of the same types sit side by side here, so swapping a pair when
// filling the struct compiles and shows only when drawings are compared.
struct Viewport {
  Point center;
  double width = 0;
  double height = 0;
  Point view_center;
  double view_height = 0;
  double twist_angle = 0;
  bool on = true;
  friend bool operator==(const Viewport&, const Viewport&) = default;
  template <class Archive>
  void serialize(Archive& ar) {
    ar(CEREAL_NVP(center), CEREAL_NVP(width), CEREAL_NVP(height), CEREAL_NVP(view_center),
       CEREAL_NVP(view_height), CEREAL_NVP(twist_angle), CEREAL_NVP(on));
  }
};

struct Attribute {
  std::string tag;
  std::string value;
  friend bool operator==(const Attribute&, const Attribute&) = default;
  template <class Archive>
  void serialize(Archive& ar) {
    ar(CEREAL_NVP(tag), CEREAL_NVP(value));
  }
};

struct Insert {
  Point insertion_point;
  // A name, not a nested copy, so a block placed a thousand times needs storing only once, in
  // Drawing::blocks.
  std::string block;
  // The scales start at 1, so an insert whose scales are not set keeps the block's size instead of
  // shrinking it to nothing.
  double x_scale = 1;
  double y_scale = 1;
  double z_scale = 1;
  double rotation = 0;
  std::vector<Attribute> attributes;
  friend bool operator==(const Insert&, const Insert&) = default;
  template <class Archive>
  void serialize(Archive& ar) {
    ar(CEREAL_NVP(insertion_point), CEREAL_NVP(block), CEREAL_NVP(x_scale), CEREAL_NVP(y_scale),
       CEREAL_NVP(z_scale), CEREAL_NVP(rotation), CEREAL_NVP(attributes));
  }
};

using Shape = std::variant<Polyline, Line, Arc, Circle, Text, Attrib, Ellipse, Image, Rect,
                           Dimension, PointEntity, Face3D, Polyface, Hatch, Viewport, Insert>;

struct Entity {
  EntityBase base;
  // Holds a Polyline until something else is assigned, that being the first alternative.
  // Comparison looks at the alternative first, so a Line never equals an Arc, whatever their
  // numbers.
  Shape shape;
  friend bool operator==(const Entity&, const Entity&) = default;
  template <class Archive>
  void serialize(Archive& ar) {
    ar(CEREAL_NVP(base), CEREAL_NVP(shape));
  }
};

struct Block {
  std::string name;
  Point origin;
  std::string description;
  bool explodable = true;
  // No alternative of Shape is a Block, so a block cannot hold another one's definition; it can
  // only hold an Insert that names it.
  std::vector<Entity> entities;
  friend bool operator==(const Block&, const Block&) = default;
  template <class Archive>
  void serialize(Archive& ar) {
    ar(CEREAL_NVP(name), CEREAL_NVP(origin), CEREAL_NVP(description), CEREAL_NVP(explodable),
       CEREAL_NVP(entities));
  }
};

struct Layout {
  std::string name;
  std::int32_t tab_order = 0;
  double paper_width = 0;
  double paper_height = 0;
  double plot_scale = 1;
  std::vector<Entity> entities;
  friend bool operator==(const Layout&, const Layout&) = default;
  template <class Archive>
  void serialize(Archive& ar) {
    ar(CEREAL_NVP(name), CEREAL_NVP(tab_order), CEREAL_NVP(paper_width), CEREAL_NVP(paper_height),
       CEREAL_NVP(plot_scale), CEREAL_NVP(entities));
  }
};

struct DocumentSettings {
  std::string name;
  std::int32_t units = 0;
  Point limits_min;
  Point limits_max;
  std::string print_name;
  friend bool operator==(const DocumentSettings&, const DocumentSettings&) = default;
  template <class Archive>
  void serialize(Archive& ar) {
    ar(CEREAL_NVP(name), CEREAL_NVP(units), CEREAL_NVP(limits_min), CEREAL_NVP(limits_max),
       CEREAL_NVP(print_name));
  }
};

// The root object, holding everything by value, so copying it copies the whole drawing. Vectors
// compare in order: the same layers in another sequence make two drawings unequal.
struct Drawing {
  std::vector<Layer> layers;
  std::vector<Textstyle> text_styles;
  std::vector<Dimstyle> dim_styles;
  std::vector<Block> blocks;
  std::vector<Layout> layouts;
  DocumentSettings document;
  // Separate from the lists inside blocks and layouts; a count of all entities has to add up the
  // three places.
  std::vector<Entity> entities;
  friend bool operator==(const Drawing&, const Drawing&) = default;
  template <class Archive>
  void serialize(Archive& ar) {
    ar(CEREAL_NVP(layers), CEREAL_NVP(text_styles), CEREAL_NVP(dim_styles), CEREAL_NVP(blocks),
       CEREAL_NVP(layouts), CEREAL_NVP(document), CEREAL_NVP(entities));
  }
};

}  // namespace bench::peer
