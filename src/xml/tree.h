// Walks over a pugixml tree, for the layer's sources that hold one.
#pragma once

#include <pugixml.hpp>

namespace xml {

// Document order within the subtree of `scope`, without recursion: the node after `node`.
inline pugi::xml_node NextInDocumentOrder(pugi::xml_node node, pugi::xml_node scope) {
  if (pugi::xml_node child = node.first_child()) return child;
  while (node != scope) {
    if (pugi::xml_node sibling = node.next_sibling()) return sibling;
    node = node.parent();
  }
  return {};
}

}  // namespace xml
