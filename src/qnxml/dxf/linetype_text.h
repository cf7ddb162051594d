// The document's linetypes as their member's text holds them: rows cut at ";", fields at ",":
// the name, the description, then the dash pattern's elements in drawing units (a dash's
// length, a gap's negated, 0 for a dot). A "\" before "\", "," or ";" stands for that
// character.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qnxml::dxf {

struct LinetypeRow {
  std::u16string name;
  std::u16string description;
  std::vector<double> elements;  // empty: a continuous line

  // The length of one repetition: the elements' lengths added up.
  double PatternLength() const;
};

// The rows of the text in their order, empty rows left out. Raises nothing: a row with an
// element that is no finite number keeps its name and description and draws continuous.
std::vector<LinetypeRow> LinetypeRowsOfText(std::u16string_view text);

}  // namespace qnxml::dxf
