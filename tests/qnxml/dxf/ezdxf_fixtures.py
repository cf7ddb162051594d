"""Writes DXF fixtures with ezdxf and tells what ezdxf reads back from each, as JSON.

write FOLDER   writes every fixture into FOLDER and prints their names, one a line
read FILE      prints what ezdxf reads from FILE: counts by type in each space, the layer and
               block tables, and the plain texts of TEXT and ATTRIB
planes FILE    writes entities in planes of their own (mirrored and tilted) into FILE
world FILE     prints where ezdxf places the entities of such a file in world coordinates
axes           prints ezdxf's world coordinates of a few points in a few planes
"""
import json
import math
import sys

import ezdxf
import ezdxf.entities.acad_table
from ezdxf.lldxf.extendedtags import ExtendedTags
from ezdxf.math import Vec3

VERSIONS = ["R12", "R2000", "R2004", "R2007", "R2010", "R2013", "R2018"]
# Texts of the code pages: (code page, text), for the versions before R2007.
CODE_PAGES = [
    ("ANSI_1252", "Caf\u00e9 \u00fcber \u20ac"),
    ("ANSI_1250", "\u017d\u00e1dn\u00e9 \u0159\u00edzen\u00ed"),
    ("ANSI_1251", "\u0427\u0435\u0440\u0442\u0451\u0436"),
    ("ANSI_1253", "\u03a3\u03c7\u03ad\u03b4\u03b9\u03bf"),
    ("ANSI_932", "\u56f3\u9762\u30c6\u30ad\u30b9\u30c8"),
    ("ANSI_936", "\u56fe\u7eb8\u6587\u5b57"),
    ("ANSI_949", "\ub3c4\uba74 \ubb38\uc790"),
    ("ANSI_950", "\u5716\u9762\u6587\u5b57"),
]


def layers(doc):
    doc.layers.add("Walls", color=1, linetype="DASHED", lineweight=50)
    doc.layers.add("Frozen", color=3).freeze()
    doc.layers.add("Locked", color=4).lock()
    doc.layers.add("Off", color=5).off()
    if doc.dxfversion > "AC1009":
        doc.layers.add("TrueColor", true_color=ezdxf.rgb2int((10, 128, 255)))
        doc.layers.add("NoPlot", color=6).dxf.plot = 0


def blocks(doc):
    chair = doc.blocks.new("Chair", base_point=(1, 2))
    chair.add_circle((0, 0), 0.5)
    chair.add_line((-0.5, 0), (0.5, 0))
    tag = doc.blocks.new("Tagged")
    tag.add_line((0, 0), (10, 0))
    tag.add_attdef("NUMBER", (0, 1), dxfattribs={"height": 2.5, "prompt": "Number"})
    tag.add_attdef("NAME", (0, 4), dxfattribs={"height": 2.5, "prompt": "Name"})


