// A load that walks its file a few bytes' worth of elements at a time reports and builds
// exactly what a load of the whole tree does: the result, the message boxes, every finding with
// its place, the progress reports and the dump of the drawing.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "automation/unicode.h"
#include "drawing/drawing.h"
#include "drawing/dump.h"
#include "drawing/generator.h"
#include "drawing/sample.h"
#include "qnxml/load/element_dispatcher.h"
#include "qnxml/load/load_driver.h"
#include "qnxml/observers.h"
#include "qnxml/save/save_driver.h"
#include "support/files.h"
#include "support/message_boxes.h"
#include "support/temp_folder.h"
#include "xml/reader.h"

namespace {

namespace fs = std::filesystem;
using automation::Variant;

// Everything a load lets its caller see, as one text.
class Record final : public qnxml::LoadObserver, public qnxml::ProgressObserver {
 public:
  // One finding becomes one line, so a change in its order, place or wording shows as a text
  // difference. The kind is printed as its number, and the brackets mark where the value begins
  // and ends, which keeps an empty value or one with trailing blanks visible.
  void OnFinding(const qnxml::LoadFinding& f) override {
    text_ << "finding " << static_cast<int>(f.kind) << ' ' << f.tag << ' ' << f.line << ':'
          << f.column << ' ' << automation::ToUtf8(f.member) << " [" << automation::ToUtf8(f.value)
          << "] " << f.number << ' ' << automation::ToUtf8(f.description) << '\n';
  }
  // Progress goes into the same text as the findings, so a load in pieces has to make the same
  // reports with the same byte counts, and at the same points between findings. An extra report
  // per piece would break the comparison.
  void OnProgress(const qnxml::Progress& p) override {
    text_ << "progress " << p.done << '/' << p.total << ' ' << p.bytes << '\n';
  }
  // Call this once, after the load has returned: it appends the outcome below the events already
  // recorded, and the dump closes the text.
  void Result(std::int32_t result, const qntest::MessageBoxes& boxes, bool held,
              const std::string& dump) {
    // Only the fact that a document was left with the caller is recorded, not its content.
    text_ << "result " << result << (held ? " (document held)" : "") << '\n';
    for (const std::u16string& box : boxes.Texts())
      text_ << "box " << automation::ToUtf8(box) << '\n';
    text_ << dump;
  }
  std::string Text() const { return text_.str(); }

 private:
  // A single stream for both observer roles keeps findings and progress in the order they arrived.
  std::ostringstream text_;
};

class LoadInPieces : public ::testing::Test {
 protected:
  // The drawing starts from the sample each time, so that a load that fails before emptying it
  // shows as the sample.
  std::string LoadWith(const fs::path& file, std::size_t piece_bytes) {
    // Drawing, boxes, held document and record are all new for each call, so nothing from one load
    // can leak into the text of the next.
    automation::ComPtr<automation::IDispatch> drawing = drawing::CreateDrawing();
    drawing::BuildSampleDrawing(drawing.Get());
    // Created before the load and read after it, since the texts of its boxes are part of the
    // record.
    qntest::MessageBoxes boxes;
    std::unique_ptr<xml::Document> held;
    Record record;
    // The same record is passed for both observers. A piece size of 0 asks for the load of the
    // whole tree, which gives the reference text.
    const std::int32_t result =
        qnxml::LoadXML(Variant::Object(drawing.Get()), automation::FromUtf8(file.string()), held,
                       {&record, &record}, {piece_bytes});
    // The drawing is dumped whatever the result, so a failed load also has to leave the same
    // drawing behind.
    record.Result(result, boxes, held != nullptr, drawing::DumpDrawing(drawing.Get()));
    return record.Text();
  }

  // The whole-tree load is the only reference: a case states no expected result, and passing means
  // that the two ways agree, not that either outcome is the desired one.
  void ExpectTheSameInPieces(const fs::path& file) {
    const std::string whole = LoadWith(file, 0);
    // The sizes run from 1 byte up to 1 << 20, which is 1048576 bytes and more than any of the
    // hand-written texts. The sizes between them move the cuts to different elements of the same
    // file.
    for (const std::size_t piece_bytes : {1, 7, 64, 1000, 1 << 20}) {
      SCOPED_TRACE("pieces of " + std::to_string(piece_bytes) + " bytes");
      // EXPECT rather than ASSERT, so one differing size does not hide the results of the others.
      EXPECT_EQ(LoadWith(file, piece_bytes), whole);
    }
  }

