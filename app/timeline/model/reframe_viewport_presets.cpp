/*
 * Holds the fixed table of view presets and looks up a field of view in it by id.
 */
#include "timeline/model/reframe_viewport_presets.h"

namespace orvelle {

const std::array<ReframeViewportPreset, 5>& reframeViewportPresets() {
    static constexpr std::array<ReframeViewportPreset, 5> presets{{
        {"linear", "Linear", 90.0},
        {"ultrawide", "Ultra Wide", 135.0},
        {"megaview", "MegaView", 165.0},
        {"globe", "Globe", 170.0},
        {"narrow", "Narrow", 55.0},
    }};
    return presets;
}

double reframePresetFovDeg(std::string_view presetId) {
    for (const ReframeViewportPreset& preset : reframeViewportPresets()) {
        // Compares the id exactly, not the label: "globe" gives 170, while "Globe" matches nothing
        // and gives 90.
        if (preset.id == presetId) {
            return preset.fovDeg;
        }
    }
    return 90.0;
}

}  // namespace orvelle
