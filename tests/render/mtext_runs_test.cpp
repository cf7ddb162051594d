#include "render/mtext_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <span>
#include <sstream>

#include "automation/unicode.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace {

using render::MTextParagraphs;
using render::Paragraph;
using render::PlainMText;
using render::Run;
using render::RunStyle;
using render::StackKind;

std::string Utf8(std::u16string_view text) {
  return automation::ToUtf8(std::u16string(text));
}

// Where a case agrees with ezdxf's plain_mtext, the expectation is its result (no-break spaces
// aside, which it turns into blanks).
TEST(PlainMText, DropsCodesAndResolvesEscapes) {
  struct Case {
    const char16_t* codes;
    const char16_t* plain;
  };
  const Case cases[] = {
      {u"plain", u"plain"},
      {u"one\\Ptwo", u"one\ntwo"},
      {u"a\\P\\Pb", u"a\n\nb"},
      {u"a\\Nb", u"a\nb"},
      {u"LF\nbreak\r\n", u"LF\nbreak\n"},
      {u"\\A1;centre", u"centre"},
      {u"{\\H2.5;big} small", u"big small"},
      {u"{\\H2x;\\C3;nested {\\Lu\\l}}", u"nested u"},
      {u"\\fArial|b1|i0;font \\F romans.shx;too", u"font too"},
      {u"\\W0.8;\\T1.1;\\Q15;\\c16711680;\\pxqc;wide", u"wide"},
      {u"\\H;empty", u"empty"},
      {u"\\Lunder\\l \\Oover\\o \\Kstrike\\k\\X", u"under over strike"},
      {u"a\\\\b\\{c\\}", u"a\\b{c}"},
      {u"{unclosed", u"unclosed"},
      {u"}extra{", u"extra"},
      {u"\\S1/2; \\S3#4; \\S+0.1^-0.2;", u"1/2 3#4 +0.1 -0.2"},
      {u"x\\~y", u"x\u00A0y"},
      {u"x^Iy\ty", u"x    y    y"},
      {u"^J^M", u"\n "},
      {u"%%c20 %%d %%p %%%", u"\u00D820 \u00B0 \u00B1 %"},
      {u"50% %%x", u"50% %%x"},
      {u"\\U+00B0C \\U+00e9t\\U+00E9", u"\u00B0C \u00E9t\u00E9"},
      {u"\\U+12 \\U+ZZZZ", u"\\U+12 \\U+ZZZZ"},
      {u"line\\nnot", u"line\\nnot"},
      {u"trail\\", u"trail"},
      {u"\\Sno end", u"no end"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8(PlainMText(c.codes)), Utf8(c.plain)) << Utf8(c.codes);
  }
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string ColorText(const drawing::ColorValue& color) {
  using Kind = drawing::ColorValue::Kind;
  switch (color.kind) {
    case Kind::kByLayer:
      return "ByLayer";
    case Kind::kByBlock:
      return "ByBlock";
    case Kind::kIndex:
      return std::to_string(color.index);
    case Kind::kRgb:
      break;
  }
  return std::to_string(color.red) + "," + std::to_string(color.green) + "," +
         std::to_string(color.blue);
}

// What a run's style changes from the default one, as "[H2.5 C1 L]".
std::string StyleText(const RunStyle& style) {
  const RunStyle plain;
  std::string text;
  const auto add = [&](const std::string& part) { text += (text.empty() ? "" : " ") + part; };
  if (style.height != plain.height) add("H" + Number(style.height));
  if (style.color) add("C" + ColorText(*style.color));
  if (!style.font.empty()) add((style.font_is_file ? "F" : "f") + Utf8(style.font));
  if (style.bold) add("b");
  if (style.italic) add("i");
  if (style.underline) add("L");
  if (style.overline) add("O");
  if (style.strike) add("K");
  if (style.width_factor != 1) add("W" + Number(style.width_factor));
  if (style.oblique != 0) add("Q" + Number(style.oblique));
  if (style.tracking != 1) add("T" + Number(style.tracking));
  if (style.align != render::LineAlignment::kBottom)
    add("A" + std::to_string(static_cast<int>(style.align)));
  return text.empty() ? "" : "[" + text + "]";
}

// Paragraphs apart by " | ", each with its alignment ("<c>"), tab stops ("<t2,4>"), indents
// ("<i-1 l2 r0>") and its starting height ("(h2)")
// where they are not the default, then its runs: `"text"[style]`, a stack as `"1"/"2"`.
std::string Describe(const std::vector<Paragraph>& paragraphs) {
  std::string text;
  for (const Paragraph& paragraph : paragraphs) {
    if (!text.empty()) text += " | ";
    const render::ParagraphStyle& style = paragraph.style;
    if (style.alignment != render::ParagraphAlignment::kDefault)
      text += "<" + std::string(1, "-lcr"[static_cast<int>(style.alignment)]) + ">";
    if (!style.tabs.empty()) {
      text += "<t";
      for (std::size_t i = 0; i < style.tabs.size(); ++i)
        text += (i ? "," : "") + Number(style.tabs[i]);
      text += ">";
    }
    if (style.first != 0 || style.left != 0 || style.right != 0)
      text +=
          "<i" + Number(style.first) + " l" + Number(style.left) + " r" + Number(style.right) + ">";
    if (paragraph.height != 1) text += "(h" + Number(paragraph.height) + ")";
    for (std::size_t i = 0; i < paragraph.runs.size(); ++i) {
      const Run& run = paragraph.runs[i];
      if (i > 0) text += ' ';
      text += '"' + Utf8(run.text) + '"';
      if (run.stack != StackKind::kNone) {
        text += std::string(1, "-/^#"[static_cast<int>(run.stack)]) + '"' + Utf8(run.lower) + '"';
      }
      text += StyleText(run.style);
    }
  }
  return text;
}

// A run's properties take effect where its code stands and last to the end of its group; codes
// that cannot be read change nothing and show what follows them.
TEST(MTextParagraphs, CodesSetEachRunsPropertiesWithinTheirGroup) {
  struct Case {
    const char16_t* codes;
    const char* runs;
  };
  const Case cases[] = {
      {u"{\\H2.5;big} small", R"("big"[H2.5] " small")"},
      {u"\\H0.5x;a\\H3x;b\\H2;c", R"("a"[H0.5] "b"[H1.5] "c"[H2])"},
      {u"{\\C1;red{\\C2;yellow}back}out", R"("red"[C1] "yellow"[C2] "back"[C1] "out")"},
      {u"\\C256;l\\C0;b\\C257;same", R"("l"[CByLayer] "bsame"[CByBlock])"},
      {u"\\c255;r\\c65280;g\\c16711680;b", R"("r"[C255,0,0] "g"[C0,255,0] "b"[C0,0,255])"},
      {u"\\fArial|b1|i1;x\\fTimes|b0;y\\Fromans.shx;z\\f|b1;w",
       R"("x"[fArial b i] "y"[fTimes] "zw"[Fromans.shx])"},
      {u"\\Lu\\l \\Oo\\o \\Kk\\k", R"("u"[L] " " "o"[O] " " "k"[K])"},
      {u"\\W0.8;\\T1.5;\\Q15;\\A1;s\\A2t", R"("s"[W0.8 Q15 T1.5 A1] "t"[W0.8 Q15 T1.5 A2])"},
      {u"\\W2x\\W2x;wide", R"("wide"[W4])"},
      {u"\\Hfoo;bar \\H-2;abs \\H2xtext \\Q90;\\H0;same",
       R"("foo;bar " "abs "[H2] "text same"[H4])"},
      {u"{\\H3;\\S1/2;}\\S+0.1^-0.2;\\S3#4;\\S1\\/2;\\S1\\;2/3;",
       R"("1"/"2"[H3] "+0.1"^"-0.2" "3"#"4" "1/2" "1;2"/"3")"},
      {u"one\\Ptwo\\Nthree\nfour^Jfive", R"("one" | "two" | "three" | "four" | "five")"},
      {u"\\H2;a\\P\\P{\\H3;b}", R"~("a"[H2] | (h2) | (h2)"b"[H3])~"},
      {u"\\pxqc;centred\\Pstill{\\pqr;right}\\Pstays",
       R"(<c>"centred" | <r>"stillright" | <c>"stays")"},
      {u"}a{\\C1;b", R"("a" "b"[C1])"},
      {u"\\pxt6,c2,r4;a^Ib\tc\\pxt1;", "<t1>\"a\tb\tc\""},
      {u"\\pxt6,c2,r4;a", "<t2,4,6>\"a\""},
      // Indents in the base height, 1 here; what a later "\p" leaves out stays.
      {u"\\pxi-1,l2.5,qr,t3;a\\P{\\pxr1;b}\\Pc\\pi;d",
       R"~(<r><t3><i-1 l2.5 r0>"a" | <r><t3><i-1 l2.5 r1>"b" | <r><t3><i0 l2.5 r0>"cd")~"},
      {u"", R"()"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Describe(MTextParagraphs(c.codes, {})), c.runs) << Utf8(c.codes);
  }
}

// However deep groups nest, each closing one brings back the style its opening found.
TEST(MTextParagraphs, DeeplyNestedGroupsRestoreEachStyleAsTheyClose) {
  const std::u16string deep =
      std::u16string(100000, u'{') + u"\\C1;" + std::u16string(100000, u'{') + u"{\\C2;a}b" +
      std::u16string(100000, u'}') + u"c" + std::u16string(100000, u'}') + u"d";
  EXPECT_EQ(Describe(MTextParagraphs(deep, {})), R"~("a"[C2] "bc"[C1] "d")~");
}

TEST(MTextParagraphs, RunsStartFromTheBaseStyle) {
  RunStyle base;
  base.height = 2.5;
  base.font = u"txt.shx";
  base.font_is_file = true;
  EXPECT_EQ(Describe(MTextParagraphs(u"a{\\H2x;\\fArial;b}c", base)),
            R"~((h2.5)"a"[H2.5 Ftxt.shx] "b"[H5 fArial] "c"[H2.5 Ftxt.shx])~");
  // Indents count in the text's own height, not in a run's.
  EXPECT_EQ(Describe(MTextParagraphs(u"\\H2x;\\pxl2;x", base)),
            R"~(<i0 l5 r0>(h2.5)"x"[H5 Ftxt.shx])~");
}

// The words of a text as ezdxf's MTextParser reads them, one a line: "W<TAB>word<TAB>style" (a
// word's pieces with one style joined), "S<TAB>upper<TAB>lower<TAB>kind<TAB>style", "N" a
// no-break space, "P" a new paragraph or column; blanks and tabs left out.
constexpr const char* kOracle = R"(
import json, sys
from ezdxf.tools.text import MTextParser, TokenType as T

def style(c):
    color = ",".join(map(str, c.rgb)) if c.rgb else str(c.aci)
    return "h=%g c=%s u%d o%d k%d f=%s b%d i%d w=%g q=%g t=%g a%d" % (
        c.cap_height, color, c.underline, c.overline, c.strike_through, c.font_face.family,
        c.font_face.weight == "bold", c.font_face.style == "italic", c.width_factor, c.oblique,
        c.char_tracking_factor, int(c.align))

for line in open(sys.argv[1], encoding="utf-8"):
    out, last = [], None
    for t in MTextParser(json.loads(line)):
        if t.type == T.WORD:
            key = style(t.ctx)
            if last == T.WORD and out[-1][2] == key:
                out[-1][1] += t.data
            else:
                out.append(["W", t.data, key])
        elif t.type == T.STACK:
            out.append(["S", t.data[0], t.data[1], t.data[2], style(t.ctx)])
        elif t.type == T.NBSP:
            out.append(["N"])
        elif t.type in (T.NEW_PARAGRAPH, T.NEW_COLUMN):
            out.append(["P"])
        last = t.type
    for item in out:
        print("\t".join(item))
    print("E")
)";