def entities(doc, space, r12):
    space.add_line((0, 0), (10, 5), dxfattribs={"layer": "Walls"})
    space.add_circle((5, 5), 2.5, dxfattribs={"color": 2})
    space.add_arc((0, 0), 3, 10, 80)
    space.add_point((1, 2, 3))
    space.add_3dface([(0, 0, 0), (1, 0, 0), (1, 1, 1), (0, 1, 1)])
    space.add_solid([(0, 0), (2, 0), (0, 2), (2, 2)])
    space.add_text("Plain text %%c25 %%d %%p1", dxfattribs={"height": 2.5, "insert": (0, 10)})
    space.add_text("Centered", dxfattribs={"height": 2}).set_placement(
        (20, 10), align=ezdxf.enums.TextEntityAlignment.CENTER)
    space.add_attdef("FREE", (0, 20), dxfattribs={"height": 1})
    space.add_blockref("Chair", (30, 30), dxfattribs={"rotation": 45})
    tagged = space.add_blockref("Tagged", (40, 40))
    tagged.add_auto_attribs({"NUMBER": "101", "NAME": "Room \u00e9"})
    minsert = space.add_blockref("Chair", (50, 50))
    minsert.grid(size=(2, 3), spacing=(4, 5))
    space.add_polyline2d([(0, 0), (10, 0), (10, 10)], dxfattribs={"closed": True})
    space.add_polyline3d([(0, 0, 0), (1, 1, 1), (2, 0, 2)])
    bulged = space.add_polyline2d([(0, 0), (10, 0), (10, 10)])
    bulged.vertices[0].dxf.bulge = 1.0
    mesh = space.add_polyface()
    mesh.append_face([(0, 0, 0), (1, 0, 0), (1, 1, 0)])
    mesh.append_face([(0, 0, 0), (1, 1, 0), (0, 1, 1)])
    space.add_aligned_dim(p1=(0, 0), p2=(10, 0), distance=2).render()
    space.add_linear_dim(base=(0, -5), p1=(0, 0), p2=(10, 0)).render()
    if r12:
        return
    space.add_lwpolyline([(0, 0, 0, 0, 0.5), (5, 0), (5, 5)], format="xyseb",
                         dxfattribs={"closed": True})
    space.add_ellipse((0, 0), major_axis=(4, 0), ratio=0.5, start_param=0, end_param=math.pi)
    hatch = space.add_hatch(color=3)
    hatch.paths.add_polyline_path([(0, 0), (10, 0), (10, 10), (0, 10)], is_closed=True)
    edges = space.add_hatch()
    edges.set_pattern_fill("ANSI31", scale=2)
    path = edges.paths.add_edge_path()
    path.add_line((0, 0), (10, 0))
    path.add_arc((10, 5), 5, -90, 90)
    path.add_ellipse((5, 10), major_axis=(5, 0), ratio=0.5, start_angle=0, end_angle=180)
    path.add_line((0, 10), (0, 0))
    spline_hatch = space.add_hatch()
    spline_path = spline_hatch.paths.add_edge_path()
    spline_path.add_spline(control_points=[(0, 0), (5, 5), (10, 0)], degree=2)
    spline_path.add_line((10, 0), (0, 0))
    definition = doc.add_image_def("pictures/plan.png", size_in_pixel=(640, 480))
    space.add_image(definition, insert=(100, 100), size_in_units=(64, 48))
    space.add_mtext("Two \\fArial|b1;lines\\Pand %%c codes kept", dxfattribs={"width": 30})
    space.add_spline([(0, 0), (5, 5), (10, 0), (15, 5)])
    space.add_open_spline([(0, 0), (3, 4), (8, 1), (9, 5)], degree=3)
    space.add_leader([(0, 0), (5, 5), (10, 5)])
    space.add_xline((0, 0), (1, 1))
    space.add_ray((1, 1), (0, 1))
    space.add_trace([(0, 0), (1, 0), (0, 1), (1, 1)])
    space.add_shape("NOT_RESTORED", (5, 5))


def paper(doc, r12):
    layout = doc.layouts.get("Layout1")
    layout.add_line((0, 0), (100, 100))
    layout.add_text("On the sheet", dxfattribs={"height": 3})
    if not r12:
        layout.add_viewport(center=(100, 100), size=(80, 60), view_center_point=(5, 5),
                            view_height=20)


def drawing(version, code_page=None, text=None):
    doc = ezdxf.new(version, setup=True)
    r12 = version == "R12"
    if code_page:
        doc.encoding = ezdxf.tools.codepage.toencoding(code_page)
    layers(doc)
    blocks(doc)
    space = doc.modelspace()
    entities(doc, space, r12)
    paper(doc, r12)
    if text:
        space.add_text(text, dxfattribs={"height": 1, "insert": (0, -20)})
    return doc


def write(folder):
    for version in VERSIONS:
        name = f"{folder}/all-{version}.dxf"
        drawing(version).saveas(name)
        print(name)
    drawing("R2018").saveas(f"{folder}/binary-R2018.dxf", fmt="bin")
    print(f"{folder}/binary-R2018.dxf")
    drawing("R12").saveas(f"{folder}/binary-R12.dxf", fmt="bin")
    print(f"{folder}/binary-R12.dxf")
    for code_page, text in CODE_PAGES:
        for version in ("R12", "R2000"):
            name = f"{folder}/{code_page}-{version}.dxf"
            drawing(version, code_page, text).saveas(name)
            print(name)
    name = f"{folder}/unicode-R2018.dxf"
    drawing("R2018", None, "\u56f3\u9762 \u0427\u0435\u0440 \U0001F600").saveas(name)
    print(name)


