/*
 * Gets the active document and the white background ready before the clock starts, so the timed
 * stretch holds only the WritePictureFile call; the closure owns its path but keeps the drawing as
 * a raw pointer, which must outlive it.
 */
#include "bench/render_phase.h"

#include <utility>

#include "drawing/drawing.h"
#include "drawing/drawing_object.h"

namespace bench {

std::function<void(PhaseClock&)> RenderPhase(automation::IDispatch* drawing, render::Format format,
                                             std::string path) {
  return [drawing, format, path = std::move(path)](PhaseClock& clock) {
    drawing::Document& document = drawing::DrawingFromDispatch(drawing).ActiveDocument();
    const render::Background background{render::Rgb{255, 255, 255}};
    clock.Start();
    render::WritePictureFile(document, {std::nullopt, background}, 1024, path, format);
    clock.Stop();
  };
}

}  // namespace bench
