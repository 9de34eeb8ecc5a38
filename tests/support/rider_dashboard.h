#pragma once

#include <memory>
#include <span>
#include <vector>

#include "timeline/model/overlay_clip.h"

namespace orvelle {
class TelemetryDataset;
}  // namespace orvelle

namespace orvelle::testing {

// A ride of `seconds` around a town: GPS at 18 Hz winding and climbing, speed rising and falling,
// the motion streams at 100 Hz leaning and braking, so every gauge moves every frame.
std::shared_ptr<const TelemetryDataset> movingRide(int seconds);

// Where an overlay of a rider's dashboard sits, as fractions of the frame.
struct DashboardPlacement {
    const char* id;
    double x, y, w, h;
};

// Twelve overlays: the map and the title at the top, the instruments down the right side, the
// track on the left, the speed and the graphs at the bottom.
std::span<const DashboardPlacement> riderDashboard();

// The dashboard's overlay clips from 0 to `endMs`, each on a track of its own, the title drawing
// `title`.
std::vector<OverlayClip::Ptr> riderDashboardClips(double endMs, const TextOverlayData::Ptr& title);

}  // namespace orvelle::testing
