#pragma once

#include <QRectF>
#include <QSizeF>

#include "canvas/paint/canvas_painter.h"
#include "map/paint/map_basemap.h"
#include "map/paint/map_trail_geometry.h"
#include "overlays/model/map_overlay_settings.h"
#include "telemetry/model/telemetry_series_records.h"
#include "telemetry/model/telemetry_snapshot.h"

class QPainter;

namespace orvelle {

// Fixed colours of the map overlay.
inline constexpr ArgbColor kMapFallbackBackground = 0xFF1E293Bu;
inline constexpr ArgbColor kMapMarkerColor = 0xFF38BDF8u;
inline constexpr const char* kMapAttribution = "\u00A9 MapTiler \u00A9 OpenStreetMap";
inline constexpr const char* kMapNoBasemapLabel = "Map";
inline constexpr const char* kMapNoRouteLabel = "No GPS route";

// One frame of the map overlay in a box of any size: the basemap section around the track
// (overview) or the current position (follow), the trail, the marker, the attribution, an optional
// north arrow, the shape's clip and border. Without a basemap that covers the box (none yet, or a
// kept one the position has left) it draws a grid with the track in local metres, or a label.
// Every length is a multiple of u = clamp(shortest side / 240, 0.6, 4), so preview and export
// look alike.
//
// Immutable and drawn from any thread (the preview and export workers); its only shared state is
// the trail geometry cache, which guards itself. Null inputs read as none: no basemap, the empty
// track, the empty snapshot, the default settings.
class MapOverlayPainter : public CanvasPainter {
public:
    MapOverlayPainter(MapBasemapPtr basemap, TelemetryTrackPoints trackPoints, TelemetrySnapshot::Ptr snapshot,
                      MapOverlaySettings::Ptr settings);

    void paint(Canvas& canvas, const QSizeF& size) const override;

    const MapBasemapPtr& basemap() const { return basemap_; }
    const TelemetryTrackPoints& trackPoints() const { return trackPoints_; }
    const TelemetrySnapshot::Ptr& snapshot() const { return snapshot_; }
    const MapOverlaySettings::Ptr& settings() const { return settings_; }

protected:
    // True when the basemap, track list or settings is another object, or the snapshot's position
    // (latitude, longitude; none equals none), local position or heading differs (a non-finite
    // heading always differs).
    bool shouldRepaint(const CanvasPainter& previous) const override;

private:
    void paintGridFallback(QPainter& painter, double w, double h, bool basemapMissing) const;
    void paintLocalTrack(QPainter& painter, double w, double h) const;
    // False when the basemap does not cover the box (nothing is drawn then).
    bool paintBasemapView(QPainter& painter, double w, double h) const;
    void paintMarker(QPainter& painter, const QPointF& at, double unit) const;
    void paintAttribution(QPainter& painter, double w, double h, double unit) const;
    void paintNorthArrow(QPainter& painter, double w, double unit) const;
    double opacity() const;

    MapBasemapPtr basemap_;
    TelemetryTrackPoints trackPoints_;
    TelemetrySnapshot::Ptr snapshot_;
    MapOverlaySettings::Ptr settings_;
};

// The unit every length of the map overlay is a multiple of, for a box of this shortest side.
double mapOverlayUnit(double shortestSide);

}  // namespace orvelle
