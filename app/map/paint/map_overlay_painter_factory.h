#pragma once

#include <memory>

#include "canvas/paint/canvas_painter.h"
#include "overlays/model/map_overlay_settings.h"
#include "telemetry/model/telemetry_series_records.h"
#include "telemetry/model/telemetry_snapshot.h"

namespace orvelle {

// A composed basemap picture with its tile position. Defined by the map overlay; the painter
// dispatch only passes it through.
class MapBasemap;
using MapBasemapPtr = std::shared_ptr<const MapBasemap>;

// Builds the map overlay's painter from (basemap, track points, snapshot, map settings), so the
// overlay painter dispatch can draw the `map` overlay without knowing the map's painter. Must be
// callable from any thread that draws export frames.
class MapOverlayPainterFactory {
public:
    virtual ~MapOverlayPainterFactory() = default;

    // `basemap` may be null (no basemap yet).
    virtual std::unique_ptr<CanvasPainter> makeMapOverlayPainter(const MapBasemapPtr& basemap,
                                                                 const TelemetryTrackPoints& trackPoints,
                                                                 const TelemetrySnapshot::Ptr& snapshot,
                                                                 const MapOverlaySettings::Ptr& mapSettings) const = 0;
};

}  // namespace orvelle
