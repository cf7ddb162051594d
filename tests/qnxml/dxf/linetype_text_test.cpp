// The document's linetype table read from its member's text: rows, fields, escapes, and the
// elements of each dash pattern.
#include "qnxml/dxf/linetype_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qnxml::dxf::LinetypeRow;
using qnxml::dxf::LinetypeRowsOfText;

std::string Shown(const std::vector<LinetypeRow>& rows) {
  std::string shown;
  for (const LinetypeRow& row : rows) {
    shown += "[" + std::string(row.name.begin(), row.name.end()) + "|" +
             std::string(row.description.begin(), row.description.end());
    for (const double element : row.elements)
      shown += "|" + std::to_string(element);
    shown += "]";
  }
  return shown;
}

TEST(LinetypeText, RowsFieldsAndEscapesReadAsTheTableWroteThem) {
  struct Case {
    const char16_t* text;
    const char* rows;
  } cases[] = {
      {u"ByBlock,;ByLayer,;Continuous,Solid line;CENTER,Center ____ _ ____,1.25,-0.25,0.25,-0.25",
       "[ByBlock|][ByLayer|][Continuous|Solid line]"
       "[CENTER|Center ____ _ ____|1.250000|-0.250000|0.250000|-0.250000]"},
      // Separators a "\" escapes belong to the text; a "\" before another character stays.
      {u"FENCE,Fence\\, posts\\; every 6,4,-1", "[FENCE|Fence, posts; every 6|4.000000|-1.000000]"},
      {u"A\\\\B,ends in \\\\", "[A\\B|ends in \\]"},
      {u"C:\\x,plain", "[C:\\x|plain]"},
      // Empty rows, as after a last ";", are no linetypes; a row may lack its description.
      {u"DOT,,0,-0.5;;LONE;", "[DOT||0.000000|-0.500000][LONE|]"},
      {u"TINY,,1E-05,-2.5", "[TINY||0.000010|-2.500000]"},
      // An element that is no finite number: the row draws continuous, its texts kept.
      {u"BAD,kept,1,dash,2;NEXT,,3", "[BAD|kept][NEXT||3.000000]"},
      {u"HUGE,,1E+400", "[HUGE|]"},
      {u"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    EXPECT_EQ(Shown(LinetypeRowsOfText(c.text)), c.rows);
  }
}

TEST(LinetypeText, APatternIsAsLongAsItsDashesGapsAndDotsTogether) {
  const std::vector<LinetypeRow> rows = LinetypeRowsOfText(u"A,,4,-1,0,-1;B,");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_DOUBLE_EQ(rows[0].PatternLength(), 6);
  EXPECT_DOUBLE_EQ(rows[1].PatternLength(), 0);
}

}  // namespace
