/*
 * Turns drags and pinches, measured in pixels of the displayed picture, into crop rectangles in
 * normalized coordinates. Both editing functions work from the rectangle at the start of the
 * gesture and the travel since then, so they keep no state between calls and rounding does not add
 * up. They pass their result through clampNormalizedCropRect(), and return the start rectangle
 * through it when the input is unusable. cropDisplayRect() goes the other way and places a live
 * rectangle on the picture.
 */
#include "workspace/model/crop_edit_geometry.h"

#include <algorithm>
#include <cmath>

#include "timeline/model/crop_geometry.h"

namespace orvelle {

namespace {

// min(max()): with crossed bounds (a stored side under the minimum) the upper bound wins rather
// than the undefined result of std::clamp.
double clampCropValue(double value, double low, double high) {
    return std::min(std::max(value, low), high);
}

bool pictureUsable(QSizeF picture) {
    return picture.width() > 0.0 && picture.height() > 0.0 && std::isfinite(picture.width()) &&
           std::isfinite(picture.height());
}

bool movesLeftEdge(CropResizeHandle handle) {
    return handle == CropResizeHandle::topLeft || handle == CropResizeHandle::bottomLeft ||
           handle == CropResizeHandle::left;
}

bool movesTopEdge(CropResizeHandle handle) {
    return handle == CropResizeHandle::topLeft || handle == CropResizeHandle::topRight ||
           handle == CropResizeHandle::top;
}

}  // namespace

NormalizedRect resizeCropRect(const NormalizedRect& start, CropResizeHandle handle, double aspect, QPointF pixelOffset,
                              QSizeF picture) {
    if (!std::isfinite(pixelOffset.x()) || !std::isfinite(pixelOffset.y()) || !pictureUsable(picture)) {
        return clampNormalizedCropRect(start);
    }
    const NormalizedRect s = start;
    double a = aspect;
    // Falls back to the start's own ratio. The ratio is between normalized sides, not pixels: 0.5
    // wide by 0.25 high is 2. A zero height gives infinity or NaN, which the second check catches.
    if (!std::isfinite(a) || !(a > 0.0)) {
        a = s.width / s.height;
    }
    if (!std::isfinite(a) || !(a > 0.0)) {
        return clampNormalizedCropRect(start);
    }
    const double w = picture.width();
    const double h = picture.height();
    // The picture spans the start crop, so 100 px on a 400 px wide picture with a crop 0.5 wide is
    // 0.125.
    const double dx = pixelOffset.x() / w * s.width;
    const double dy = pixelOffset.y() / h * s.height;
    // Holds the shorter side at 0.05 for ordinary ratios: 2 gives 0.1 by 0.05, and 0.5 gives 0.05
    // by 0.1.
    const double minWidth = clampCropValue(std::max(0.05 * a, 0.05), 0.001, 1.0);
    const double minHeight = clampCropValue(minWidth / a, 0.001, 1.0);

    NormalizedRect r;
    switch (handle) {
        case CropResizeHandle::left:
        case CropResizeHandle::right: {
            const bool right = handle == CropResizeHandle::right;
            const double candidate = right ? s.width + dx : s.width - dx;
            // The opposite edge stays put, which limits the width to the room on the dragged side.
            // A width above a would make the height, width / a, exceed 1.
            const double maximum = std::min(right ? 1.0 - s.left : s.right(), a);
            r.width = clampCropValue(candidate, minWidth, maximum);
            r.height = r.width / a;
            r.left = right ? s.left : s.right() - r.width;
            // The height changes evenly around the start's centre, then the rectangle slides back
            // inside 0 .. 1.
            r.top = clampCropValue(s.centerY() - r.height / 2.0, 0.0, 1.0 - r.height);
            break;
        }
        case CropResizeHandle::top:
        case CropResizeHandle::bottom: {
            const bool bottom = handle == CropResizeHandle::bottom;
            const double candidate = bottom ? s.height + dy : s.height - dy;
            // Here 1 / a is the limit that keeps the width, a * height, at 1 or less.
            const double maximum = std::min(bottom ? 1.0 - s.top : s.bottom(), 1.0 / a);
            r.height = clampCropValue(candidate, minHeight, maximum);
            r.width = a * r.height;
            r.top = bottom ? s.top : s.bottom() - r.height;
            r.left = clampCropValue(s.centerX() - r.width / 2.0, 0.0, 1.0 - r.width);
            break;
        }
        default: {
            const double fw = movesLeftEdge(handle) ? s.width - dx : s.width + dx;
            const double fh = movesTopEdge(handle) ? s.height - dy : s.height + dy;
            // The aspect-locked fit of both candidates, weighted by the picture's pixel size.
            const double weight = h * h / (a * a) + w * w;
            // Least-squares choice of the width whose locked rectangle lies nearest to both
            // candidates in pixels. With a square picture and a = 1 it is their mean: 0.6 and 0.5
            // give 0.55.
            double width = weight > 0.0 ? (fw * w * w + fh * h * h / a) / weight : fw;
            width = clampCropValue(width, minWidth, std::min(a, 1.0));
            r.width = width;
            r.height = width / a;
            r.left = movesLeftEdge(handle) ? s.right() - r.width : s.left;
            r.top = movesTopEdge(handle) ? s.bottom() - r.height : s.top;
            // The width limit above ignores where the fixed corner lies, so the rectangle may have
            // to slide: left 0.5 with width 0.7 moves to 0.3.
            r.left = clampCropValue(r.left, 0.0, 1.0 - r.width);
            r.top = clampCropValue(r.top, 0.0, 1.0 - r.height);
            break;
        }
    }
    return clampNormalizedCropRect(r);
}

NormalizedRect pinchCropRect(const NormalizedRect& start, double scale, QPointF focalTravel, QSizeF picture) {
    if (!std::isfinite(scale) || !std::isfinite(focalTravel.x()) || !std::isfinite(focalTravel.y()) ||
        !pictureUsable(picture)) {
        return clampNormalizedCropRect(start);
    }
    const double factor = scale > 0.0 ? scale : 1.0;
    // Spreading to scale 2 halves the crop, 0.8 to 0.4, which shows the picture larger.
    const double width = clampCropValue(start.width / factor, kMinimumEditedCropSide, 1.0);
    const double height = clampCropValue(start.height / factor, kMinimumEditedCropSide, 1.0);
    // The centre moves against the fingers, so the picture appears to follow them.
    const double centerX = start.centerX() - focalTravel.x() / picture.width() * start.width;
    const double centerY = start.centerY() - focalTravel.y() / picture.height() * start.height;
    return clampNormalizedCropRect({centerX - width / 2.0, centerY - height / 2.0, width, height});
}

QRectF cropDisplayRect(const QRectF& picture, const NormalizedRect& start, const NormalizedRect& live) {
    if (!(start.width > 0.0) || !(start.height > 0.0)) {
        return picture;
    }
    // The start crop fills the picture. With start left 0.2 and width 0.5 on 400 px, a live left
    // of 0.3 and width of 0.25 lands 80 px in and 200 px wide.
    return {picture.left() + (live.left - start.left) / start.width * picture.width(),
            picture.top() + (live.top - start.top) / start.height * picture.height(),
            live.width / start.width * picture.width(), live.height / start.height * picture.height()};
}

}  // namespace orvelle
