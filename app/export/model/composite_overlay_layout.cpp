/*
 * Turns an overlay's fractional box into output pixels and squares the boxes of a fixed set of
 * gauge ids, matched exactly.
 */
#include "export/model/composite_overlay_layout.h"

#include <algorithm>
#include <array>

namespace orvelle {

bool isSquareGauge(std::string_view overlayId) {
    static constexpr std::array<std::string_view, 8> kSquare{"airspeed",        "attitude",        "altitude",
                                                             "heading",         "turnCoordinator", "verticalSpeed",
                                                             "fourByFourPitch", "fourByFourRoll"};
    for (const std::string_view id : kSquare) {
        if (id == overlayId) {
            return true;
        }
    }
    return false;
}

void placeCompositeOverlay(CompositeOverlayLayout& layout, double x, double y, double w, double h, double frameWidth,
                           double frameHeight) {
    layout.left = x * frameWidth;
    layout.top = y * frameHeight;
    layout.width = w * frameWidth;
    layout.height = h * frameHeight;
    // Only the size changes, so the box grows from its top left corner: w 0.1 and h 0.1 of a 1920
    // x 1080 frame give 192 x 108, then 192 x 192.
    if (isSquareGauge(layout.overlayId)) {
        const double side = std::max(layout.width, layout.height);
        layout.width = side;
        layout.height = side;
    }
}

}  // namespace orvelle
