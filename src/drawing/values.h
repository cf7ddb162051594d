// The value types of drawing members (points, vertex lists, tables) and their conversions from
// and to the Variants that late-bound callers and the loader hand over.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "automation/variant.h"

namespace drawing {

struct Point3 {
  double x = 0;
  double y = 0;
  double z = 0;
  friend bool operator==(const Point3&, const Point3&) = default;
};

// A rectangular table of Doubles, stored row by row.
struct Table {
  std::uint32_t rows = 0;
  std::uint32_t columns = 0;
  std::vector<double> cells;

  static Table Identity(std::uint32_t size);
  // The table whose rows are `cells` cut into rows of `columns` values.
  static Table FromRows(std::uint32_t columns, std::vector<double> cells);
  double At(std::uint32_t row, std::uint32_t column) const { return cells[row * columns + column]; }
  friend bool operator==(const Table&, const Table&) = default;
};

// A finite Double from a number, a number's text or a Boolean; raises 13 for what has no
// number, 6 for infinities and NaN.
double FiniteDoubleFromVariant(const automation::Variant& value);
// The numbers of a one-dimensional array of any numeric element type, Variants included;
// raises 13 for anything else.
std::vector<double> DoublesFromVariant(const automation::Variant& value);
// As DoublesFromVariant; the empty Variant and a table without cells are the empty list.
std::vector<double> ListFromVariant(const automation::Variant& value);
// As VerticesFromVariant, and the empty list as ListFromVariant takes it.
std::vector<double> VertexListFromVariant(const automation::Variant& value);
// A point from a list of 2 or 3 numbers (z defaults to 0); raises 5 for another count.
Point3 PointFromVariant(const automation::Variant& value);
// A vertex list: x, y, z of each vertex in turn; raises 5 unless the count is a multiple of 3.
std::vector<double> VerticesFromVariant(const automation::Variant& value);
// A table from a two-dimensional array, or from a list of lists (the rows) as the loader hands
// it over; the empty Variant is the table without rows. Raises 13 for other values, 5 for rows
// of unequal length.
Table TableFromVariant(const automation::Variant& value);
// True for a one-dimensional array whose elements are all arrays (a table's rows).
bool IsListOfLists(const automation::Variant& value);

automation::Variant VariantFromPoint(const Point3& point);
// A zero-based array of Doubles.
automation::Variant VariantFromDoubles(std::span<const double> values);
// As VariantFromDoubles, but the empty list is a table without rows: a drawing file carries
// no list without elements, and reads that table back as empty.
automation::Variant VariantFromList(std::span<const double> values);
// A zero-based two-dimensional array of Doubles, rows by columns.
automation::Variant VariantFromTable(const Table& table);

// An index into a list of `count` items, as a 32-bit integer; raises 9 outside 0 to count - 1.
std::size_t IndexFromVariant(const automation::Variant& value, std::size_t count);

}  // namespace drawing
