// The document's linetypes: each a name, a description and a dash pattern. The table travels as
// one text, so that a drawing file carries it as it carries any other text member:
//
//   ByBlock,;ByLayer,;Continuous,Solid line;CENTER,Center ____ _ ____,1.25,-0.25,0.25,-0.25
//
// Rows are cut at ";", each row's fields at ",": the name, the description, then the pattern's
// elements in drawing units (a dash's length, a gap's negated, 0 for a dot). A "\" before "\",
// "," or ";" in a name or description stands for that character.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace drawing {

struct Linetype {
  std::u16string name;
  std::u16string description;
  std::vector<double> dashes;  // empty: a continuous line
  friend bool operator==(const Linetype&, const Linetype&) = default;
};

// The reserved linetypes, which every table holds first and which draw continuous lines.
inline constexpr std::u16string_view kByBlockLinetype = u"ByBlock";
inline constexpr std::u16string_view kByLayerLinetype = u"ByLayer";
inline constexpr std::u16string_view kContinuousLinetype = u"Continuous";

class LinetypeTable {
 public:
  // Holds the reserved linetypes only.
  LinetypeTable();

  const std::vector<Linetype>& All() const { return linetypes_; }
  // The linetype of that name, letter case aside, as CAD programs compare linetype names; null
  // when there is none.
  const Linetype* Find(std::u16string_view name) const;

  // Adds the linetype, or replaces the description and dashes of the one of its name. Raises 5
  // for an empty name, for dashes on a reserved linetype, 6 for a dash that is not finite.
  void Set(Linetype linetype);
  void Reset();

  // The table as the text above, the reserved linetypes first.
  std::u16string Text() const;
  // Replaces the table with the rows of the text (the reserved linetypes stay, a row of their
  // name sets their description). Raises 5 for a row without a name or a name given twice, 13
  // for an element that is not a number, 6 for one that is not finite, as Set does; the table
  // is left as it was then.
  void SetText(std::u16string_view text);

 private:
  std::vector<Linetype> linetypes_;
};

}  // namespace drawing
