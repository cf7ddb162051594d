// The text of an element tree, for comparing what a writer built.
#pragma once

#include <string>

#include "xml/document.h"

namespace qntest {

// Attaches `element` as the root of `doc` and returns the document's text without any
// declaration.
inline std::string ElementText(xml::Document& doc, xml::Element element) {
  doc.AppendChild(element);
  std::string text = doc.SaveToString();
  if (text.rfind("<?xml", 0) == 0) text.erase(0, text.find("?>") + 2);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  return text;
}

}  // namespace qntest
