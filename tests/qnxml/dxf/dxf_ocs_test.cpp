// Entities in a plane of their own come in where ezdxf places them in world coordinates: the
// plane's axes by the arbitrary axis algorithm; circles, arcs, bulged polylines, texts, inserts,
// tables, hatches, dimensions, solids and thicknesses of the plane seen from below exactly; a
// circle of a tilted plane as the ellipse it shows; other entities of a tilted plane projected
// and reported.
#include "qnxml/dxf/dxf_ocs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "automation/call.h"
#include "automation/conversions.h"
#include "automation/safearray.h"
#include "automation/unicode.h"
#include "drawing/drawing.h"
#include "qnxml/dxf/dxf_importer.h"
#include "support/child_process.h"
#include "support/message_boxes.h"
#include "support/temp_folder.h"

namespace {

using automation::Variant;
using nlohmann::json;
using qnxml::dxf::Point3;
using Kind = qnxml::LoadFinding::Kind;

// Named by its full path, so PATH has no say in which interpreter runs. The same one checks for
// ezdxf and runs the fixtures script.
constexpr const char* kPython = "/usr/bin/python3";
// An absolute tolerance, used for lengths and for angles in degrees alike. Radii and thicknesses
// are compared with EXPECT_EQ instead, so they must arrive without any rounding.
constexpr double kExact = 1e-9;
constexpr double kDegree = qnxml::dxf::kPi / 180;

// The arguments are pasted into a shell command as they are, so a caller puts quotes around a
// path. Standard error is folded into the output: a Python traceback then fails to parse as JSON,
// and the assertion after the parse prints it.
std::string Fixtures(const std::string& arguments) {
  return qntest::ShellOutput(std::string(kPython) + " '" + QNXML_EZDXF_FIXTURES + "' " + arguments +
                             " 2>&1");
}

// The output must be exactly the printed 1. A missing interpreter or module gives an error text
// instead, and the tests then skip rather than fail.
bool HasEzdxf() {
  return qntest::ShellOutput(std::string(kPython) + " -c 'import ezdxf; print(1)' 2>&1") == "1\n";
}

// The script must give three numbers for each point, z included: the indexes are not checked here,
// and a value that is no number makes get throw.
Point3 PointOfJson(const json& p) {
  return {p[0].get<double>(), p[1].get<double>(), p[2].get<double>()};
}

// With seen_from_above the z is not compared. The ellipse that stands for a tilted circle is flat
// at its center's height, while the points of the circle itself rise and fall with the plane.
void ExpectNear(const Point3& ours, const Point3& theirs, const std::string& what,
                bool seen_from_above = false) {
  EXPECT_NEAR(ours.x, theirs.x, kExact) << what;
  EXPECT_NEAR(ours.y, theirs.y, kExact) << what;
  if (!seen_from_above) {
    EXPECT_NEAR(ours.z, theirs.z, kExact) << what;
  }
}

TEST(ObjectCoordinates, AxesAreEzdxfsForEveryKindOfNormal) {
  if (!HasEzdxf()) GTEST_SKIP() << "python3-ezdxf is not installed (scripts/test installs it)";
  const std::string text = Fixtures("axes");
  // With exceptions off, text that is not JSON gives a discarded value, so the assertion can show
  // what the script said.
  const json cases = json::parse(text, nullptr, false);
  ASSERT_FALSE(cases.is_discarded()) << text;
  // An empty list would let the loop below pass without checking a single normal.
  ASSERT_FALSE(cases.empty());
  for (const json& item : cases) {
    const qnxml::dxf::ObjectCoordinates plane(PointOfJson(item["normal"]));
    ExpectNear(plane.ToWorld(PointOfJson(item["point"])), PointOfJson(item["world"]), item.dump());
  }
}

TEST(ObjectCoordinates, TellsTheWorldItsMirrorAndTiltedPlanesApart) {
  // Each row sets exactly one of world, mirror and tilted. The angle of a tilted row is not read,
  // since its check below is written out separately.
  struct Case {
    Point3 normal;
    bool world, mirror, tilted, mirrored;
    double angle_of_30;  // where the plane's direction at 30 degrees points, seen from above
  };
  // Only the direction of the normal counts: 5 stands for 1, and -0.25 for -1. Seen from below,
  // the plane's x axis points along -X while y stays, so 30 degrees shows as 180 - 30 = 150.
  const Case cases[] = {
      {{0, 0, 1}, true, false, false, false, 30},  {{0, 0, 5}, true, false, false, false, 30},
      {{0, 0, 0}, true, false, false, false, 30},  // no normal: the world's
      {{0, 0, -1}, false, true, false, true, 150}, {{0, 0, -0.25}, false, true, false, true, 150},
      {{0, 1, 0}, false, false, true, false, 0},  // upright: x along -X, y along Z
  };
  for (const Case& c : cases) {
    const qnxml::dxf::ObjectCoordinates plane(c.normal);
    SCOPED_TRACE(std::to_string(c.normal.x) + "," + std::to_string(c.normal.y) + "," +
                 std::to_string(c.normal.z));
    EXPECT_EQ(plane.IsWorld(), c.world);
    EXPECT_EQ(plane.IsMirror(), c.mirror);
    EXPECT_EQ(plane.IsTilted(), c.tilted);
    EXPECT_EQ(plane.ShowsMirrored(), c.mirrored);
    // In the upright plane 30 degrees is cos 30 along -X and sin 30 along Z. From above only the
    // first part shows, so it points along -X, at 180 or -180 degrees. Both name the same
    // direction, hence the fabs.
    if (c.tilted) {
      EXPECT_NEAR(std::fabs(plane.AngleToWorld(30)), 180, kExact);
    } else {
      EXPECT_EQ(plane.AngleToWorld(30), c.angle_of_30);
    }
  }
}

// Members of the imported drawing's entities, through late binding.
Variant Get(const Variant& object, const char16_t* member) {
  return automation::GetProperty(automation::ObjectOf(object), member);
}

double Number(const Variant& object, const char16_t* member) {
  return automation::DoubleFromVariant(Get(object, member));
}

// A value that is no array gives an empty list, which callers then meet as a wrong size. The
// bounds are asked for because an automation array need not start at 0, and the upper one is
// inclusive.
std::vector<double> Numbers(const Variant& list) {
  std::vector<double> numbers;
  const automation::SafeArray* array = list.AsArray();
  if (array == nullptr) return numbers;
  for (std::int32_t i = array->LBound(1); i <= array->UBound(1); ++i)
    numbers.push_back(automation::DoubleFromVariant(array->Get({i})));
  return numbers;
}

// Anything but three numbers becomes NaN. EXPECT_NEAR fails on NaN, so a bad member shows up as a
// failed comparison and not as a read past the end.
Point3 PointMember(const Variant& object, const char16_t* member) {
  const std::vector<double> p = Numbers(Get(object, member));
  return p.size() == 3 ? Point3{p[0], p[1], p[2]} : Point3{NAN, NAN, NAN};
}

Point3 OnCircle(const Point3& center, double radius, double degrees) {
  return {center.x + radius * std::cos(degrees * kDegree),
          center.y + radius * std::sin(degrees * kDegree), center.z};
}

// The middle of the arc a bulge stands for from a to b.
Point3 BulgeMiddle(const Point3& a, const Point3& b, double bulge) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double chord = std::hypot(dx, dy);
  const double sagitta = bulge * chord / 2;  // to the right of a to b when counter-clockwise
  // From (0,0) to (2,0) with bulge 1 the chord is 2 and the sagitta 1, which gives (1,-1), the
  // lowest point of the half circle. A negative bulge lands on the other side. The two points must
  // differ, as a chord of 0 is divided by.
  return {(a.x + b.x) / 2 + dy / chord * sagitta, (a.y + b.y) / 2 - dx / chord * sagitta, a.z};
}

