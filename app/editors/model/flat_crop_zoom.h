#pragma once

#include "timeline/model/normalized_rect.h"

// How the flat reframe controls move and zoom a clip's crop rectangle. Every rectangle, also a
// stored one read from a project file, is first passed through clampNormalizedCropRect, so a
// zero, negative or not finite size never reaches a division.

namespace orvelle {

inline constexpr double kFlatCropMinZoom = 1.0;
inline constexpr double kFlatCropMaxZoom = 20.0;

// 1 / width of the clamped rectangle, within 1..20.
double flatCropZoom(const NormalizedRect& rect);

// The rectangle resized about its centre to width 1 / zoom (zoom within 1..20) at its own aspect;
// when the height would pass the full source height it is the full height and the width follows
// the aspect. Clamped into the source. A zoom that is not finite gives the clamped rectangle.
NormalizedRect zoomFlatCropRect(const NormalizedRect& rect, double zoom);

// The rectangle, same size, moved so that its centre has the given horizontal (or vertical)
// position, then clamped into the source. A position that is not finite moves nothing.
NormalizedRect moveFlatCropRectCenterX(const NormalizedRect& rect, double centerX);
NormalizedRect moveFlatCropRectCenterY(const NormalizedRect& rect, double centerY);

}  // namespace orvelle