def counts(space):
    """By DXF type; a polyface mesh counts as POLYFACE, a grid of inserts as its inserts."""
    result = {}
    for entity in space:
        kind = entity.dxftype()
        count = 1
        if kind == "POLYLINE" and entity.is_poly_face_mesh:
            kind = "POLYFACE"
        if kind == "INSERT":
            count = max(1, entity.dxf.column_count) * max(1, entity.dxf.row_count)
        result[kind] = result.get(kind, 0) + count
    return result


def read(file):
    doc = ezdxf.readfile(file)
    layouts = {}
    for layout in doc.layouts:
        if layout.name != "Model":
            layouts[layout.name] = counts(layout)
    texts = []
    for entity in doc.modelspace().query("TEXT"):
        texts.append(entity.plain_text())
    mtexts = [entity.text for entity in doc.modelspace().query("MTEXT")]
    for insert in doc.modelspace().query("INSERT"):
        for attrib in insert.attribs:
            texts.append(attrib.dxf.text)
    layers = []
    for layer in doc.layers:
        layers.append({"name": layer.dxf.name, "color": layer.color, "on": layer.is_on(),
                       "frozen": layer.is_frozen(), "locked": layer.is_locked(),
                       "rgb": list(layer.rgb) if layer.rgb else None})
    linetypes = {}
    for linetype in doc.linetypes:
        if linetype.dxf.name.lower() not in ("byblock", "bylayer", "continuous"):
            tags = linetype.pattern_tags.tags
            linetypes[linetype.dxf.name] = [tag.value for tag in tags if tag.code == 49]
    # Layers that entities name and the table lacks, which readers make as they read.
    named = {layer.dxf.name.lower() for layer in doc.layers}
    implicit = []
    for block in doc.blocks:
        for entity in block:
            name = entity.dxf.get("layer", "0")
            if name.lower() not in named:
                named.add(name.lower())
                implicit.append(name)
    spaces = ("*model_space", "*paper_space", "$model_space", "$paper_space", "*d")
    blocks = [b.name for b in doc.blocks if not b.name.lower().startswith(spaces)]
    print(json.dumps({"model": counts(doc.modelspace()), "layouts": layouts, "texts": texts, "mtexts": mtexts,
                      "layers": layers, "implicit_layers": implicit,
                      "linetypes": linetypes,
                      "blocks": blocks}))


MIRRORED = {"extrusion": (0, 0, -1)}
TILTED = {"extrusion": (1, 1, 1)}


