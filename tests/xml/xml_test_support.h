// What the XML layer's tests share: capturing errors, the shape of a tree, files in a
// temporary folder and a small drawing.
#pragma once

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "automation/error.h"
#include "automation/unicode.h"
#include "xml/document.h"

namespace xml::testing_support {

namespace fs = std::filesystem;
using automation::Error;
using automation::FromUtf8;
using automation::ToUtf8;

// Runs f and returns the automation::Error it raises, so a test can check number and description
// afterwards. When nothing is raised the test is marked as failed without being stopped, and the
// caller gets Error(0) to go on with. Exceptions of other types pass through.
template <class F>
inline Error CaptureError(F&& f) {
  try {
    f();
  } catch (const Error& error) {
    return error;
  }
  ADD_FAILURE() << "no automation::Error was raised";
  return Error(0);
}

inline std::string DescriptionOf(const Error& error) {
  return ToUtf8(error.Description());
}

inline std::string ReasonOf(const Document& doc) {
  return ToUtf8(doc.GetParseError().reason);
}

inline bool Contains(std::string_view text, std::string_view fragment) {
  return text.find(fragment) != std::string_view::npos;
}

// The shape of a subtree: "r(a(),#text,#comment,?target,#cdata-section)".
inline std::string Shape(Element element) {
  std::string shape(element.NodeNameUtf8());
  shape += '(';
  const NodeList children = element.ChildNodes();
  for (Node node = children.First(); !node.IsNull(); node = NodeList::Next(node)) {
    // A comma is due unless the last character is the opening bracket, which means no child has
    // been written yet. For r holding an empty a and a text, the string grows from "r(" to "r(a()"
    // to "r(a(),#text)".
    if (shape.back() != '(') shape += ',';
    switch (node.Type()) {
      case NodeType::kElement:
        // The recursion writes the child's own brackets, so an element without children still
        // shows as "a()".
        shape += Shape(node.AsElement());
        break;
      case NodeType::kProcessingInstruction:
        // The question mark tells a target from an element of the same name.
        shape += "?" + ToUtf8(node.NodeName());
        break;
      default:
        // Text, comments and CDATA sections show by node name alone; their content and the
        // attributes of elements are no part of the shape.
        shape += ToUtf8(node.NodeName());
        break;
    }
  }
  return shape + ')';
}

// Binary mode keeps line ends and other bytes as they are on disk. A file that cannot be opened
// reads as an empty string.
inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteFile(const fs::path& path, std::string_view text) {
  // The stream is a temporary that closes at the end of this statement, so the text is written out
  // before the function returns and may be read at once. An existing file is replaced.
  std::ofstream(path, std::ios::binary) << text;
}

inline std::vector<std::string> FolderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives no fixed order, so the names are sorted to compare with a plain list.
  std::sort(names.begin(), names.end());
  return names;
}

inline std::u16string U16(const fs::path& path) {
  return FromUtf8(path.string());
}

class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "xml_test-XXXXXX").string();
    // mkdtemp makes the folder and writes its real name over the X's in pattern, which is why
    // folder_ is set from pattern only afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    // A test may have taken permissions from the folder; without the owner's write permission its
    // entries could not be removed.
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(folder_);
  }
  fs::path folder_;
};

// A small document: <drawing version="2"><member name="a" value="1"/><member name="b"/></drawing>
inline void BuildSmallDrawing(Document& doc) {
  Element root = doc.CreateElement(std::string_view("drawing"));
  root.SetAttribute("version", u"2");
  Element first = doc.CreateElement(std::string_view("member"));
  first.SetAttribute("name", u"a");
  first.SetAttribute("value", u"1");
  Element second = doc.CreateElement(std::string_view("member"));
  second.SetAttribute("name", u"b");
  root.AppendChild(first);
  root.AppendChild(second);
  doc.AppendChild(root);
}

// The text form of the tree BuildSmallDrawing makes; a change to one needs the same change in the
// other.
constexpr char kSmallDrawing[] =
    R"(<drawing version="2"><member name="a" value="1"/><member name="b"/></drawing>)";

}  // namespace xml::testing_support
