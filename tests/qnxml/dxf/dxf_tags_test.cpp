// Group code / value pairs: what the writer writes reads back the same, in ASCII and binary,
// and a malformed file stops the reader with the place of the fault.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "qnxml/dxf/dxf_tags.h"
#include "qnxml/dxf/text_codec.h"

namespace {

using qnxml::dxf::Tag;
using qnxml::dxf::TagReader;
using qnxml::dxf::TagWriter;

// Handle writes only the digits the number needs, while ReserveHandle writes sixteen zeros, the
// width HandleField gives to any number. A handle that is known only later therefore fits the
// reserved place without moving the bytes after it.
TEST(DxfTags, HandlesAreUpperCaseHexadecimalAndAReservedOneHasAFixedWidth) {
  struct Case {
    std::uint64_t handle;
    const char* text;
  } cases[] = {
      {0, "0"}, {0xF, "F"}, {0x10, "10"}, {0xABCDEF, "ABCDEF"}, {UINT64_MAX, "FFFFFFFFFFFFFFFF"}};
  xml::StringSink sink;
  TagWriter writer(sink);
  for (const Case& c : cases)
    writer.Handle(5, c.handle);
  const std::uint64_t reserved = writer.ReserveHandle(5);
  writer.Finish();
  std::string expected;
  for (const Case& c : cases)
    expected += std::string("  5\n") + c.text + "\n";
  EXPECT_EQ(sink.Text(), expected + "  5\n0000000000000000\n");
  // The offset is that of the first reserved digit, past the four bytes of the code line "  5\n".
  EXPECT_EQ(reserved, expected.size() + 4);
  EXPECT_EQ(TagWriter::HandleField(0x1A2B), "0000000000001A2B");
  EXPECT_EQ(TagWriter::HandleField(UINT64_MAX), "FFFFFFFFFFFFFFFF");
}

// Fifteen significant digits do not hold each double exactly: 1.0 / 3 is written as
// 0.333333333333333 and reads back as that shorter number, so the cases keep the value read apart
// from the value written.
TEST(DxfTags, NumbersAreWrittenWithFifteenDigitsAndReadBack) {
  struct Case {
    double value;
    const char* text;  // as the drawing XML file writes it, a whole number with ".0"
    double read;
  } cases[] = {
      {0.1, "0.1", 0.1},
      {-0.0, "0.0", 0},
      {1.0, "1.0", 1},
      {1e20, "1E+20", 1e20},
      {-1e-300, "-1E-300", -1e-300},
      {1.0 / 3, "0.333333333333333", 0.333333333333333},
      {123456789.123456789, "123456789.123457", 123456789.123457},
      {std::numeric_limits<double>::max(), "1.79769313486232E+308",
       std::numeric_limits<double>::max()},
      {-std::numeric_limits<double>::max(), "-1.79769313486232E+308",
       -std::numeric_limits<double>::max()},
  };
  xml::StringSink sink;
  TagWriter writer(sink);
  for (const Case& c : cases)
    writer.Double(10, c.value);
  writer.Integer(90, -2147483648LL);
  writer.Handle(5, 0x1A2B);
  writer.Finish();

  // Tags come back in the order written: one per case, then the integer, then the handle.
  TagReader reader(sink.Text());
  Tag tag;
  for (const Case& c : cases) {
    ASSERT_TRUE(reader.Next(tag));
    EXPECT_EQ(tag.value, c.text);
    double read = 0;
    ASSERT_TRUE(TagReader::ToDouble(tag, read)) << tag.value;
    EXPECT_EQ(read, c.read) << c.text;
  }
  ASSERT_TRUE(reader.Next(tag));
  std::int64_t integer = 0;
  EXPECT_TRUE(TagReader::ToInteger(tag, integer));
  EXPECT_EQ(integer, -2147483648LL);
  ASSERT_TRUE(reader.Next(tag));
  EXPECT_EQ(tag.value, "1A2B");
  EXPECT_EQ(sink.Text().substr(0, 12), " 10\n0.1\n 10\n") << "code right-aligned in 3 columns";
  Tag tiny;
  tiny.value = "1E-400";
  double read = 1;
  EXPECT_TRUE(TagReader::ToDouble(tiny, read));
  EXPECT_EQ(read, 0);
}

// A binary file of two tags: "0 SECTION" and "10 2.5" with two-byte codes.
std::string BinaryFile(bool truncated) {
  // The lengths are given because the literals hold zero bytes, at which a plain C string would
  // end: 18 letters and spaces, CR, LF, 0x1A and 0 make 22.
  std::string bytes("AutoCAD Binary DXF\r\n\x1a\0", 22);
  bytes += std::string("\0\0SECTION\0", 10);
  // A code has its low byte first, so 0x0A 0x00 is 10. The eight bytes of the double follow with
  // nothing to end them, and five of them make a value cut short.
  bytes += std::string("\x0a\0", 2);
  double value = 2.5;
  char raw[8];
  std::memcpy(raw, &value, 8);
  bytes.append(raw, truncated ? 5 : 8);
  return bytes;
}

TEST(DxfTags, BinaryValuesArriveConverted) {
  const std::string file = BinaryFile(false);
  TagReader reader(file);
  EXPECT_TRUE(reader.IsBinary());
  Tag tag;
  ASSERT_TRUE(reader.Next(tag));
  EXPECT_EQ(tag.code, 0);
  EXPECT_EQ(tag.value, "SECTION");
  ASSERT_TRUE(reader.Next(tag));
  double value = 0;
  ASSERT_TRUE(TagReader::ToDouble(tag, value));
  EXPECT_EQ(value, 2.5);
  EXPECT_FALSE(reader.Next(tag));
  // Next returns false at a proper end as well as at a fault; only an empty Error tells them
  // apart.
  EXPECT_EQ(reader.Error(), "");
}

TEST(DxfTags, MalformedInputStopsWithWhereAndWhat) {
  struct Case {
    std::string input;
    const char* error;
  } cases[] = {
      {"  0\nSECTION\nabc\nx\n", "line 3: a group code is expected"},
      {"  0\nSECTION\n -5\nx\n", "line 3: a group code is expected"},
      {"  0\r\nSECTION\r\n 10\r\n", "line 3: the file ends after a group code"},
      {BinaryFile(true), "tag 2: the file ends in a value"},
  };
  for (const Case& c : cases) {
    TagReader reader(c.input);
    Tag tag;
    int read = 0;
    while (reader.Next(tag))
      ++read;
    EXPECT_EQ(read, 1) << c.error;
    EXPECT_EQ(reader.Error(), c.error);
  }
}

// An escape holds one UTF-16 unit, so U+1F600 takes two in ANSI. A line break is escaped in both
// encodings because it would end the value's line, and so is a lone surrogate, which UTF-8 cannot
// hold. A backslash is escaped only where "U+" and hex digits follow.
TEST(DxfText, EncodesForTheVersionAndDecodesBack) {
  using qnxml::dxf::TextEncoding;
  struct Case {
    std::u16string text;
    std::string utf8;
    std::string ansi;
  } cases[] = {
      {u"plain", "plain", "plain"},
      {u"caf\u00e9 \u20ac", "caf\xc3\xa9 \xe2\x82\xac", "caf\xe9 \x80"},
      {u"\u4e2d\u6587", "\xe4\xb8\xad\xe6\x96\x87", "\\U+4E2D\\U+6587"},
      {u"line\nbreak", "line\\U+000Abreak", "line\\U+000Abreak"},
      {u"\\U+0041 kept", "\\U+005CU+0041 kept", "\\U+005CU+0041 kept"},
      {u"back\\slash", "back\\slash", "back\\slash"},
      {u"\U0001F600", "\xf0\x9f\x98\x80", "\\U+D83D\\U+DE00"},
      {std::u16string(1, u'\xD800'), "\\U+D800", "\\U+D800"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qnxml::dxf::DxfText(c.text, TextEncoding::kUtf8), c.utf8);
    EXPECT_EQ(qnxml::dxf::DxfText(c.text, TextEncoding::kAnsi1252), c.ansi);
    EXPECT_EQ(qnxml::dxf::DecodeDxfText(c.utf8, TextEncoding::kUtf8), c.text);
    EXPECT_EQ(qnxml::dxf::DecodeDxfText(c.ansi, TextEncoding::kAnsi1252), c.text);
  }
  // Bytes that stand for no character become U+FFFD, and the text around them is kept.
  EXPECT_EQ(qnxml::dxf::DecodeDxfText("bad \xff", TextEncoding::kUtf8), u"bad \uFFFD");
  EXPECT_EQ(qnxml::dxf::DecodeDxfText("\x81", TextEncoding::kAnsi1252), u"\uFFFD");
}

}  // namespace
