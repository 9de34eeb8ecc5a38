#pragma once

#include <cstdint>
#include <optional>

#include "project/model/project_canvas.h"
#include "project/model/source_canvas.h"

namespace orvelle {

// Equal aspect and preset; reference sizes play no part.
bool sameCanvasShape(const ProjectCanvas& a, const ProjectCanvas& b);

// The export frame size of a canvas, both sides even: with a requested height, that height and
// the width of the canvas aspect; otherwise the largest size of the canvas aspect inside the
// canvas's reference size (else `width` x `height`), or `width` x `height` when there is none.
PixelSize canvasOutputSize(const ProjectCanvas& canvas, int64_t width, int64_t height,
                           std::optional<int64_t> requestedHeight = std::nullopt);

}  // namespace orvelle
