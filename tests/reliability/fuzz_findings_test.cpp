// Faults the fuzz targets found, each kept as a case here and as an input in fuzz/corpus.
#include <gtest/gtest.h>

#include <string>

#include "automation/unicode.h"
#include "xml/document.h"

namespace {

// The saved text of a parsed document, or the parse error's reason.
std::string SavedText(const std::string& text) {
  xml::Document document;
  if (!document.LoadBuffer(text))
    return "error: " + automation::ToUtf8(document.GetParseError().reason);
  return document.SaveToString();
}

// A carriage return written by a character reference is a character of the text; a raw one is
// a line end wherever it stands; text that is blank is dropped, however it was written. The
// saved text then loads as the same tree and saves the same again.
TEST(FuzzFindings, LineEndsAndBlanksSaveAsTheyReadAndLoadTheSame) {
  struct Case {
    const char* what;
    std::string text;
    std::string saved;
  };
  const Case cases[] = {
      {"a reference in text", "<r>a&#13;b</r>", "<r>a&#13;b</r>"},
      {"references of a line end pair", "<r>a&#xD;&#10;b</r>", "<r>a&#13;\nb</r>"},
      {"a reference in an attribute", "<r v=\"&#13;\"/>", "<r v=\"&#13;\"/>"},
      {"raw in text", "<r>a\r\nb\rc</r>", "<r>a\nb\nc</r>"},
      {"raw in a processing instruction", "<r><?pi x\r\ny\rz?></r>", "<r><?pi x\ny\nz?></r>"},
      {"raw in a top-level processing instruction", "<?pi x\ry?><r/>", "<?pi x\ny?><r/>"},
      {"raw in the document type", "<!DOCTYPE r [\r\n]><r/>", "<!DOCTYPE r [\n]><r/>"},
      {"text that references make blank", "<r><a>&#10;</a> &#32;&#9; <b>&#13;</b></r>",
       "<r><a/><b/></r>"},
      {"a reference beside other text", "<r><a>x&#10;</a><b>&#32;y</b></r>",
       "<r><a>x\n</a><b> y</b></r>"},
  };
  for (const Case& c : cases) {
    const std::string saved = SavedText(c.text);
    EXPECT_EQ(saved, c.saved) << c.what;
    EXPECT_EQ(SavedText(saved), saved) << c.what << ": a second load and save";
  }
}

}  // namespace
