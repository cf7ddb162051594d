// A floor plan made through late binding, as any automation client of the drawing component
// makes one: layers with colours and line types, walls as polylines, a block "Door" (a leaf and
// its swing arc, with an attribute definition for the door's number) inserted with values, room
// texts, a hatched floor, a dimension and a layout with a viewport. The plan is saved with
// qnXML, loaded into a fresh drawing, compared with the original by their dumps and drawn as a
// PNG by `qnxml render`.
//
// Usage: plan DIR [QNXML]   (QNXML: the qnxml command; default: the one it was built for, or
//                           qnxml on the PATH)
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include <qnxml/automation/call.h>
#include <qnxml/automation/conversions.h>
#include <qnxml/automation/error.h>
#include <qnxml/automation/message_box.h>
#include <qnxml/automation/safearray.h>
#include <qnxml/automation/server.h>
#include <qnxml/automation/unicode.h>
#include <qnxml/drawing/drawing.h>
#include <qnxml/qnxml.h>

#ifndef QNXML_COMMAND
#define QNXML_COMMAND "qnxml"
#endif

extern char** environ;

namespace {

using automation::Variant;

// The kinds this plan makes, by their CreateInstance codes (docs/object-model.md).
constexpr std::int32_t kPolyline = 2;
constexpr std::int32_t kLine = 3;
constexpr std::int32_t kArc = 4;
constexpr std::int32_t kText = 6;
constexpr std::int32_t kAttributeDefinition = 7;
constexpr std::int32_t kDimension = 11;
constexpr std::int32_t kHatch = 15;
constexpr std::int32_t kViewport = 16;
constexpr std::int32_t kInsert = 17;

// Late binding in the plan's own words: every value and object travels in a Variant.
Variant Get(const Variant& object, std::u16string_view member) {
  return automation::GetProperty(automation::ObjectOf(object), member);
}
void Put(const Variant& object, std::u16string_view member, Variant value) {
  automation::PutProperty(automation::ObjectOf(object), member, std::move(value));
}
void PutReference(const Variant& object, std::u16string_view member, Variant value) {
  automation::PutPropertyRef(automation::ObjectOf(object), member, std::move(value));
}
Variant Call(const Variant& object, std::u16string_view method,
             std::initializer_list<Variant> arguments) {
  return automation::CallMethod(automation::ObjectOf(object), method, arguments);
}
Variant Point(double x, double y) {
  return automation::MakeVariantDoubleList({x, y, 0});
}
// x, y of each vertex in turn; z is 0.
Variant Vertices(std::initializer_list<double> xy) {
  std::vector<double> xyz;
  for (auto it = xy.begin(); it != xy.end(); it += 2) {
    xyz.insert(xyz.end(), {it[0], it[1], 0});
  }
  return automation::MakeVariantDoubleList(xyz);
}

class Plan {
 public:
  explicit Plan(automation::IDispatch* drawing)
      : drawing_(Variant::Object(drawing)), document_(Get(drawing_, u"ActiveDocument")) {}

  void Build() {
    AddLayers();
    AddWalls();
    AddDoorBlock();
    AddDoors();
    AddFloorHatch();
    AddRoomTexts();
    AddDimension();
    AddSheet();
  }

 private:
  // A new entity of that kind on a layer; it belongs nowhere until AddItem.
  Variant Make(std::int32_t kind, const std::u16string& layer) {
    const Variant entity = automation::CallMethod(automation::ObjectOf(drawing_), u"CreateInstance",
                                                  {Variant::Long(kind)});
    Put(entity, u"LayerName", Variant::String(layer));
    return entity;
  }
  void AddToModel(const Variant& entity) {
    Call(Get(document_, u"entities"), u"AddItem", {entity});
  }

  // A layer's Color is a colour object of its own: its StringValue takes the colour.
  void AddLayer(const std::u16string& name, const std::u16string& color,
                const std::u16string& linetype, std::int32_t line_weight) {
    const Variant layer = Call(Get(document_, u"Layers"), u"Add", {Variant::String(name)});
    Put(Get(layer, u"Color"), u"StringValue", Variant::String(color));
    Put(layer, u"Linetype", Variant::String(linetype));
    Put(layer, u"LineWeight", Variant::Long(line_weight));
  }

