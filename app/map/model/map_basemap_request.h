#pragma once

#include <QString>

#include <cstdint>
#include <optional>

#include "overlays/model/map_overlay_settings.h"
#include "telemetry/model/telemetry_series_records.h"
#include "telemetry/model/telemetry_snapshot.h"

namespace orvelle {

// The world rectangle a map overlay of one size shows, with a margin: edges in world pixels at
// `zoom`, the style and the tile density (1 or 2). Two requests with the same key share one
// composed basemap, so small moves inside the same tile window keep it.
struct MapBasemapRequest {
    QString styleId;
    int zoom = 0;
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;
    int scale = 1;

    int64_t firstTileX() const;
    int64_t firstTileY() const;
    // The right and bottom edges lying exactly on a tile boundary add no column or row.
    int64_t tileColumns() const;
    int64_t tileRows() const;
    // "style/z<zoom>/s<scale>/x<firstTileX>/y<firstTileY>/<columns>x<rows>".
    QString key() const;

    // The same window one zoom lower: the rectangle halved about its halved centre.
    MapBasemapRequest zoomedOut() const;

    bool operator==(const MapBasemapRequest&) const = default;
};

// Each side of a box is taken as at least this many pixels.
inline constexpr double kMinMapBasemapSide = 64.0;
// The overlay shows this many world pixels across in follow mode; the request adds a margin of
// one tile on every side.
inline constexpr double kMapFollowSpanWorldPixels = 512.0;

// The request of a map box `width` x `height` pixels at tile density `tileScale` (2 or more gives
// 2, else 1): follow mode centres on the snapshot's position (each coordinate taken from the last
// track point when the snapshot lacks it) at the follow zoom; overview mode fits the padded
// track at the highest zoom where it needs no shrinking. None without track points, without a
// finite position to follow or fit, or for a window whose tile numbers leave 32 bits.
std::optional<MapBasemapRequest> mapBasemapRequestFor(double width, double height, double tileScale,
                                                      const MapOverlaySettings::Ptr& settings,
                                                      const TelemetrySnapshot::Ptr& snapshot,
                                                      const TelemetryTrackPoints& trackPoints);

}  // namespace orvelle
