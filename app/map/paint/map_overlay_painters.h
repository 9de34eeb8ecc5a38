#pragma once

#include "map/paint/map_overlay_painter_factory.h"

namespace orvelle {

// The factory the overlay dispatch and the exports draw the `map` overlay through: it makes a
// MapOverlayPainter of its inputs. Stateless, so one object serves every thread.
class MapOverlayPainters : public MapOverlayPainterFactory {
public:
    std::unique_ptr<CanvasPainter> makeMapOverlayPainter(const MapBasemapPtr& basemap,
                                                         const TelemetryTrackPoints& trackPoints,
                                                         const TelemetrySnapshot::Ptr& snapshot,
                                                         const MapOverlaySettings::Ptr& mapSettings) const override;
};

// The process's one factory.
const MapOverlayPainterFactory& mapOverlayPainters();

}  // namespace orvelle
