#include "export/model/composite_overlay_layout.h"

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

}  // namespace orvelle
