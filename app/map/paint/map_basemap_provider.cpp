#include "map/paint/map_basemap_provider.h"

#include <algorithm>
#include <cmath>

#include "core/clamp.h"

namespace orvelle {

std::optional<MapBasemapRequest> mapBasemapRequestFor(double width, double height, double tileScale,
                                                      const MapOverlaySettings::Ptr& settings,
                                                      const TelemetrySnapshot::Ptr& snapshot,
                                                      const TelemetryTrackPoints& trackPoints) {
    if (!trackPoints || trackPoints->empty()) {
        return std::nullopt;
    }
    const auto side = [](double value) {
        return std::max(kMinMapBasemapSide, std::isfinite(value) ? saturatingInt64(std::ceil(value)) : int64_t{0});
    };
    return MapBasemapRequest{side(width), side(height), tileScale, settings, snapshot, trackPoints};
}

}  // namespace orvelle
