/*
 * Converts between Variants and the plain value types: numbers, lists, points and tables. Readers
 * look through references to find the array, check its shape, then read the stored elements
 * directly where the element type allows it and convert them one by one otherwise. Numbers read on
 * any of these paths end in Finite, so no infinity or NaN reaches a result. Tables are held row by
 * row here but first index fastest in a two-dimensional array, so both directions reorder the
 * cells. The functions share no state and report bad input by raising.
 */
#include "drawing/values.h"

#include <cmath>

#include "automation/conversions.h"
#include "automation/safearray.h"
#include "drawing/errors.h"

namespace drawing {

using automation::SafeArray;
using automation::Variant;

namespace {

double Finite(double number) {
  if (!std::isfinite(number)) RaiseOverflow(u"A number must be finite");
  return number;
}

// Null when the value holds no array. The pointer is borrowed from the Variant, so it must not
// outlive it.
const SafeArray* ArrayOf(const Variant& value) {
  const Variant& target = value.Deref();
  return target.IsArray() ? target.AsArray() : nullptr;
}

// Adds in 64 bits because a 32-bit sum of signed and unsigned would turn a negative bound into a
// large unsigned number; bound -5 with offset 3 gives -2.
std::int32_t IndexAt(std::int32_t lower, std::uint32_t offset) {
  return static_cast<std::int32_t>(std::int64_t{lower} + offset);
}

Variant ElementAt(const SafeArray& array, std::uint32_t offset) {
  return array.Get({IndexAt(array.LBound(1), offset)});
}

// Doubles, as the loader hands them over, are read here; the rest is converted.
inline double FiniteOf(const Variant& value) {
  // The type is tested without following references, so a reference to a Double takes the
  // converting branch.
  return value.Type() == automation::VT_R8 ? Finite(value.AsDouble())
                                           : FiniteDoubleFromVariant(value);
}

inline void AppendVariantDoubles(const Variant* elements, std::uint32_t count,
                                 std::vector<double>& values) {
  for (std::uint32_t i = 0; i < count; ++i)
    values.push_back(FiniteOf(elements[i]));
}

// Appends the numbers of a one-dimensional list to `values`, which grows as insertions grow it.
void AppendDoubles(const SafeArray& list, std::vector<double>& values) {
  // Reads the first bound only, so callers must have checked that the list has one dimension.
  const std::uint32_t count = list.Header().rgsabound[0].cElements;
  // Reserves only for the first list. Reserving the exact size again for each row of a table could
  // reallocate and copy all earlier cells every time.
  if (values.empty()) values.reserve(count);
  if (list.ElementType() == automation::VT_R8) {
    for (std::uint32_t i = 0; i < count; ++i) {
      values.push_back(Finite(list.DoubleData()[i]));
    }
  } else if (list.ElementType() == automation::VT_VARIANT) {
    AppendVariantDoubles(list.VariantData(), count, values);
  } else {
    for (std::uint32_t i = 0; i < count; ++i) {
      // Get expects real indices, so the lower bound matters here; the branches above count from
      // the start of the storage.
      values.push_back(FiniteDoubleFromVariant(ElementAt(list, i)));
    }
  }
}

std::vector<double> DoublesOf(const SafeArray& list) {
  std::vector<double> values;
  AppendDoubles(list, values);
  return values;
}

Table TableFromMatrix(const SafeArray& matrix) {
  Table table;
  table.rows = matrix.Count(1);
  table.columns = matrix.Count(2);
  table.cells.reserve(std::size_t{table.rows} * table.columns);
  const std::int32_t row_base = matrix.LBound(1);
  const std::int32_t column_base = matrix.LBound(2);
  for (std::uint32_t r = 0; r < table.rows; ++r) {
    for (std::uint32_t c = 0; c < table.columns; ++c) {
      table.cells.push_back(
          FiniteDoubleFromVariant(matrix.Get({IndexAt(row_base, r), IndexAt(column_base, c)})));
    }
  }
  // A 3 by 0 matrix becomes 0 by 0, so a table never claims rows that have no cells.
  if (table.columns == 0) table.rows = 0;
  return table;
}

// `rows` is a Variant array (IsListOfLists): its rows are read where they are stored.
Table TableFromRows(const SafeArray& rows) {
  Table table;
  table.rows = rows.Count(1);
  const Variant* stored = rows.VariantData();
  for (std::uint32_t r = 0; r < table.rows; ++r) {
    // Each row is read straight into the cells, as DoublesFromVariant would read it.
    const SafeArray* row = ArrayOf(stored[r]);
    // IsListOfLists checks only that each element is an array, so a row with two dimensions gets
    // this far and is refused here.
    if (!row || row->Dims() != 1) RaiseTypeMismatch(u"A list of numbers is expected");
    const std::size_t before = table.cells.size();
    // A row of Variants, as the loader makes them, is read without a call of its own.
    if (row->ElementType() == automation::VT_VARIANT) {
      AppendVariantDoubles(row->VariantData(), row->Header().rgsabound[0].cElements, table.cells);
    } else {
      AppendDoubles(*row, table.cells);
    }
    // The cells already hold the earlier rows, so the growth is this row's length.
    const std::size_t size = table.cells.size() - before;
    // The first row sets the width: lengths 3, 3, 2 raise at the third row.
    if (r == 0) table.columns = static_cast<std::uint32_t>(size);
    if (size != table.columns) RaiseInvalidArgument(u"The rows of a table differ in length");
  }
  if (table.columns == 0) table.rows = 0;
  return table;
}

}  // namespace

Table Table::Identity(std::uint32_t size) {
  Table table{size, size, std::vector<double>(std::size_t{size} * size, 0.0)};
  // The diagonal cells lie size + 1 apart: 0, 4 and 8 for size 3.
  for (std::uint32_t i = 0; i < size; ++i)
    table.cells[i * size + i] = 1;
  return table;
}

Table Table::FromRows(std::uint32_t columns, std::vector<double> cells) {
  // Whole rows only: 7 cells in 3 columns make 2 rows, and the resize drops the seventh cell. Zero
  // columns give no rows instead of a division by zero.
  const auto rows = static_cast<std::uint32_t>(columns ? cells.size() / columns : 0);
  cells.resize(std::size_t{rows} * columns);
  return Table{rows, columns, std::move(cells)};
}

double FiniteDoubleFromVariant(const Variant& value) {
  if (value.Type() == automation::VT_R8) return Finite(value.AsDouble());  // the common case
  return Finite(automation::DoubleFromVariant(value));
}

std::vector<double> DoublesFromVariant(const Variant& value) {
  const SafeArray* list = ArrayOf(value);
  if (!list || list->Dims() != 1) RaiseTypeMismatch(u"A list of numbers is expected");
  return DoublesOf(*list);
}

std::vector<double> ListFromVariant(const Variant& value) {
  if (value.Deref().Type() == automation::VT_EMPTY) return {};
  const SafeArray* array = ArrayOf(value);
  // Accepts the 0 by 0 table that VariantFromList writes for an empty list. A two-dimensional
  // array with cells falls through and raises 13.
  if (array && array->Dims() == 2 && (array->Count(1) == 0 || array->Count(2) == 0)) return {};
  return DoublesFromVariant(value);
}

std::vector<double> VertexListFromVariant(const Variant& value) {
  std::vector<double> vertices = ListFromVariant(value);
  // An empty list passes, as 0 is a multiple of 3.
  if (vertices.size() % 3 != 0) {
    RaiseInvalidArgument(u"A vertex list holds x, y and z of each vertex");
  }
  return vertices;
}

Point3 PointFromVariant(const Variant& value) {
  // A list of two or three Variants, the usual case, is read without a vector.
  const SafeArray* list = ArrayOf(value);
  // Other element types and other counts take the general path below, which converts every element
  // before it checks the count; a list of four with an unreadable element therefore raises for the
  // element, not the count.
  if (list && list->Dims() == 1 && list->ElementType() == automation::VT_VARIANT &&
      (list->Count(1) == 2 || list->Count(1) == 3)) {
    const Variant* stored = list->VariantData();
    const double x = FiniteDoubleFromVariant(stored[0]);
    const double y = FiniteDoubleFromVariant(stored[1]);
    return Point3{x, y, list->Count(1) == 3 ? FiniteDoubleFromVariant(stored[2]) : 0.0};
  }
  const std::vector<double> coordinates = DoublesFromVariant(value);
  if (coordinates.size() != 2 && coordinates.size() != 3) {
    RaiseInvalidArgument(u"A point needs 2 or 3 coordinates");
  }
  return Point3{coordinates[0], coordinates[1], coordinates.size() == 3 ? coordinates[2] : 0.0};
}

// Unlike VertexListFromVariant, this raises 13 for an empty Variant or a two-dimensional array.
std::vector<double> VerticesFromVariant(const Variant& value) {
  std::vector<double> vertices = DoublesFromVariant(value);
  if (vertices.size() % 3 != 0) {
    RaiseInvalidArgument(u"A vertex list holds x, y and z of each vertex");
  }
  return vertices;
}

bool IsListOfLists(const Variant& value) {
  const SafeArray* list = ArrayOf(value);
  if (!list || list->Dims() != 1 || list->ElementType() != automation::VT_VARIANT) return false;
  const std::uint32_t count = list->Count(1);
  // An array of Variants without elements passes, and TableFromRows then makes it the 0 by 0
  // table.
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!list->VariantData()[i].Deref().IsArray()) return false;
  }
  return true;
}

