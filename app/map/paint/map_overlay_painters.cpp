/*
 * Makes map overlay painters behind the factory interface, so callers depend on the abstract
 * painter alone.
 */
#include "map/paint/map_overlay_painters.h"

#include "map/paint/map_overlay_painter.h"

namespace orvelle {

std::unique_ptr<CanvasPainter> MapOverlayPainters::makeMapOverlayPainter(const MapBasemapPtr& basemap,
                                                                         const TelemetryTrackPoints& trackPoints,
                                                                         const TelemetrySnapshot::Ptr& snapshot,
                                                                         const MapOverlaySettings::Ptr& mapSettings) const {
    // Passes the pointers on unchanged: shouldRepaint compares basemap, track and settings by
    // identity, so copies would force a repaint.
    return std::make_unique<MapOverlayPainter>(basemap, trackPoints, snapshot, mapSettings);
}

const MapOverlayPainterFactory& mapOverlayPainters() {
    // Constructed once, on the first call, even if several threads arrive together.
    static const MapOverlayPainters factory;
    return factory;
}

}  // namespace orvelle
