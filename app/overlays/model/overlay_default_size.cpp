/*
 * Looks up the starting size of an overlay by its id in a small table and falls back to one common
 * size when the id has no row.
 */
#include "overlays/model/overlay_default_size.h"

#include <array>
#include <utility>

namespace orvelle {

QSizeF defaultOverlaySize(std::string_view overlayId) {
    // Built on the first call and shared afterwards. Its length must match the number of rows, as
    // a spare slot would hold an empty id.
    static const std::array<std::pair<std::string_view, QSizeF>, 22> kSizes{{
        {"airspeed", {0.26, 0.26}},        {"attitude", {0.26, 0.26}},
        {"altitude", {0.26, 0.26}},        {"heading", {0.26, 0.26}},
        {"turnCoordinator", {0.26, 0.26}}, {"verticalSpeed", {0.26, 0.26}},
        {"trackOutline", {0.34, 0.32}},    {"stopwatch", {0.24, 0.24}},
        {"lapTimer", {0.28, 0.13}},        {"acceleration", {0.34, 0.17}},
        {"carGForce", {0.26, 0.25}},       {"dirtbikeSpeed", {0.28, 0.28}},
        {"dirtbikeTrip", {0.32, 0.13}},    {"dirtbikeEndurance", {0.38, 0.24}},
        {"dirtbikeCompass", {0.3, 0.14}},  {"dirtbikeAltitudeGraph", {0.4, 0.22}},
        {"snowDescentRail", {0.18, 0.86}}, {"snowDescentRate", {0.14, 0.78}},
        {"snowSlopeAngle", {0.24, 0.24}},  {"fighterHud", {0.72, 0.56}},
        {"fourByFourPitch", {0.24, 0.24}}, {"fourByFourRoll", {0.24, 0.24}},
    }};
    for (const auto& [id, size] : kSizes) {
        if (id == overlayId) {
            return size;
        }
    }
    // Reached by the catalogue ids map, carSpeed and textOverlay, which have no row above, and by
    // unknown ids.
    return {0.2, 0.2};
}

}  // namespace orvelle
