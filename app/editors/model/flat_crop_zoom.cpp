/*
 * Converts between a crop rectangle and the zoom and centre that describe it. Each edit clamps the
 * stored rectangle, derives a new size or centre from it, and rebuilds the result through one
 * helper that clamps again, so callers get a rectangle inside the source.
 */
#include "editors/model/flat_crop_zoom.h"

#include <cmath>

#include "core/clamp.h"
#include "timeline/model/crop_geometry.h"

namespace orvelle {

namespace {

NormalizedRect flatCropCentredOn(double centerX, double centerY, double width, double height) {
    return clampNormalizedCropRect({centerX - width / 2.0, centerY - height / 2.0, width, height});
}

}  // namespace

double flatCropZoom(const NormalizedRect& rect) {
    return clampDouble(1.0 / clampNormalizedCropRect(rect).width, kFlatCropMinZoom, kFlatCropMaxZoom);
}

NormalizedRect zoomFlatCropRect(const NormalizedRect& stored, double zoom) {
    const NormalizedRect rect = clampNormalizedCropRect(stored);
    if (!std::isfinite(zoom)) {
        return rect;
    }
    const double z = clampDouble(zoom, kFlatCropMinZoom, kFlatCropMaxZoom);
    double width = clampDouble(1.0 / z, kMinimumEditedCropSide, 1.0);
    // The aspect is in normalized units, not pixels. A 0.5 by 1.0 rectangle at zoom 1 first gets
    // width 1 and height 2; the branch below then cuts the height to 1 and sets the width back to
    // 0.5.
    const double aspect = rect.width / rect.height;
    double height = width / aspect;
    if (height > 1.0) {
        height = 1.0;
        width = clampDouble(aspect, kMinimumEditedCropSide, 1.0);
    }
    return flatCropCentredOn(rect.centerX(), rect.centerY(), width, height);
}

NormalizedRect moveFlatCropRectCenterX(const NormalizedRect& stored, double centerX) {
    const NormalizedRect rect = clampNormalizedCropRect(stored);
    if (!std::isfinite(centerX)) {
        return rect;
    }
    return flatCropCentredOn(centerX, rect.centerY(), rect.width, rect.height);
}

NormalizedRect moveFlatCropRectCenterY(const NormalizedRect& stored, double centerY) {
    const NormalizedRect rect = clampNormalizedCropRect(stored);
    if (!std::isfinite(centerY)) {
        return rect;
    }
    return flatCropCentredOn(rect.centerX(), centerY, rect.width, rect.height);
}

}  // namespace orvelle