def planes(file):
    """Each entity in the plane seen from below, its handle in its first text or layer name."""
    doc = ezdxf.new("R2018")
    block = doc.blocks.new("Arrow", base_point=(1, 1))
    block.add_line((1, 1), (4, 2))
    space = doc.modelspace()
    space.add_circle((3, 4, 2), 1.5, dxfattribs=MIRRORED)
    space.add_arc((1, 2, 0.5), 3, 10, 80, dxfattribs=MIRRORED)
    space.add_arc((-2, 1), 2, 300, 40, dxfattribs=MIRRORED)
    space.add_lwpolyline([(0, 0, 0, 0, 0.5), (4, 0, 0, 0, -1), (4, 3), (1, 5, 0, 0, 0.25)],
                         format="xyseb", dxfattribs={**MIRRORED, "closed": True, "elevation": 2})
    space.add_polyline2d([(1, 1), (5, 2), (6, 6)], dxfattribs={**MIRRORED, "elevation": (0, 0, 3)})
    space.add_text("left", dxfattribs={**MIRRORED, "insert": (2, 3), "rotation": 30, "height": 2})
    space.add_text("right", dxfattribs={**MIRRORED, "height": 1}).set_placement(
        (7, 8), align=ezdxf.enums.TextEntityAlignment.RIGHT)
    space.add_text("top left", dxfattribs={**MIRRORED, "insert": (1, 1), "height": 1}).set_placement(
        (9, 3), align=ezdxf.enums.TextEntityAlignment.TOP_LEFT)
    space.add_blockref("Arrow", (10, 5, 1), dxfattribs={**MIRRORED, "rotation": 25,
                                                        "xscale": 2, "yscale": 3})
    grid = space.add_blockref("Arrow", (-20, 5), dxfattribs={**MIRRORED, "rotation": 40})
    grid.grid(size=(2, 3), spacing=(7, 4))
    space.add_solid([(0, 0), (2, 0), (0, 1), (2, 3)], dxfattribs=MIRRORED)
    hatch = space.add_hatch(dxfattribs={**MIRRORED, "elevation": (0, 0, 1.5)})
    hatch.set_pattern_fill("ANSI31", angle=30)
    hatch.paths.add_polyline_path([(0, 0), (6, 0), (6, 4), (1, 3)], is_closed=True)
    edges = hatch.paths.add_edge_path()
    edges.add_line((10, 0), (14, 1))
    edges.add_line((14, 1), (12, 5))
    edges.add_line((12, 5), (10, 0))
    space.add_mtext("by angle", dxfattribs={**MIRRORED, "insert": (3, 4, 0), "rotation": 20,
                                            "attachment_point": 1, "char_height": 1})
    space.add_mtext("by direction", dxfattribs={**MIRRORED, "insert": (5, 6, 0),
                                                "text_direction": (1, 1, 0),
                                                "attachment_point": 9, "char_height": 1})
    dimension = space.add_linear_dim(base=(0, 5), p1=(0, 0), p2=(10, 0), dxfattribs=MIRRORED)
    dimension.dimension.dxf.text_midpoint = (5, 6, 0)
    space.add_ellipse((1, 2), major_axis=(4, 1), ratio=0.5, start_param=0.3, end_param=2.0,
                      dxfattribs=MIRRORED)
    space.add_circle((3, 4, 2), 1.5, dxfattribs=TILTED)
    # Tilted circles and arcs are ellipses seen from above; from below their parameter turns.
    space.add_arc((2, -1, 1), 2.5, 30, 250, dxfattribs={"extrusion": (0.3, -0.8, 0.5)})
    space.add_arc((-4, 3, 2), 1.25, 200, 70, dxfattribs={"extrusion": (-1, 2, -3), "thickness": 4})
    space.add_circle((1, 1, 1), 2, dxfattribs={"extrusion": (0, 1, 0)})  # upright: a line
    # A thickness stands along the normal, whatever the entity's coordinates.
    space.add_line((1, 2, 3), (4, 6, 3), dxfattribs={**MIRRORED, "thickness": 3})
    space.add_line((0, 1, 0), (2, 0, 1), dxfattribs={**TILTED, "thickness": 2})
    space.add_point((5, 6, 7), dxfattribs={**MIRRORED, "thickness": 1.5})
    space.add_circle((6, 2), 1, dxfattribs={**MIRRORED, "thickness": 0.5})
    space.add_attdef("TAG", (4, 5), "attribute", dxfattribs={**MIRRORED, "rotation": 15,
                                                            "height": 1.5})
    space.add_trace([(1, 1), (3, 1), (1, 2), (4, 4)], dxfattribs={**MIRRORED, "thickness": 2.5})
    # Tables in planes of their own, drawn by their picture block.
    picture = doc.blocks.new_anonymous_block("T")
    picture.add_line((1, 1), (4, 2))
    add_table(doc, picture.name, (3, 4, 1), MIRRORED["extrusion"])
    add_table(doc, picture.name, (-2, 6, 0.5), (0.2, -0.4, 1))
    doc.saveas(file)