Table TableFromVariant(const Variant& value) {
  if (value.Deref().Type() == automation::VT_EMPTY) return {};
  const SafeArray* array = ArrayOf(value);
  if (array && array->Dims() == 2) return TableFromMatrix(*array);
  // IsListOfLists is true only when ArrayOf finds an array, so `array` is not null here.
  if (IsListOfLists(value)) return TableFromRows(*array);
  RaiseTypeMismatch(u"A table of numbers is expected");
}

Variant VariantFromPoint(const Point3& point) {
  const double coordinates[] = {point.x, point.y, point.z};
  return automation::MakeDoubleArray(coordinates);
}

Variant VariantFromDoubles(std::span<const double> values) {
  return automation::MakeDoubleArray(values);
}

Variant VariantFromList(std::span<const double> values) {
  if (values.empty()) return VariantFromTable({});
  return automation::MakeDoubleArray(values);
}

Variant VariantFromTable(const Table& table) {
  Variant result = automation::MakeArray(automation::VT_R8, {{table.rows, 0}, {table.columns, 0}});
  double* data = result.AsArray()->DoubleData();
  // Storage order: the first index (the row) varies fastest.
  for (std::uint32_t r = 0; r < table.rows; ++r) {
    for (std::uint32_t c = 0; c < table.columns; ++c) {
      // In a 2 by 3 table, row 0, column 1 is cells[1] but goes to data[2]; row 1, column 2 goes
      // to data[5].
      data[std::size_t{c} * table.rows + r] = table.At(r, c);
    }
  }
  return result;
}

std::size_t IndexFromVariant(const Variant& value, std::size_t count) {
  const std::int32_t index = automation::LongFromVariant(value);
  // With a count of 0 every index raises.
  if (index < 0 || static_cast<std::size_t>(index) >= count) {
    RaiseOutOfRange(u"Index " + automation::StringFromLong(index) + u" is out of range");
  }
  return static_cast<std::size_t>(index);
}

}  // namespace drawing
