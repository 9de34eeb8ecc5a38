/*
 * Keeps overlays within reach on the picture and gives them a permitted size. Both axes are
 * clamped separately, in fractions of the picture. Centring goes through pixels for square
 * overlays and then uses the same clamp.
 */
#include "state/model/overlay_placement.h"

#include <algorithm>
#include <array>

#include "core/clamp.h"

namespace orvelle {

namespace {

// The upper bound itself is kept within [-quarter, 1], so an overlay larger than the picture
// still gets a well-defined range.
double clampAxis(double start, double length) {
    // A length of 0.4 allows starts from -0.1 to 0.7, a quarter hidden at either end. A length of
    // 3 gives an upper bound of -1.25, which is raised to the lower one, -0.75.
    const double low = -0.25 * length;
    return clampDouble(start, low, clampDouble(1.0 - 0.75 * length, low, 1.0));
}

}  // namespace

bool isSquareOverlayId(std::string_view overlayId) {
    static constexpr std::array<std::string_view, 8> kSquareIds{"airspeed",        "attitude",        "altitude",
                                                                "heading",         "turnCoordinator", "verticalSpeed",
                                                                "fourByFourPitch", "fourByFourRoll"};
    return std::find(kSquareIds.begin(), kSquareIds.end(), overlayId) != kSquareIds.end();
}

QPointF clampOverlayOffset(QPointF offset, QSizeF size) {
    return {clampAxis(offset.x(), size.width()), clampAxis(offset.y(), size.height())};
}

QPointF centredOverlayOffset(std::string_view overlayId, QPointF point, QSizeF size, QSizeF picture) {
    QSizeF drawn = size;
    if (isSquareOverlayId(overlayId) && picture.width() > 0.0 && picture.height() > 0.0) {
        // On a 1600 by 900 picture, 0.2 by 0.2 is 320 by 180 pixels, so the side is 320 and the
        // drawn height about 0.356.
        const double side = std::max(size.width() * picture.width(), size.height() * picture.height());
        drawn = QSizeF(side / picture.width(), side / picture.height());
    }
    return clampOverlayOffset(QPointF(point.x() - drawn.width() / 2, point.y() - drawn.height() / 2), size);
}

QSizeF normalizeOverlaySize(std::string_view overlayId, QSizeF size) {
    if (overlayId == "dirtbikeCompass") {
        return {clampDouble(size.width(), 0.22, 0.95), clampDouble(size.height(), 0.11, 0.95)};
    }
    if (isSquareOverlayId(overlayId)) {
        const double side = std::max(size.width(), size.height());
        return {side, side};
    }
    return size;
}

}  // namespace orvelle