// The line of each entity's group code 0, by its handle, in an ASCII file.
std::map<std::string, std::uint32_t> LinesByHandle(const std::string& text) {
  std::map<std::string, std::uint32_t> lines;
  std::vector<std::string> all;
  // Splits at each newline and keeps what stands before it. Text after the last newline is
  // dropped.
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    all.push_back(text.substr(at, end - at));
  // Group codes may be padded on the left and lines may end in a carriage return. Both go, so that
  // "  0\r" compares equal to "0".
  const auto trimmed = [](std::string s) {
    s.erase(0, s.find_first_not_of(' '));
    while (!s.empty() && (s.back() == '\r' || s.back() == ' '))
      s.pop_back();
    return s;
  };
  std::uint32_t entity_line = 0;
  // The file alternates a line with a group code and a line with its value, hence the step of two.
  // The pairing must start at the first line, or codes and values would change places.
  for (std::size_t i = 0; i + 1 < all.size(); i += 2) {
    const std::string code = trimmed(all[i]);
    if (code == "0") entity_line = static_cast<std::uint32_t>(i + 1);
    // The first record with a handle keeps it, and a later code 5 with the same value changes
    // nothing.
    if (code == "5" && !lines.contains(trimmed(all[i + 1])))
      lines[trimmed(all[i + 1])] = entity_line;
  }
  return lines;
}

