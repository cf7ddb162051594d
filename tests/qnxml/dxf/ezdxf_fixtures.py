"""Writes DXF fixtures with ezdxf and tells what ezdxf reads back from each, as JSON.

write FOLDER   writes every fixture into FOLDER and prints their names, one a line
read FILE      prints what ezdxf reads from FILE: counts by type in each space, the layer and
               block tables, and the plain texts of TEXT and ATTRIB
"""
import json
import math
import sys

import ezdxf
from ezdxf.entities import DXFGraphic
from ezdxf.math import Vec2, Vec3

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


# A stub of ACIS data: ezdxf keeps it as it stands.
SAT = ["700 0 1 0", "@33 Open Design Alliance ACIS Builder @12 ACIS 218.00 @0 ", "1 1e-06 1e-10",
       "body $-1 -1 $-1 $-1 $-1 $-1 #", "End-of-ACIS-data"]
# CJK texts of the foreign drawings, by code page; an ASCII text for the others.
FOREIGN_TEXTS = {"ANSI_932": "\u56f3\u9762", "ANSI_936": "\u56fe\u7eb8", "ANSI_949": "\ub3c4\uba74",
                 "ANSI_950": "\u5716\u9762", None: "plain"}


def foreign_entities(doc, space):
    """One of each kind the drawing has none for, as far as the version and ezdxf can make it."""
    space.add_shape("SHAPE1", (1, 1))
    space.add_polymesh((3, 3))
    if doc.dxfversion < "AC1015":
        return
    space.add_mline([(0, 0), (10, 0), (10, 10)])
    space.new_entity("TOLERANCE", {"content": "{\\Fgdt;j}%%v0.1", "insert": (5, 5)})
    space.add_wipeout([(0, 0), (4, 0), (4, 3)])
    space.add_underlay(doc.add_underlay_def("plan.pdf", fmt="pdf", name="1"))
    for add in (space.add_3dsolid, space.add_region, space.add_body):
        add().sat = SAT
    space.add_mpolygon().paths.add_polyline_path([(0, 0), (3, 0), (3, 3)])
    space.add_helix(2, 1, 3)
    if doc.dxfversion >= "AC1018":
        leader = space.add_multileader_mtext("Standard")
        leader.set_content("Note")
        leader.add_leader_line(ezdxf.render.mleader.ConnectionSide.left, [Vec2(-5, -5)])
        leader.build(insert=Vec2(10, 10))
    if doc.dxfversion >= "AC1021":
        mesh = space.add_mesh()
        with mesh.edit_data() as data:
            data.vertices = [(0, 0, 0), (1, 0, 0), (1, 1, 0)]
            data.faces = [(0, 1, 2)]


def foreign(version, code_page=None):
    """What other programs' drawings hold besides the drawing's kinds: the kinds it has none
    for (in the model space, a block and a layout), nested and anonymous blocks, extended data
    of another application, entities on frozen and off layers, long texts, groups, records of
    application data and a geographic location."""
    doc = ezdxf.new(version, setup=True)
    if code_page:
        doc.encoding = ezdxf.tools.codepage.toencoding(code_page)
    text = FOREIGN_TEXTS[code_page]
    new = doc.dxfversion >= "AC1015"
    doc.layers.add("Frozen", color=3).freeze()
    doc.layers.add("Off", color=5).off()
    doc.appids.new("OTHERAPP")
    space = doc.modelspace()
    inner = doc.blocks.new("Inner")
    inner.add_circle((0, 0), 1, dxfattribs={"layer": "Frozen"})
    outer = doc.blocks.new("Outer")
    outer.add_blockref("Inner", (2, 2))
    outer.add_line((0, 0), (4, 4), dxfattribs={"layer": "Off"})
    anonymous = doc.blocks.new_anonymous_block()
    anonymous.add_line((0, 0), (1, 0))
    foreign_entities(doc, doc.blocks.new("Foreign"))
    space.add_blockref("Outer", (0, 0))
    space.add_blockref(anonymous.name, (5, 0))
    space.add_blockref("Foreign", (50, 0))
    foreign_entities(doc, space)
    line = space.add_line((0, 0), (1, 1), dxfattribs={"layer": "Frozen"})
    line.set_xdata("OTHERAPP", [(1000, "kept elsewhere"), (1040, 3.5)])
    space.add_circle((0, 0), 2, dxfattribs={"layer": "Off"}).set_xdata("OTHERAPP", [(1000, "x")])
    space.add_text("L" * 200 + text * 10, dxfattribs={"height": 1})
    sheet = doc.layouts.get("Layout1")
    sheet.add_line((0, 0), (10, 10))
    if new:
        space.add_mtext((text + " ") * 600, dxfattribs={"width": 50})
        second = doc.layouts.new("Second")
        second.add_circle((5, 5), 3)
        second.add_text("on the second sheet " + text)
        second.add_wipeout([(0, 0), (4, 0), (4, 3)])
        doc.groups.new("Pair").extend([line])
        data = doc.rootdict.get_required_dict("OTHERAPP_DATA").add_xrecord("Settings")
        data.reset([(1, "a"), (40, 1.5)])
    if doc.dxfversion >= "AC1024":
        space.new_geodata()
    return doc


FOREIGN = [("R12", None), ("R2000", None), ("R2004", None), ("R2010", None), ("R2018", None),
           ("R2004", "ANSI_932"), ("R2000", "ANSI_936"), ("R2004", "ANSI_949"),
           ("R2000", "ANSI_950")]


def write(folder):
    for version, code_page in FOREIGN:
        name = f"{folder}/foreign-{code_page + '-' if code_page else ''}{version}.dxf"
        foreign(version, code_page).saveas(name)
        print(name)
    foreign("R2018").saveas(f"{folder}/foreign-binary-R2018.dxf", fmt="bin")
    print(f"{folder}/foreign-binary-R2018.dxf")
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
    """By DXF type; a polyface mesh counts as POLYFACE, a polygon mesh as POLYMESH, a grid of
    inserts as its inserts."""
    result = {}
    for entity in space:
        kind = entity.dxftype()
        count = 1
        if kind == "POLYLINE" and entity.is_poly_face_mesh:
            kind = "POLYFACE"
        if kind == "POLYLINE" and entity.is_polygon_mesh:
            kind = "POLYMESH"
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
    block_counts = {b.name: counts(b) for b in doc.blocks if not b.name.lower().startswith(spaces)}
    # The objects that hold data of their own, and the applications whose extended data the
    # entities and table records carry.
    objects = {}
    for entity in doc.objects:
        if entity.dxftype() in ("GROUP", "XRECORD", "GEODATA"):
            objects[entity.dxftype()] = objects.get(entity.dxftype(), 0) + 1
    applications = set()
    for entity in doc.entitydb.values():
        if entity.xdata and isinstance(entity, DXFGraphic):
            applications.update(entity.xdata.data)
    print(json.dumps({"model": counts(doc.modelspace()), "layouts": layouts, "texts": texts, "mtexts": mtexts,
                      "layers": layers, "implicit_layers": implicit,
                      "linetypes": linetypes,
                      "blocks": blocks, "block_counts": block_counts, "objects": objects,
                      "xdata": sorted(applications)}))


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2])
    else:
        read(sys.argv[2])
