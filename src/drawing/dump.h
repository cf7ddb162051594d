// A canonical text of a whole drawing, for comparing drawings with diff.
#pragma once

#include <string>

#include "../automation/dispatch.h"

namespace drawing {

// One line per object in tree order, indented by depth: the interface name, then every member
// that reads without arguments, in type-information order, as Name=value. Numbers have 15
// significant digits, texts are quoted, colors show their text, references the referenced
// object's class and name. Objects that members hold (collections, the print settings) follow
// as "Member: " lines, items of Count/Item containers as "[i] " lines, and an insert's
// attribute values end its line. Works through late binding and type information alone, so it
// reads any automation drawing of this shape. UTF-8.
std::string DumpDrawing(automation::IDispatch* drawing);

}  // namespace drawing