std::string OracleStyle(const RunStyle& style) {
  const std::string color = style.color ? ColorText(*style.color) : "7";
  char text[256];
  std::snprintf(
      text, sizeof text, "h=%g c=%s u%d o%d k%d f=%s b%d i%d w=%g q=%g t=%g a%d", style.height,
      color == "ByLayer"   ? "256"
      : color == "ByBlock" ? "0"
                           : color.c_str(),
      style.underline, style.overline, style.strike,
      style.font.empty() ? "sans-serif" : Utf8(style.font).c_str(), style.bold, style.italic,
      style.width_factor, style.oblique, style.tracking, static_cast<int>(style.align));
  return text;
}

// Our runs in the oracle's lines.
std::string OracleLines(const std::vector<Paragraph>& paragraphs) {
  std::vector<std::vector<std::string>> out;
  bool after_word = false;
  for (std::size_t p = 0; p < paragraphs.size(); ++p) {
    if (p > 0) out.push_back({"P"});
    after_word = false;
    for (const Run& run : paragraphs[p].runs) {
      const std::string key = OracleStyle(run.style);
      if (run.stack != StackKind::kNone) {
        out.push_back({"S", Utf8(run.text), Utf8(run.lower),
                       std::string(1, "-/^#"[static_cast<int>(run.stack)]), key});
        after_word = false;
        continue;
      }
      for (const char16_t c : run.text) {
        if (c == u' ' || c == u'\t') {
          after_word = false;
        } else if (c == u'\u00A0') {
          out.push_back({"N"});
          after_word = false;
        } else if (after_word && out.back()[2] == key) {
          out.back()[1] += Utf8(std::u16string(1, c));
        } else {
          out.push_back({"W", Utf8(std::u16string(1, c)), key});
          after_word = true;
        }
      }
    }
  }
  std::string text;
  for (const auto& item : out) {
    for (std::size_t i = 0; i < item.size(); ++i)
      text += (i ? "\t" : "") + item[i];
    text += '\n';
  }
  return text + "E\n";
}

