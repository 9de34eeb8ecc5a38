/*
 * Works out which rectangle of the world map an overlay needs, in world pixels at a chosen zoom.
 * mapBasemapRequestFor() either centres a window of fixed width on a position or fits the whole
 * track, and returns the window only if its tile numbers fit 32 bits. The tile numbers are not
 * stored: the request derives them from its edges on each call, and key() is built from them, so
 * windows that differ only within the same tiles give the same key.
 */
#include "map/model/map_basemap_request.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/json_read.h"
#include "map/model/map_mercator.h"
#include "overlays/model/overlay_settings_enums.h"

namespace orvelle {

namespace {

// 0.0001 keeps an edge lying exactly on a tile boundary from counting the next tile.
constexpr double kTileEdgeEpsilon = 0.0001;
constexpr int kOverviewTopZoom = 19;

int64_t tileIndexOf(double worldPixels) {
    // Floor rounds towards minus infinity, so half a tile left of the origin is tile -1; a bare
    // cast would make it tile 0.
    return static_cast<int64_t>(std::floor(worldPixels / kMapTileWorldPixels));
}

// The track's extent in world pixels at zoom 0 over the points with finite coordinates. At
// zoom z every projected value is exactly this one times 2^z (a power of two scales without
// rounding), so the extent is projected once and scaled per zoom.
struct TrackExtent {
    // The bounds start inside out, so the first finite point sets all four of them.
    double minX = std::numeric_limits<double>::infinity();
    double maxX = -std::numeric_limits<double>::infinity();
    double minY = std::numeric_limits<double>::infinity();
    double maxY = -std::numeric_limits<double>::infinity();
};

std::optional<TrackExtent> trackExtentAtZoom0(const std::vector<TelemetryTrackPoint>& points) {
    TrackExtent extent;
    bool any = false;
    for (const TelemetryTrackPoint& point : points) {
        if (!std::isfinite(point.latitudeDeg) || !std::isfinite(point.longitudeDeg)) {
            continue;
        }
        any = true;
        const double x = mercatorX(0, point.longitudeDeg);
        const double y = mercatorY(0, point.latitudeDeg);
        extent.minX = std::min(extent.minX, x);
        extent.maxX = std::max(extent.maxX, x);
        extent.minY = std::min(extent.minY, y);
        extent.maxY = std::max(extent.maxY, y);
    }
    // With no finite point the bounds are still infinite, so none is returned in place of a
    // rectangle.
    return any ? std::optional<TrackExtent>(extent) : std::nullopt;
}

struct FitRectangle {
    double left;
    double top;
    double right;
    double bottom;
    double viewPixelsPerWorldPixel;
};

FitRectangle fitRectangleAt(const TrackExtent& extent0, int zoom, double width, double height) {
    const double factor = std::ldexp(1.0, zoom);
    const double minX = extent0.minX * factor;
    const double maxX = extent0.maxX * factor;
    const double minY = extent0.minY * factor;
    const double maxY = extent0.maxY * factor;
    // The padding is 8 percent of the extent on each side but at least 6 world pixels: an extent
    // of 100 gets 8 and spans 116, one of 50 gets 6 and spans 62. A track of a single point
    // therefore still spans 12, which keeps the divisions below finite.
    const double padX = std::max(6.0, 0.08 * (maxX - minX));
    const double padY = std::max(6.0, 0.08 * (maxY - minY));
    const double spanX = std::max(1.0, maxX - minX + 2.0 * padX);
    const double spanY = std::max(1.0, maxY - minY + 2.0 * padY);
    // The smaller ratio makes both spans fit, and the other axis shows extra world around the
    // track. A box of 640 x 320 with spans of 160 x 160 gives min(4, 2) = 2, so the rectangle is
    // 320 wide and 160 high.
    const double s = std::min(width / spanX, height / spanY);
    const double cx = (minX + maxX) / 2.0;
    const double cy = (minY + maxY) / 2.0;
    return FitRectangle{cx - width / (2.0 * s), cy - height / (2.0 * s), cx + width / (2.0 * s),
                        cy + height / (2.0 * s), s};
}

bool fitsTileNumber(int64_t value) {
    return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
}

// Edges that are finite and whose tile numbers stay within 32 bits: a request the tile grid can
// name.
bool isNameableWindow(const MapBasemapRequest& request) {
    // The edges must pass this test before the tile numbers are asked for, since converting a
    // double that is not finite or too large for int64_t is undefined behaviour.
    constexpr double kLimit = 256.0 * 2147483647.0;
    for (const double edge : {request.left, request.top, request.right, request.bottom}) {
        if (!std::isfinite(edge) || std::abs(edge) >= kLimit) {
            return false;
        }
    }
    // First tile plus count is the number just past the last tile, so that one has to fit too.
    return fitsTileNumber(request.firstTileX() + request.tileColumns()) &&
           fitsTileNumber(request.firstTileY() + request.tileRows());
}

}  // namespace

int64_t MapBasemapRequest::firstTileX() const {
    return tileIndexOf(left);
}

int64_t MapBasemapRequest::firstTileY() const {
    return tileIndexOf(top);
}

int64_t MapBasemapRequest::tileColumns() const {
    // Only the far edge is nudged. A window from 0 to exactly two tile widths ends in tile 1 and
    // has 2 columns; without the nudge it would count 3.
    return tileIndexOf(right - kTileEdgeEpsilon) - tileIndexOf(left) + 1;
}

int64_t MapBasemapRequest::tileRows() const {
    return tileIndexOf(bottom - kTileEdgeEpsilon) - tileIndexOf(top) + 1;
}

QString MapBasemapRequest::key() const {
    // Asked for on every preview frame and export frame: appended in one buffer.
    QString key;
    key.reserve(styleId.size() + 48);
    key.append(styleId)
        .append(u"/z")
        .append(QString::number(zoom))
        .append(u"/s")
        .append(QString::number(scale))
        .append(u"/x")
        .append(QString::number(firstTileX()))
        .append(u"/y")
        .append(QString::number(firstTileY()))
        .append(u'/')
        .append(QString::number(tileColumns()))
        .append(u'x')
        .append(QString::number(tileRows()));
    return key;
}

MapBasemapRequest MapBasemapRequest::zoomedOut() const {
    MapBasemapRequest lower = *this;
    lower.zoom = zoom - 1;
    // The centre (left + right) / 2 and the half-width (right - left) / 2 are both halved, because
    // world pixels shrink by two per zoom step. Edges 100 and 300 give 100 - 50 = 50 and 100 + 50
    // = 150.
    lower.left = (left + right) / 4.0 - (right - left) / 4.0;
    lower.right = (left + right) / 4.0 + (right - left) / 4.0;
    lower.top = (top + bottom) / 4.0 - (bottom - top) / 4.0;
    lower.bottom = (top + bottom) / 4.0 + (bottom - top) / 4.0;
    return lower;
}

std::optional<MapBasemapRequest> mapBasemapRequestFor(double width, double height, double tileScale,
                                                      const MapOverlaySettings::Ptr& settings,
                                                      const TelemetrySnapshot::Ptr& snapshot,
                                                      const TelemetryTrackPoints& trackPoints) {
    if (!trackPoints || trackPoints->empty()) {
        return std::nullopt;
    }
    const MapOverlaySettings defaults;
    const MapOverlaySettings& map = settings ? *settings : defaults;
    // A side that is not finite counts as the minimum, as does one below it: 40 and NaN both
    // become 64. The divisions by w and by the spans rely on this.
    const double w = std::isfinite(width) ? std::max(kMinMapBasemapSide, width) : kMinMapBasemapSide;
    const double h = std::isfinite(height) ? std::max(kMinMapBasemapSide, height) : kMinMapBasemapSide;

    MapBasemapRequest request;
    request.styleId = QString::fromUtf8(enumName(map.style(), kMapStyleIdNames));
    // There is no rounding up: 1.9 gives 1, while 2.0 and 3.0 give 2.
    request.scale = tileScale >= 2.0 ? 2 : 1;
    if (map.mode() == MapViewMode::follow) {
        const TelemetryTrackPoint& last = trackPoints->back();
        const double latitude = snapshot && snapshot->latitudeDeg ? *snapshot->latitudeDeg : last.latitudeDeg;
        const double longitude = snapshot && snapshot->longitudeDeg ? *snapshot->longitudeDeg : last.longitudeDeg;
        // A centre that is not a place gives no window (its tile numbers would be meaningless).
        if (!std::isfinite(latitude) || !std::isfinite(longitude)) {
            return std::nullopt;
        }
        request.zoom = map.followZoom();
        const double cx = mercatorX(request.zoom, longitude);
        const double cy = mercatorY(request.zoom, latitude);
        // Keeps the box's proportions: a box of 400 x 200 shows 512 world pixels across and 512 *
        // 200 / 400 = 256 down, before the margin is added.
        const double visibleHeight = kMapFollowSpanWorldPixels * h / w;
        const double margin = kMapTileWorldPixels;
        request.left = cx - kMapFollowSpanWorldPixels / 2.0 - margin;
        request.right = cx + kMapFollowSpanWorldPixels / 2.0 + margin;
        request.top = cy - (visibleHeight / 2.0 + margin);
        request.bottom = cy + (visibleHeight / 2.0 + margin);
    } else {
        const std::optional<TrackExtent> extent = trackExtentAtZoom0(*trackPoints);
        if (!extent) {
            return std::nullopt;
        }
        int zoom = kOverviewTopZoom;
        FitRectangle fit = fitRectangleAt(*extent, zoom, w, h);
        // Each step down halves the track's extent, so the fit scale grows until the padded track
        // needs no shrinking. In a box 600 wide and high, a square extent of 2000 at zoom 19 spans
        // 2320 and scales by about 0.26, zoom 18 gives about 0.52, and zoom 17 spans 580 and gives
        // about 1.03, where the search stops. Zoom 0 is taken even if the track still has to
        // shrink there.
        while (fit.viewPixelsPerWorldPixel < 1.0 && zoom > 0) {
            --zoom;
            fit = fitRectangleAt(*extent, zoom, w, h);
        }
        request.zoom = zoom;
        request.left = fit.left;
        request.top = fit.top;
        request.right = fit.right;
        request.bottom = fit.bottom;
    }
    // Both modes pass through this check, so a returned request has edges whose tile numbers can
    // be computed.
    if (!isNameableWindow(request)) {
        return std::nullopt;
    }
    return request;
}

}  // namespace orvelle
