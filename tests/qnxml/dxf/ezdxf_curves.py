"""Writes and reads, with ezdxf, the members that shape how leaders, splines and viewports draw.

write FILE   writes a spline leader, a straight one, a spline through fit points with end
             tangents, one without, and a viewport that looks at the model from aside
read FILE    prints, as JSON, the leaders' path types, the splines' tangents (null when not
             given) and the view directions of the viewports on sheets (not a sheet's own)
"""
import json
import sys

import ezdxf

VIEW_DIRECTION = (1, -1, 1)


def write(file):
    doc = ezdxf.new("R2018", setup=True)
    model = doc.modelspace()
    model.add_leader([(0, 0), (5, 5), (10, 5)], dxfattribs={"path_type": 1})
    model.add_leader([(0, 10), (5, 15)])
    model.add_spline(fit_points=[(0, 20), (5, 25), (10, 20)],
                     dxfattribs={"start_tangent": (0, 1, 0), "end_tangent": (1, -2, 0)})
    model.add_spline(fit_points=[(0, 30), (5, 35), (10, 30)])
    sheet = doc.layouts.get("Layout1")
    viewport = sheet.add_viewport(center=(100, 100), size=(80, 60), view_center_point=(0, 0),
                                  view_height=20)
    viewport.dxf.view_direction_vector = VIEW_DIRECTION
    doc.saveas(file)


def optional_point(entity, name):
    return list(entity.dxf.get(name)) if entity.dxf.hasattr(name) else None


def read(file):
    doc = ezdxf.readfile(file)
    model = doc.modelspace()
    leaders = [leader.dxf.path_type for leader in model.query("LEADER")]
    splines = [{"start": optional_point(spline, "start_tangent"),
                "end": optional_point(spline, "end_tangent")}
               for spline in model.query("SPLINE")]
    views = []
    for layout in doc.layouts:
        if layout.name == "Model":
            continue
        for viewport in layout.query("VIEWPORT"):
            if viewport.dxf.id != 1:
                views.append(list(viewport.dxf.view_direction_vector))
    print(json.dumps({"leaders": leaders, "splines": splines, "views": views}))


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2])
    else:
        read(sys.argv[2])