std::string JsonString(const std::string& utf8) {
  std::string json = "\"";
  for (const char c : utf8) {
    if (c == '\n' || c == '\t') {
      json += c == '\n' ? "\\n" : "\\t";
      continue;
    }
    if (c == '"' || c == '\\') json += '\\';
    json += c;
  }
  return json + "\"";
}

bool HaveEzdxf() {
  return qntest::ShellOutput("/usr/bin/python3 -c 'import ezdxf' 2>/dev/null && echo yes") ==
         "yes\n";
}

// What an ezdxf script prints, given a file of the cases, one JSON text a line.
std::string EzdxfOutput(std::span<const char* const> cases, std::string_view script) {
  const qntest::TempFolder folder;
  const std::string file = (folder.Path() / "cases.txt").string();
  const std::string program = (folder.Path() / "oracle.py").string();
  {
    std::ofstream out(file, std::ios::binary);
    for (const char* codes : cases)
      out << JsonString(codes) << '\n';
  }
  std::ofstream(program, std::ios::binary) << script;
  return qntest::ShellOutput("/usr/bin/python3 '" + program + "' '" + file + "' 2>&1");
}

// The plain text of each case, as JSON, one a line.
constexpr const char* kPlainOracle = R"(
import json, sys
from ezdxf.tools.text import plain_mtext
for line in open(sys.argv[1], encoding="utf-8"):
    print(json.dumps(plain_mtext(json.loads(line), split=False), ensure_ascii=False))
)";