def add_table(doc, block, insert, extrusion):
    """An ACAD_TABLE, which ezdxf keeps as its tags: its picture block at a point of its plane."""
    tags = [(0, "ACAD_TABLE"), (5, doc.entitydb.next_handle()), (100, "AcDbEntity"), (8, "0"),
            (100, "AcDbBlockReference"), (2, block), (10, insert[0]), (20, insert[1]),
            (30, insert[2]), (210, extrusion[0]), (220, extrusion[1]), (230, extrusion[2]),
            (100, "AcDbTable"), (280, 0), (11, 1.0), (21, 0.0), (31, 0.0), (91, 1), (92, 1)]
    text = "".join(f"{code}\n{value}\n" for code, value in tags)
    table = ezdxf.entities.acad_table.AcadTableBlockContent.load(ExtendedTags.from_text(text), doc)
    doc.entitydb.add(table)
    doc.modelspace().add_entity(table)


def world(file):
    doc = ezdxf.readfile(file)
    result = []
    for entity in list(doc.modelspace()):
        if entity.dxftype() == "ACAD_TABLE":
            result.append(table_in_world(doc, entity))
            continue
        ocs = entity.ocs()
        kind = entity.dxftype()
        item = {"type": kind, "handle": entity.dxf.handle,
                "mirrored": entity.dxf.extrusion.z < 0,
                "tilted": abs(entity.dxf.extrusion.x) + abs(entity.dxf.extrusion.y) > 0}
        extrusion = Vec3(entity.dxf.extrusion)
        if entity.dxf.hasattr("thickness"):
            item["thickness_z"] = (extrusion.normalize() * entity.dxf.thickness).z
        if kind in ("CIRCLE", "ARC"):
            item["center"] = list(ocs.to_wcs(entity.dxf.center))
            item["radius"] = entity.dxf.radius
            item["as_ellipse"] = item["tilted"] and extrusion.z != 0
        if kind in ("CIRCLE", "ARC") and item["as_ellipse"]:
            start, end = (0, 360) if kind == "CIRCLE" else \
                (entity.dxf.start_angle, entity.dxf.end_angle)
            sweep = (end - start) % 360 or 360
            angles = [start + sweep * k / 12 for k in range(13)]
            item["samples"] = [list(ocs.to_wcs(Vec3(entity.dxf.center) +
                                               Vec3.from_deg_angle(a, entity.dxf.radius)))
                               for a in angles]
            item["middle"] = item["samples"][6]
        if kind == "LINE":
            item["start"], item["end"] = list(entity.dxf.start), list(entity.dxf.end)
        if kind == "ARC":
            # Where the arc begins and ends counter-clockwise seen from above.
            ends = [list(entity.start_point), list(entity.end_point)]
            item["from"], item["to"] = ends[::-1] if item["mirrored"] else ends
        if kind in ("LWPOLYLINE", "POLYLINE"):
            if kind == "LWPOLYLINE":
                points = [(x, y, b) for x, y, _, _, b in entity.get_points("xyseb")]
                elevation = entity.dxf.elevation
                vertices = [list(v) for v in entity.vertices_in_wcs()]
            else:
                points = [(v.dxf.location.x, v.dxf.location.y, v.dxf.bulge)
                          for v in entity.vertices]
                elevation = entity.dxf.elevation.z
                vertices = [list(ocs.to_wcs(Vec3(x, y, elevation))) for x, y, _ in points]
            item["vertices"] = vertices
            # The middle of each bulged segment's arc, in world coordinates.
            middles = []
            closed = entity.is_closed
            for i, (x, y, bulge) in enumerate(points):
                if bulge == 0 or (i + 1 == len(points) and not closed):
                    continue
                nx, ny, _ = points[(i + 1) % len(points)]
                # Counter-clockwise from start to end, whatever the bulge's sign.
                center, start, end, radius = ezdxf.math.bulge_to_arc((x, y), (nx, ny), bulge)
                if end < start:
                    end += 2 * math.pi
                middle = Vec3(center) + Vec3.from_angle((start + end) / 2, radius)
                middles.append(list(ocs.to_wcs(Vec3(middle.x, middle.y, elevation))))
            item["middles"] = middles
        if kind in ("TEXT", "ATTDEF"):
            align = entity.get_placement()[0]
            at = entity.dxf.insert if align == ezdxf.enums.TextEntityAlignment.LEFT \
                else entity.dxf.align_point
            item["text"] = entity.dxf.text
            item["at"] = list(ocs.to_wcs(at))
            rotation = math.radians(entity.dxf.rotation)
            item["up"] = list(ocs.to_wcs(Vec3.from_angle(rotation + math.pi / 2)))
        if kind == "INSERT":
            # The block's line as each insert of a grid places it, row by row.
            item["lines"] = []
            for insert in entity.multi_insert():
                line = next(e for e in insert.virtual_entities() if e.dxftype() == "LINE")
                item["lines"].append([list(line.dxf.start), list(line.dxf.end)])
        if kind == "HATCH":
            elevation = entity.dxf.elevation.z
            paths = []
            for path in entity.paths:
                if path.type == ezdxf.entities.BoundaryPathType.POLYLINE:
                    points = [(v[0], v[1]) for v in path.vertices]
                else:
                    # A line path comes in as its first start, then each line's end.
                    points = [(edge.start[0], edge.start[1]) for edge in path.edges[:1]]
                    points += [(edge.end[0], edge.end[1]) for edge in path.edges]
                paths.append([list(ocs.to_wcs(Vec3(x, y, elevation))) for x, y in points])
            item["paths"] = paths
            direction = ocs.to_wcs(Vec3.from_deg_angle(entity.dxf.pattern_angle))
            item["pattern_angle"] = math.degrees(math.atan2(direction.y, direction.x)) % 180
        if kind == "ELLIPSE":
            ends = [list(entity.start_point), list(entity.end_point)]
            item["from"], item["to"] = ends[::-1] if item["mirrored"] else ends
            middle = (entity.dxf.start_param + entity.dxf.end_param) / 2
            item["middle"] = list(next(iter(entity.vertices([middle]))))
        if kind == "MTEXT":
            item["at"] = list(entity.dxf.insert)
            item["up"] = list(entity.ucs().uy)
            item["attachment"] = entity.dxf.attachment_point
        if kind == "DIMENSION":
            item["text_at"] = list(ocs.to_wcs(entity.dxf.text_midpoint))
        if kind in ("SOLID", "TRACE"):
            item["corners"] = [list(v) for v in entity.wcs_vertices()]
        result.append(item)
    print(json.dumps(result))


