#pragma once

#include "timeline/model/normalized_rect.h"

// Shaping crop rectangles to an output aspect. Aspects are width / height. A crop of normalised
// size w x h shows a picture of aspect (w * sourceAspect) / h, so the crop for a canvas aspect must
// have the normalised ratio r = canvasAspect / sourceAspect. Every size stays within [0.001, 1].

namespace orvelle {

// The smallest crop side an edit on the picture may leave.
inline constexpr double kMinimumEditedCropSide = 0.05;

// A crop rectangle an edit may store: each side clamped to [0.05, 1], then the origin pulled in so
// that the rectangle lies inside the unit square. A NaN side counts as 1 and a NaN origin as 0, so
// the result is always a valid rectangle.
NormalizedRect clampNormalizedCropRect(const NormalizedRect& rect);

// The largest centred crop of a source of aspect `sourceAspect` with aspect `targetAspect`; the
// full rectangle for a target aspect that is not above 0.
NormalizedRect centeredCropRect(double targetAspect, double sourceAspect = 1.0);

// Keeps the rectangle's width and top-left corner as far as possible and sets its height from the
// aspect; the old height plays no part. Aspects that are not above 0 give the full rectangle.
NormalizedRect fitCropRectToAspect(const NormalizedRect& rect, double canvasAspect, double sourceAspect);

// Keeps the rectangle's centre and area as far as possible and changes its shape to the aspect,
// then pulls it back inside the unit square.
NormalizedRect conformCropRectToAspect(const NormalizedRect& rect, double canvasAspect, double sourceAspect);

}  // namespace orvelle