  // Builds a new drawing, saves it under the given name in the test's folder and returns the path.
  // The builder is a plain function pointer, so a lambda passed here must not capture anything.
  fs::path Saved(const char* name, void (*build)(automation::IDispatch*)) {
    automation::ComPtr<automation::IDispatch> drawing = drawing::CreateDrawing();
    build(drawing.Get());
    const fs::path file = folder_.Path() / name;
    std::unique_ptr<xml::Document> held;
    // An ASSERT cannot be used in a function that returns a value. A failed save is therefore
    // recorded and the path is still returned.
    EXPECT_EQ(
        qnxml::SaveXML(Variant::Object(drawing.Get()), automation::FromUtf8(file.string()), held),
        0);
    return file;
  }

  // GoogleTest constructs the fixture anew for each test, so paths made from this folder are for
  // use within one test only.
  qntest::TempFolder folder_;
};

TEST_F(LoadInPieces, SavedDrawingsLoadTheSame) {
  // This file comes from the test data; the two after it are written by the current save code, so
  // both stored and fresh output are covered.
  ExpectTheSameInPieces(fs::path(QNXML_TEST_DATA_DIR) / "qnxml" / "sample.xml");
  ExpectTheSameInPieces(Saved("sample.xml", drawing::BuildSampleDrawing));
  ExpectTheSameInPieces(Saved("generated.xml", [](automation::IDispatch* drawing) {
    // The arguments are fixed, and the lambda is what adapts this call to the one-parameter
    // builder that Saved takes.
    drawing::GenerateDrawing(drawing, 600, 7);
  }));
}

// What the save writes, the check before New passes without parsing it: a look that gave up on
// some of it would leave every load a second parse of those pieces.
TEST_F(LoadInPieces, SavedDrawingsPassTheCheckWithoutAParse) {
  // The braced list is built in full before the first pass, so both files are saved before either
  // is checked.
  for (const fs::path& file : {Saved("sample.xml", drawing::BuildSampleDrawing),
                               Saved("generated.xml", [](automation::IDispatch* drawing) {
                                 drawing::GenerateDrawing(drawing, 600, 7);
                               })}) {
    SCOPED_TRACE(file.string());
    const std::string text = qntest::ReadFile(file);
    // The buffer gets its memory through pugixml's own pair of functions, so allocation and
    // release match those pugixml uses.
    xml::InputBuffer bytes(
        {pugi::get_memory_allocation_function(), pugi::get_memory_deallocation_function()});
    ASSERT_TRUE(bytes.Assign(text));
    // The buffer is declared before the pieces and so is destroyed after them.
    const std::unique_ptr<xml::PiecedText> pieces =
        xml::CutInPieces(bytes, {qnxml::ListElementTags(), 64});
    ASSERT_TRUE(pieces);
    // Guards the loop below, which would pass without checking anything if the plan were empty.
    ASSERT_GT(pieces->Plan().pieces.size(), 10u);
    for (std::size_t i = 0; i < pieces->Plan().pieces.size(); ++i)
      EXPECT_TRUE(pieces->CheckWithoutTree(i)) << "piece " << i;
  }
}

// Files that walk every path of the dispatcher and the applier, and files that do not parse.
TEST_F(LoadInPieces, HandWrittenFilesLoadTheSame) {
  // Defines block S with one attribute tagged T. The insert case appends it after its entities, so
  // the references to S come before the definition, while Q is never defined.
  const std::string block_s =
      "<qnBlocks><qnBlock><Name Value=\"S\"/><Entities><qnAttrib><Tag Value=\"T\"/>"
      "</qnAttrib></Entities></qnBlock></qnBlocks>";
  struct Case {
    const char* what;
    // A std::string rather than a C string, because one case holds a NUL. Its length of 61 is
    // given explicitly (3+12+9+8+3+9+13+4, tag by tag with a, NUL and b as the 3); otherwise the
    // text would end at the NUL. Adjust the number when editing that case.
    std::string text;
  };
  // Two cases depend on where cuts fall. The name of 3000 characters exceeds the piece sizes up to
  // 1000 but fits in the largest. In the entity that closes its list early, the list tags alone
  // read open, close, open, close and look balanced; only the qnLine opened in the first list and
  // closed in the second shows the bad nesting.
  const Case cases[] = {
      {"an empty root", "<AnyRootName/>"},
      {"a root without children", "<R>\n</R>"},
      {"empty and self-closed lists",
       "<R><qnEntities></qnEntities><qnLayers/><qnEntities/><qnLayers>\n</qnLayers></R>"},
      {"findings of every kind, on several lines",
       "<QuarnelXMLFile>\n<qnLayers><qnLayer><LayerName Value=\"A\"/><LineWeight Value=\"heavy\"/>"
       "<Colour Value=\"1\"/></qnLayer></qnLayers>\n<qnEntities><qnLine><Layer Value=\"Nowhere\"/>"
       "</qnLine>\n<qnLine/></qnEntities>\n<qnBlocks><qnBlock><Name "
       "Value=\"B\"/><Entities><qnLine/>"
       "<qnSpline/></Entities></qnBlock></qnBlocks>\n  <qnMystery/>\n</QuarnelXMLFile>\n"},
      {"references resolved after the last element, with insert attributes",
       "<QuarnelXMLFile><qnEntities><qnInsert><BlockName Value=\"S\"/><Block Value=\"S\"/>"
       "<InsertAttributes Value=\"[v]\"/></qnInsert><qnInsert><XScale Value=\"big\"/>"
       "<Block Value=\"S\"/></qnInsert><qnInsert><Block Value=\"Q\"/>"
       "<InsertAttributes Value=\"[w]\"/></qnInsert></qnEntities>" +
           block_s + "</QuarnelXMLFile>"},
      {"an awaiting hatch and the findings of its entities",
       "<QuarnelXMLFile><qnEntities><qnPolyhatch><Layer Value=\"Late\"/>\n"
       "<CombineList Value=\"[1]\"/><Entities><qnPolyline>\n"
       "<vertexlist Value=\"[0,0,0,1,0,0,1,1,0]\"/><LineWeight Value=\"thin\"/>"
       "</qnPolyline></Entities>\n<LineWeight Value=\"heavy\"/></qnPolyhatch></qnEntities>\n"
       "<qnLayers><qnLayer><LayerName Value=\"Late\"/></qnLayer></qnLayers></QuarnelXMLFile>"},
      {"nodes that are not elements, among members and entities",
       "<QuarnelXMLFile><qnLayers><qnLayer><LayerName Value=\"T\"/>stray<!-- a note -->"
       "</qnLayer></qnLayers><qnBlocks><qnBlock><Name Value=\"B\"/><Entities><qnLine/>text"
       "</Entities></qnBlock></qnBlocks></QuarnelXMLFile>"},
      {"a comment in the entity list ends the load",
       "<R><qnEntities><qnLine/><qnCircle/><!-- c --><qnLine/></qnEntities></R>"},
      {"text in the entity list ends the load",
       "<R><qnEntities><qnLine/>\n  words <qnLine/></qnEntities></R>"},
      {"a comment, a processing instruction and text among the root's children",
       "<R><!-- c --><qnLayers/><?pi x?></R>"},
      {"text among the root's children", "<R><qnLayers/>text<qnLayers/></R>"},
      {"lists nested in containers, two entity lists, a document",
       "<R><qnBlocks><qnLayers><qnLayer><LayerName Value=\"N\"/></qnLayer></qnLayers>"
       "<qnEntities><qnLine/></qnEntities></qnBlocks><qnEntities><qnCircle/></qnEntities>"
       "<qnDocument><qnLayer><LayerName Value=\"X\"/></qnLayer></qnDocument>"
       "<qnEntities a=\"1\" b='2'><qnPoint/></qnEntities></R>"},
      {"a prolog, a document type, references, CR LF line ends and a tail",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- before -->\r\n"
       "<!DOCTYPE R [<!ENTITY % p \"x\"> <!-- ] > -->]>\r\n<R>\r\n<qnLayers><qnLayer>"
       "<LayerName Value=\"a&amp;b&#x20;&#10;\"/></qnLayer>\r\n</qnLayers >\r\n"
       "<qnEntities><qnText><TextString Value=\"&lt;&gt;&quot;&apos;\"/></qnText>\r\n"
       "<qnText><![CDATA[x]]></qnText></qnEntities></R>\r\n<!-- after --><?tail?>\r\n"},
      {"names beyond ASCII",
       "<R><qnLayers><qnLayer><LayerName Value=\"\xC3\xA9\"/><\xC3\xA9t\xC3\xA9/>"
       "</qnLayer></qnLayers></R>"},
      {"one piece, larger than a piece's size, which needs no thread to parse ahead",
       "<R><qnLayers><qnLayer><LayerName Value=\"" + std::string(3000, 'x') +
           "\"/></qnLayer></qnLayers></R>"},
      {"a '>' in values and a '/' before a tag's end",
       "<R><qnLayers><qnLayer><LayerName Value=\"a>b/\"/></qnLayer></qnLayers></R>"},
      // Files that do not parse: the same code, reason and place, and the drawing as it was.
      {"a mismatched end tag inside an entity", "<R><qnEntities><qnLine></qnArc></qnEntities></R>"},
      {"a mismatched end of a list", "<R><qnEntities><qnLine/></qnEntitie></R>"},
      {"an unclosed root", "<R><qnEntities><qnLine/></qnEntities>"},
      {"an unclosed list", "<R><qnEntities><qnLine/></R>"},
      {"a list closed twice", "<R><qnEntities><qnLine/></qnEntities></qnEntities></R>"},
      {"an entity that closes its list early",
       "<R><qnEntities><qnLine></qnEntities><qnEntities></qnLine></qnEntities></R>"},
      {"a second root", "<R><qnLayers/></R><R/>"},
      {"text after the root", "<R><qnLayers/></R>tail"},
      {"a declaration inside the root", "<R><qnLayers/><?xml version=\"1.0\"?></R>"},
      {"a bare '&' in a piece",
       "<R><qnLayers><qnLayer><LayerName Value=\"a & b\"/></qnLayer>"
       "</qnLayers></R>"},
      {"a duplicate attribute on a list",
       "<R><qnEntities a=\"1\" a=\"2\"><qnLine/></qnEntities></R>"},
      {"a reference to an undeclared entity in the root's tag", "<R a=\"&x;\"><qnLayers/></R>"},
      {"'--' in a comment between pieces", "<R><qnLayers/><!-- a -- b --><qnLayers/></R>"},
      {"invalid UTF-8 late in the file",
       "<R><qnLayers/><qnLayers><qnLayer><LayerName "
       "Value=\"\xC3\x28\"/></qnLayer></qnLayers></R>"},
      {"a '<' in a value", "<R><qnEntities><qnLine a=\"<\"/></qnEntities></R>"},
      {"a quote left open", "<R><qnEntities><qnLine a=\"x/></qnEntities></R>"},
      {"a truncated comment", "<R><qnEntities><qnLine/><!-- x </qnEntities></R>"},
      {"a NUL in an entity",
       std::string("<R><qnEntities><qnLine/><qnText>a\0b</qnText></qnEntities></R>", 61)},
      {"a reference to a character XML does not allow",
       "<R><qnEntities><qnLine/><qnText><TextString Value=\"&#1;\"/></qnText></qnEntities></R>"},
      {"']]>' in text", "<R><qnEntities><qnLine/><qnText>a]]>b</qnText></qnEntities></R>"},
      {"an end tag that names the start of the open one",
       "<R><qnEntities><qnLine/><qnLine></qnLin></qnEntities></R>"},
      {"nothing but blanks", " \n "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case overwrites the same file, which works because all loads of one case finish before
    // the next is written.
    const fs::path file = folder_.Path() / "input.xml";
    qntest::WriteFile(file, c.text);
    ExpectTheSameInPieces(file);
  }
}

// A file in UTF-16 is converted once, then cut like any other; positions are the text's.
TEST_F(LoadInPieces, OtherEncodingsLoadTheSame) {
  // The é takes two bytes in UTF-8 but one unit in UTF-16, and Colour follows it on the same line,
  // so places counted in different encodings would not agree there.
  const std::string text =
      "<R>\n<qnLayers><qnLayer><LayerName Value=\"\xC3\xA9\"/><Colour Value=\"1\"/></qnLayer>"
      "</qnLayers>\n<qnEntities><qnLine><Layer Value=\"Z\"/></qnLine></qnEntities></R>";
  // The byte order mark for little-endian UTF-16.
  std::string utf16 = "\xFF\xFE";
  for (const char16_t unit : automation::FromUtf8(text)) {
    // Low byte first, to match the mark: é is 0x00E9 and becomes E9 00, and '<' becomes 3C 00. The
    // string therefore holds many zero bytes and must be handled by its length.
    utf16 += static_cast<char>(unit & 0xFF);
    utf16 += static_cast<char>(unit >> 8);
  }
  const fs::path file = folder_.Path() / "utf16.xml";
  qntest::WriteFile(file, utf16);
  ExpectTheSameInPieces(file);
}

}  // namespace