def table_in_world(doc, table):
    """ezdxf leaves a table's plane aside: its block's line as an insert of the same plane places it."""
    reference = table.xtags.get_subclass("AcDbBlockReference")
    extrusion = Vec3(reference.get_first_value(210, (0, 0, 1)))
    probe = doc.modelspace().add_blockref(reference.get_first_value(2),
                                          Vec3(reference.get_first_value(10)),
                                          dxfattribs={"extrusion": extrusion})
    line = next(e for e in probe.virtual_entities() if e.dxftype() == "LINE")
    doc.modelspace().delete_entity(probe)
    return {"type": "ACAD_TABLE", "handle": table.dxf.handle, "mirrored": extrusion.z < 0,
            "tilted": abs(extrusion.x) + abs(extrusion.y) > 0,
            "lines": [[list(line.dxf.start), list(line.dxf.end)]]}


def axes():
    normals = [(0, 0, -1), (1, 0, 0), (0, -1, 0), (1, 1, 1), (0.01, 0, 1), (0.02, 0, 1),
               (0, 0.015, -1), (-3, 2, -0.5)]
    points = [(1, 2, 3), (-4, 0.5, 0)]
    print(json.dumps([{"normal": n, "point": p, "world": list(ezdxf.math.OCS(n).to_wcs(p))}
                      for n in normals for p in points]))


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2])
    elif sys.argv[1] == "planes":
        planes(sys.argv[2])
    elif sys.argv[1] == "world":
        world(sys.argv[2])
    elif sys.argv[1] == "axes":
        axes()
    else:
        read(sys.argv[2])
