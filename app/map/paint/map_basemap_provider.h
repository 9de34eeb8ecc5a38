#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QFuture>
#include <QString>

#include "map/paint/map_overlay_painter_factory.h"
#include "overlays/model/map_overlay_settings.h"
#include "telemetry/model/telemetry_series_records.h"
#include "telemetry/model/telemetry_snapshot.h"

namespace orvelle {

// What a map overlay box asks of the basemap tiles: its size in pixels (each side at least 64),
// the tile scale, the map settings and the data it is centred on or fitted to.
struct MapBasemapRequest {
    int64_t width = 0;
    int64_t height = 0;
    double tileScale = 1.0;
    MapOverlaySettings::Ptr settings;
    TelemetrySnapshot::Ptr snapshot;
    TelemetryTrackPoints trackPoints;
};

inline constexpr int64_t kMinMapBasemapSide = 64;

// The request for a box, or none without track points (nothing to centre on or fit).
std::optional<MapBasemapRequest> mapBasemapRequestFor(double width, double height, double tileScale,
                                                      const MapOverlaySettings::Ptr& settings,
                                                      const TelemetrySnapshot::Ptr& snapshot,
                                                      const TelemetryTrackPoints& trackPoints);

// A composed basemap lent to one drawing, with the callback that hands it back. Whoever holds a
// lease calls `release` exactly once, when the basemap is no longer drawn.
struct MapBasemapLease {
    MapBasemapPtr basemap;
    std::function<void()> release;
};

// The map tile stack's lender of composed basemaps: a cached one is lent at once, otherwise it is
// built and then lent. One instance for the application once the tile stack exists; until then
// callers hold none and draw maps without a basemap. Called on the UI thread.
class MapBasemapProvider {
public:
    virtual ~MapBasemapProvider() = default;

    virtual QFuture<std::optional<MapBasemapLease>> acquire(const MapBasemapRequest& request,
                                                            const QString& projectId) = 0;
};

}  // namespace orvelle
