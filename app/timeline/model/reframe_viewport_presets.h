#pragma once

#include <array>
#include <string_view>

// The field-of-view presets a 360 clip's view can take, in the order the reframe panel shows
// their chips. A preset sets the view's field of view and names its lens look (fovPresetId).

namespace orvelle {

struct ReframeViewportPreset {
    std::string_view id;
    std::string_view label;
    double fovDeg;
};

const std::array<ReframeViewportPreset, 5>& reframeViewportPresets();

// The preset's field of view; 90 degrees for an id the table does not hold.
double reframePresetFovDeg(std::string_view presetId);

}  // namespace orvelle