// Keeps a copy of each finding in the order the import reports them. The listeners are given its
// address, so it has to outlive the import.
class Findings final : public qnxml::LoadObserver {
 public:
  void OnFinding(const qnxml::LoadFinding& finding) override { all.push_back(finding); }
  std::vector<qnxml::LoadFinding> all;
};

// Both sides start from the same file: the script writes it and then tells, through ezdxf, where
// each entity lies in the world, while the importer reads it into a drawing. The two lists are
// then walked in step, so the importer must keep the file's order of entities.
TEST(EntitiesInPlanes, ComeInWhereEzdxfPlacesThem) {
  if (!HasEzdxf()) GTEST_SKIP() << "python3-ezdxf is not installed (scripts/test installs it)";
  qntest::TempFolder folder;
  const std::string file = (folder.Path() / "planes.dxf").string();
  Fixtures("planes '" + file + "'");
  const std::string text = Fixtures("world '" + file + "'");
  const json expected = json::parse(text, nullptr, false);
  ASSERT_FALSE(expected.is_discarded()) << text;
  std::ifstream in(file, std::ios::binary);
  const std::map<std::string, std::uint32_t> lines =
      LinesByHandle(std::string(std::istreambuf_iterator<char>(in), {}));

  auto drawing = drawing::CreateDrawing();
  qntest::MessageBoxes boxes;
  Findings findings;
  qnxml::LoadListeners listeners;
  listeners.findings = &findings;
  ASSERT_EQ(qnxml::dxf::ImportDxfFile(Variant::Object(drawing.Get()), automation::FromUtf8(file),
                                      listeners),
            0);
  // The import must succeed without opening a message box. What it has to report comes through the
  // listener instead.
  EXPECT_TRUE(boxes.Texts().empty());
  const Variant document = automation::GetProperty(drawing.Get(), u"ActiveDocument");
  const Variant entities = Get(document, u"entities");
  std::int32_t count = 0;  // a grid of inserts comes in as its inserts
  for (const json& item : expected)
    count += item.contains("lines") ? static_cast<std::int32_t>(item["lines"].size()) : 1;
  // Asserted rather than expected: entities are fetched by position below, and one too many or too
  // few would set unrelated ones against each other.
  ASSERT_EQ(automation::LongFromVariant(Get(entities, u"Count")), count);

  // Pairs of an entity's type and the line of its group code 0. The two lists are compared whole
  // at the end, so a missing, extra or misplaced report fails. Findings of other kinds are
  // ignored.
  std::vector<std::pair<std::string, std::uint32_t>> approximated, expected_approximated;
  for (const qnxml::LoadFinding& finding : findings.all) {
    if (finding.kind == Kind::kApproximated) approximated.emplace_back(finding.tag, finding.line);
  }
  std::int32_t position = 0;  // in the drawing's entities
  for (const json& item : expected) {
    const std::string type = item["type"].get<std::string>();
    SCOPED_TRACE(type + " " + item["handle"].get<std::string>());
    // Takes the next entity and moves on. It must be called once for each entity the drawing
    // holds, even for one that is not checked, or every later item is compared with the wrong
    // entity.
    const auto next = [&] {
      return automation::CallMethod(automation::ObjectOf(entities), u"Item",
                                    {Variant::Long(position++)});
    };
    // These take no entity here. The loop over their lines further down fetches one insert for
    // each line, so entity stays empty and must not be read for these two types.
    const bool inserts = type == "INSERT" || type == "ACAD_TABLE";  // a table by its picture
    const Variant entity = inserts ? Variant() : next();
    const std::uint32_t line = lines.at(item["handle"].get<std::string>());
    const bool tilted = item["tilted"].get<bool>();
    // A tilted circle is exactly the ellipse it shows; a line's and a point's coordinates are
    // the world's whatever their plane.
    const bool as_ellipse = item.value("as_ellipse", false);
    const bool projected = tilted && !as_ellipse && type != "LINE" && type != "POINT";
    // The order of these entries is the order the importer must report in. One entity can have
    // several: the text "top left" is entered here for being a text and again below for its
    // alignment. A grid of inserts is entered once, however many inserts it becomes.
    if (projected || type == "TEXT" || type == "ATTDEF" || type == "MTEXT" ||
        (type == "INSERT" && item["lines"].size() > 1))
      expected_approximated.emplace_back(type, line);
    if (type == "ACAD_TABLE") expected_approximated.emplace_back(type, line);
    if (item.value("text", "") == "top left")
      expected_approximated.emplace_back(type, line);  // its vertical alignment as the baseline
    // This also catches entities that are otherwise exact: a tilted circle is not projected, so
    // its thickness alone can put it on the list.
    if (tilted && item.value("thickness_z", 0.0) != 0)
      expected_approximated.emplace_back(type, line);  // its thickness, off the Z axis
    if (item.contains("thickness_z") && !tilted) {
      // Seen from below, it stands down the Z axis.
      EXPECT_EQ(Number(entity, u"Thickness"), item["thickness_z"].get<double>());
    }
    if (type == "LINE") {
      ExpectNear(PointMember(entity, u"StartPoint"), PointOfJson(item["start"]), "start");
      ExpectNear(PointMember(entity, u"EndPoint"), PointOfJson(item["end"]), "end");
    }
    if (as_ellipse) {
      // Each point of the circle, seen from above, lies on the ellipse; its ends and middle
      // stand at its parameters.
      const Point3 center = PointMember(entity, u"Center");
      const Point3 major = PointMember(entity, u"MajorAxis");
      const double ratio = Number(entity, u"RadiusRatio");
      // MajorAxis runs from the center to the end of the long axis, so this is half the ellipse's
      // length.
      const double length = std::hypot(major.x, major.y);
      EXPECT_NEAR(center.z, PointOfJson(item["center"]).z, kExact);
      for (const json& sample : item["samples"]) {
        const Point3 p = PointOfJson(sample);
        const double dx = p.x - center.x, dy = p.y - center.y;
        // Measures the point along the two axes, each scaled to 1, so that the ellipse becomes the
        // unit circle. With major (2,0) and ratio 0.5 the point (0,1) gives along 0 and across 2 /
        // (4 * 0.5) = 1. A circle seen edge-on would have ratio 0 and cannot be tested this way.
        const double along = (dx * major.x + dy * major.y) / (length * length);
        const double across = (-dx * major.y + dy * major.x) / (length * length * ratio);
        EXPECT_NEAR(along * along + across * across, 1, kExact) << sample.dump();
      }
      // The angles are parameters of the ellipse, not directions from its center. With major (2,0)
      // and ratio 0.5, 45 degrees gives (1.41, 0.71), which is seen from the center at about 27
      // degrees.
      const auto at = [&](double degrees) {
        const double t = degrees * kDegree;
        return Point3{center.x + major.x * std::cos(t) - major.y * ratio * std::sin(t),
                      center.y + major.y * std::cos(t) + major.x * ratio * std::sin(t), center.z};
      };
      const double start = Number(entity, u"StartAngle");
      double end = Number(entity, u"EndAngle");
      // From 300 to 60 the end becomes 420 and the middle 360, on the arc. Without this the middle
      // would be 180, on the opposite side.
      if (end < start) end += 360;  // counter-clockwise across 0
      ExpectNear(at((start + end) / 2), PointOfJson(item["middle"]), "middle", true);
      if (type == "ARC") {
        ExpectNear(at(start), PointOfJson(item["from"]), "start", true);
        ExpectNear(at(end), PointOfJson(item["to"]), "end", true);
      } else {
        // A whole circle must span the full turn. Equal start and end angles are not raised above
        // and would fail here.
        EXPECT_NEAR(end - start, 360, kExact);
      }
    } else if (type == "CIRCLE" || type == "ARC") {
      const Point3 center = PointMember(entity, u"Center");
      ExpectNear(center, PointOfJson(item["center"]), "center");
      EXPECT_EQ(Number(entity, u"Radius"), item["radius"].get<double>());
    }
    if (type == "ARC" && !as_ellipse) {
      const double radius = Number(entity, u"Radius");
      const Point3 center = PointMember(entity, u"Center");
      // The ends are compared as points, so 0 and 360 degrees are the same, but exchanged ends
      // fail.
      ExpectNear(OnCircle(center, radius, Number(entity, u"StartAngle")), PointOfJson(item["from"]),
                 "start");
      ExpectNear(OnCircle(center, radius, Number(entity, u"EndAngle")), PointOfJson(item["to"]),
                 "end");
    }
    if (type == "LWPOLYLINE" || type == "POLYLINE") {
      const std::vector<double> xyz = Numbers(Get(entity, u"vertexlist"));
      const json& vertices = item["vertices"];
      // The coordinates are one flat list of x, y and z for each vertex. The size is asserted
      // because the loop indexes into it.
      ASSERT_EQ(xyz.size(), vertices.size() * 3);
      std::vector<Point3> ours;
      for (std::size_t v = 0; v < vertices.size(); ++v) {
        ours.push_back({xyz[3 * v], xyz[3 * v + 1], xyz[3 * v + 2]});
        ExpectNear(ours.back(), PointOfJson(vertices[v]), "vertex " + std::to_string(v));
      }
      const std::vector<double> bulges = Numbers(Get(entity, u"Bulges"));
      std::vector<Point3> middles;
      for (std::size_t v = 0; v < bulges.size(); ++v) {
        // A bulge of 0 is a straight side and has no middle. The remainder joins the last vertex
        // to the first. Comparing middles and not bulges tests the sign as well: a mirrored plane
        // reverses the turn, and a bulge that kept its sign would put the middle across the chord.
        if (bulges[v] != 0)
          middles.push_back(BulgeMiddle(ours[v], ours[(v + 1) % ours.size()], bulges[v]));
      }
      ASSERT_EQ(middles.size(), item["middles"].size());
      for (std::size_t m = 0; m < middles.size(); ++m)
        ExpectNear(middles[m], PointOfJson(item["middles"][m]), "middle " + std::to_string(m));
    }
    if (type == "TEXT" || type == "ATTDEF") {
      // Letters as they read, over the same place: their up kept, the line run the other way
      // from its alignment point.
      EXPECT_EQ(automation::ToUtf8(automation::StringFromVariant(Get(entity, u"TextString"))),
                item["text"].get<std::string>());
      ExpectNear(PointMember(entity, u"InsertionPoint"), PointOfJson(item["at"]), "at");
      // The letters' up is a quarter turn from the line's direction, so rotation 0 gives (0,1).
      // Comparing directions instead of angles lets rotations a whole turn apart agree.
      const double up = (Number(entity, u"Rotation") + 90) * kDegree;
      ExpectNear({std::cos(up), std::sin(up), 0}, PointOfJson(item["up"]), "up");
      // Left and right change places when the line runs the other way: the text reading "right"
      // must come in as 0 and every other one as 2.
      EXPECT_EQ(Number(entity, u"Alignment"), item["text"] == "right" ? 0 : 2);
    }
    if (type == "ELLIPSE") {
      // Its axes are the world's; seen from below its parameters run the other way.
      const Point3 center = PointMember(entity, u"Center");
      const Point3 major = PointMember(entity, u"MajorAxis");
      const double ratio = Number(entity, u"RadiusRatio");
      const auto at = [&](double degrees) {
        const double t = degrees * kDegree;
        return Point3{center.x + major.x * std::cos(t) - major.y * ratio * std::sin(t),
                      center.y + major.y * std::cos(t) + major.x * ratio * std::sin(t), center.z};
      };
      // No 360 is added here, unlike for the tilted circle, so the middle below holds only while
      // the end angle is not less than the start angle.
      const double start = Number(entity, u"StartAngle"), end = Number(entity, u"EndAngle");
      ExpectNear(at(start), PointOfJson(item["from"]), "start");
      ExpectNear(at(end), PointOfJson(item["to"]), "end");
      ExpectNear(at((start + end) / 2), PointOfJson(item["middle"]), "middle");
    }
    if (type == "MTEXT") {
      // Its point is the world's already; its letters keep their up, and the column of its
      // attachment turns (top left to top right, bottom right to bottom left).
      ExpectNear(PointMember(entity, u"InsertionPoint"), PointOfJson(item["at"]), "at");
      const double up = (Number(entity, u"Rotation") + 90) * kDegree;
      ExpectNear({std::cos(up), std::sin(up), 0}, PointOfJson(item["up"]), "up");
      // Attachment points count along the rows from the top left, so 1 and 3 end the top row and 7
      // and 9 the bottom one. Whatever is not 1 is expected as 7, which suits 9 alone.
      EXPECT_EQ(Number(entity, u"AttachmentPoint"), item["attachment"] == 1 ? 3 : 7);
    }
    if (type == "DIMENSION")
      ExpectNear(PointMember(entity, u"TextPosition"), PointOfJson(item["text_at"]), "text");
    // For other types the list is empty and the loop does nothing. A grid has one entry for each
    // of its inserts, in the order they must come in.
    for (const json& placed_line : inserts ? item["lines"] : json::array()) {
      const Variant insert = next();
      const Point3 origin = PointMember(Get(insert, u"Block"), u"Origin");
      const Point3 base = PointMember(insert, u"InsertionPoint");
      const double rotation = Number(insert, u"Rotation") * kDegree;
      // Where the insert shows a point of its block: taken from the block's origin, scaled, then
      // turned, then moved. Scaling has to come before turning. With the origin at 0, base
      // (10,0,0), XScale -1 and no rotation, (4,2,0) lands on (6,2,0).
      const auto placed = [&](Point3 q) {
        const double x = (q.x - origin.x) * Number(insert, u"XScale");
        const double y = (q.y - origin.y) * Number(insert, u"YScale");
        const double z = (q.z - origin.z) * Number(insert, u"ZScale");
        return Point3{base.x + x * std::cos(rotation) - y * std::sin(rotation),
                      base.y + x * std::sin(rotation) + y * std::cos(rotation), base.z + z};
      };
      // The insert has been fetched by now, so skipping its checks keeps the position in step.
      if (tilted) continue;  // a tilted block's picture is projected: reported, not exact
      // The two points are the ends of the line in the script's blocks, in block coordinates, and
      // have to change together with the script.
      ExpectNear(placed({1, 1, 0}), PointOfJson(placed_line[0]), "start");
      ExpectNear(placed({4, 2, 0}), PointOfJson(placed_line[1]), "end");
    }
    if (type == "HATCH") {
      // Each boundary traced in the hatch's plane, then turned point by point.
      const json& paths = item["paths"];
      // The hatch is itself the collection of its boundaries, read through its own Count and Item.
      ASSERT_EQ(automation::LongFromVariant(Get(entity, u"Count")),
                static_cast<std::int32_t>(paths.size()));
      for (std::size_t p = 0; p < paths.size(); ++p) {
        const Variant path = automation::CallMethod(automation::ObjectOf(entity), u"Item",
                                                    {Variant::Long(static_cast<std::int32_t>(p))});
        const std::vector<double> xyz = Numbers(Get(path, u"vertexlist"));
        ASSERT_EQ(xyz.size(), paths[p].size() * 3);
        for (std::size_t v = 0; v < paths[p].size(); ++v) {
          ExpectNear({xyz[3 * v], xyz[3 * v + 1], xyz[3 * v + 2]}, PointOfJson(paths[p][v]),
                     "path " + std::to_string(p) + " vertex " + std::to_string(v));
        }
      }
      // Parallel lines look the same after half a turn, so 210 matches an expected 30. The
      // remainder keeps the sign of the angle, so -30 would not match 150.
      EXPECT_NEAR(std::fmod(Number(entity, u"PatternAngle"), 180),
                  item["pattern_angle"].get<double>(), kExact);
    }
    if (type == "SOLID" || type == "TRACE") {
      // ezdxf lists the corners around the outline: 1, 2, 4, 3.
      const json& corners = item["corners"];
      ExpectNear(PointMember(entity, u"Corner1"), PointOfJson(corners[0]), "1");
      ExpectNear(PointMember(entity, u"Corner2"), PointOfJson(corners[1]), "2");
      ExpectNear(PointMember(entity, u"Corner3"), PointOfJson(corners[3]), "3");
      ExpectNear(PointMember(entity, u"Corner4"), PointOfJson(corners[2]), "4");
    }
  }
  EXPECT_EQ(approximated, expected_approximated);
}

}  // namespace