  void AddLayers() {
    AddLayer(u"Walls", u"7", u"Continuous", 50);
    AddLayer(u"Doors", u"0,128,255", u"Continuous", 25);
    AddLayer(u"Rooms", u"3", u"Continuous", 18);
    AddLayer(u"Floor", u"9", u"Continuous", 13);
    AddLayer(u"Dimensions", u"1", u"Dashed", 18);
  }

  void AddWall(Variant vertices, bool closed) {
    const Variant wall = Make(kPolyline, u"Walls");
    Put(wall, u"vertexlist", std::move(vertices));
    Put(wall, u"Closed", Variant::Boolean(closed));
    Put(wall, u"ConstantWidth", Variant::Double(20));
    AddToModel(wall);
  }

  // 12 m by 8 m in centimetres; an inner wall with a doorway between the rooms.
  void AddWalls() {
    AddWall(Vertices({0, 0, 1200, 0, 1200, 800, 0, 800}), true);
    AddWall(Vertices({700, 0, 700, 350}), false);
    AddWall(Vertices({700, 450, 700, 800}), false);
  }

  // The door's leaf and its swing, with the door's number as an attribute definition. The
  // definition must be in the block before an insert takes the block.
  void AddDoorBlock() {
    const Variant door =
        Call(Get(document_, u"Blocks"), u"Add", {Variant::String(u"Door"), Point(0, 0)});
    Put(door, u"Description", Variant::String(u"A door of 90 cm, hinged at the origin"));
    const Variant leaf = Make(kLine, u"0");
    Put(leaf, u"StartPoint", Point(0, 0));
    Put(leaf, u"EndPoint", Point(0, 90));
    const Variant swing = Make(kArc, u"0");
    Put(swing, u"Center", Point(0, 0));
    Put(swing, u"Radius", Variant::Double(90));
    Put(swing, u"StartAngle", Variant::Double(0));
    Put(swing, u"EndAngle", Variant::Double(90));
    const Variant number = Make(kAttributeDefinition, u"0");
    Put(number, u"Tag", Variant::String(u"NUMBER"));
    Put(number, u"Prompt", Variant::String(u"Door number"));
    Put(number, u"TextString", Variant::String(u"D?"));
    Put(number, u"InsertionPoint", Point(10, 10));
    Put(number, u"Height", Variant::Double(12));
    for (const Variant& entity : {leaf, swing, number})
      Call(door, u"AddItem", {entity});
  }

  void AddDoor(double x, double y, double rotation, const std::u16string& number) {
    const Variant door = Make(kInsert, u"Doors");
    const Variant block = Call(Get(document_, u"Blocks"), u"FindName", {Variant::String(u"Door")});
    PutReference(door, u"Block", block);
    Put(door, u"InsertionPoint", Point(x, y));
    Put(door, u"Rotation", Variant::Double(rotation));
    Call(door, u"SetAttribValue", {Variant::String(u"NUMBER"), Variant::String(number)});
    AddToModel(door);
  }

  void AddDoors() {
    AddDoor(300, 0, 0, u"D1");
    AddDoor(700, 360, 0, u"D2");
    AddDoor(1200, 200, 90, u"D3");
  }

  void AddRoomText(double x, double y, const std::u16string& name) {
    const Variant text = Make(kText, u"Rooms");
    Put(text, u"InsertionPoint", Point(x, y));
    Put(text, u"TextString", Variant::String(name));
    Put(text, u"Height", Variant::Double(30));
    AddToModel(text);
  }

  void AddRoomTexts() {
    AddRoomText(250, 400, u"Living room");
    AddRoomText(850, 600, u"Kitchen");
    AddRoomText(850, 200, u"Bedroom");
  }

  // The kitchen's tiles: the room's outline, with the island cut out of it.
  void AddFloorHatch() {
    const Variant floor = Make(kHatch, u"Floor");
    Put(floor, u"PatternName", Variant::String(u"ANSI37"));
    Put(floor, u"PatternScale", Variant::Double(10));
    Call(floor, u"addpolypath",
         {Variant::Long(0), Vertices({710, 410, 1190, 410, 1190, 790, 710, 790})});
    Call(floor, u"addpolypath",
         {Variant::Long(1), Vertices({900, 520, 1050, 520, 1050, 600, 900, 600})});
    AddToModel(floor);
  }