// The codes real drawings use most, read as the reference reader reads them. Left out: carets
// in stacks, which it decodes as control characters before it sees the stack, and the escapes
// it resolves while reading the file ("\U+").
TEST(MTextParagraphs, ReadsCodesAsEzdxfsParserDoes) {
  const char* const cases[] = {
      "plain words here",
      "{\\H2.5;big} small",
      "{\\H2x;\\C3;nested {\\Lu\\l}} after",
      "\\H0.5x;\\H3x;compound \\H2;absolute",
      "\\C1;red \\C256;layer \\C0;block \\c16711680;blue \\c255;red",
      "\\fArial|b1|i1;bold italic \\fTimes|b0;plain \\Fromans.shx;file",
      "\\Lunder\\l \\Oover\\o \\Kstrike\\k",
      "\\W0.8;\\T1.5;\\Q15;slanted",
      "\\A1;mid \\A2;top \\A0;bottom",
      "tab^Iand\ttab",
      "a{b}c{\\C2;d}e",
      "one\\Ptwo\\Nthree",
      "\\S1/2; \\S3#4;",
      "x\\~y",
      "a\\\\b\\{c\\}",
      "}extra{ unclosed",
      "\\H-2;abs \\Hfoo;bar",
      "%%c20 %%d %%p",
  };
  if (!HaveEzdxf()) GTEST_SKIP() << "python3-ezdxf is not installed (scripts/test installs it)";
  std::string expected;
  for (const char* codes : cases)
    expected += OracleLines(MTextParagraphs(automation::FromUtf8(codes), {}));
  EXPECT_EQ(EzdxfOutput(cases, kOracle), expected);
}

// The plain text, beside ezdxf's plain_mtext of the same codes, which shows a no-break space as
// a blank. Left out: a caret in a stack and a trailing backslash, which it reads otherwise.
TEST(PlainMText, IsEzdxfsPlainText) {
  const char* const cases[] = {
      "one\\Ptwo\\Nthree\\P\\Pfive",
      "{\\H2.5;big} small {\\H2x;\\C3;nested {\\Lu\\l}}",
      "\\fArial|b1|i0;font \\F romans.shx;too",
      "\\W0.8;\\T1.1;\\Q15;\\c16711680;\\pxqc;\\A1;wide",
      "\\Lunder\\l \\Oover\\o \\Kstrike\\k",
      "a\\\\b\\{c\\} x\\~y",
      "\\S1/2; \\S3#4; \\Sno end",
      "%%c20 %%d %%p",
      "{unclosed }extra{ \\H;empty line\\nnot",
  };
  if (!HaveEzdxf()) GTEST_SKIP() << "python3-ezdxf is not installed (scripts/test installs it)";
  std::string expected;
  for (const char* codes : cases) {
    std::u16string plain = PlainMText(automation::FromUtf8(codes));
    std::replace(plain.begin(), plain.end(), u'\u00A0', u' ');
    expected += JsonString(Utf8(plain)) + '\n';
  }
  EXPECT_EQ(EzdxfOutput(cases, kPlainOracle), expected);
}

}  // namespace