  void AddDimension() {
    const Variant width = Make(kDimension, u"Dimensions");
    Put(width, u"DefPoint1", Point(0, 0));
    Put(width, u"DefPoint2", Point(1200, 0));
    Put(width, u"TextPosition", Point(600, -60));
    AddToModel(width);
  }

  // An A3 sheet that shows the whole plan through one viewport.
  void AddSheet() {
    const Variant sheet = Call(Get(document_, u"LayOuts"), u"Add", {Variant::String(u"A3 plan")});
    Put(sheet, u"PaperWidth", Variant::Double(420));
    Put(sheet, u"PaperHeight", Variant::Double(297));
    const Variant view = Make(kViewport, u"0");
    Put(view, u"Center", Point(210, 148.5));
    Put(view, u"Width", Variant::Double(400));
    Put(view, u"Height", Variant::Double(277));
    Put(view, u"ViewCenter", Point(600, 400));
    Put(view, u"ViewHeight", Variant::Double(900));
    Call(Get(sheet, u"entities"), u"AddItem", {view});
  }

  Variant drawing_;
  Variant document_;
};

// SaveXML raises what went wrong; LoadXML shows it in its message box and returns its number.
void Save(automation::IDispatch* xml, automation::IDispatch* drawing, const std::string& file) {
  automation::CallMethod(xml, u"SaveXML",
                         {Variant::Object(drawing), Variant::String(automation::FromUtf8(file))});
}
std::int32_t Load(automation::IDispatch* xml, automation::IDispatch* drawing,
                  const std::string& file) {
  const Variant result = automation::CallMethod(
      xml, u"LoadXML", {Variant::Object(drawing), Variant::String(automation::FromUtf8(file))});
  return automation::LongFromVariant(result);
}

// `qnxml render FILE -o PICTURE`; its exit status.
int Render(const std::string& qnxml, const std::string& file, const std::string& picture) {
  std::vector<std::string> words = {qnxml, "render", file, "-o", picture, "--width", "1000"};
  std::vector<char*> argv;
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool IsPng(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  char signature[8] = {};
  in.read(signature, sizeof signature);
  return in && std::string(signature, 8) == "\x89PNG\r\n\x1a\n";
}

int Run(const std::string& folder, const std::string& qnxml) {
  // A message box of a failed load would go to standard error; this host prints it its way.
  automation::SetMessageBoxHandler([](std::u16string_view title, std::u16string_view text) {
    std::fprintf(stderr, "plan: %s says: %s\n", automation::ToUtf8(title).c_str(),
                 automation::ToUtf8(text).c_str());
  });
  automation::ServerLoader loader;
  const automation::ComPtr<automation::IDispatch> xml =
      loader.CreateObjectFromLibrary(QNXML_SERVER_LIBRARY, qnxml::CLSID_qnXML);

  const std::string file = folder + "/plan.xml";
  const automation::ComPtr<automation::IDispatch> original = drawing::CreateDrawing();
  Plan(original.Get()).Build();
  Save(xml.Get(), original.Get(), file);
  std::printf("saved %s\n", file.c_str());

  const automation::ComPtr<automation::IDispatch> loaded = drawing::CreateDrawing();
  const std::int32_t result = Load(xml.Get(), loaded.Get(), file);
  std::printf("loaded into a fresh drawing: result %d\n", result);
  if (result != 0) return 1;
  const bool same = drawing::DumpDrawing(original.Get()) == drawing::DumpDrawing(loaded.Get());
  std::printf("the loaded plan %s the saved one\n", same ? "equals" : "DIFFERS FROM");
  if (!same) return 1;

  const std::string picture = folder + "/plan.png";
  const int rendered = Render(qnxml, file, picture);
  if (rendered != 0 || !IsPng(picture)) {
    std::fprintf(stderr, "plan: %s render failed (status %d)\n", qnxml.c_str(), rendered);
    return 1;
  }
  std::printf("drew %s\n", picture.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: plan DIR [QNXML]\n");
    return 2;
  }
  try {
    return Run(argv[1], argc == 3 ? argv[2] : QNXML_COMMAND);
  } catch (const automation::Error& error) {
    std::fprintf(stderr, "plan: error %s (source %s)\n", error.what(),
                 automation::ToUtf8(error.Source()).c_str());
    return 1;
  }
}
