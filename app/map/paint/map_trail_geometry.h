#pragma once

#include <QImage>
#include <QPainter>
#include <QPointF>

#include <memory>
#include <optional>
#include <vector>

#include "canvas/paint/canvas_color.h"
#include "map/paint/map_basemap.h"
#include "overlays/model/map_overlay_settings.h"
#include "telemetry/model/telemetry_series_records.h"

namespace orvelle {

// The speed ramp of the trail and the marker's colour.
inline constexpr ArgbColor kMapTrailSlowColor = 0xFF22C55Eu;
inline constexpr ArgbColor kMapTrailFastColor = 0xFFEF4444u;
inline constexpr int kMapTrailSpeedBuckets = 64;
// Consecutive points closer than this (world pixels) are merged in the stored polylines: at any
// scale a basemap is drawn at, that is well under what a 4 px stroke can show.
inline constexpr double kMapTrailMinStepWorldPixels = 0.5;

// A GPS trail laid onto one basemap, in world pixels from the basemap's top-left corner.
// Stored as plain point runs rather than QPainterPaths: a path fills lazy caches on first draw,
// and export workers draw one geometry at the same time as the UI thread.
struct MapTrailGeometry {
    using Polyline = std::vector<QPointF>;
    // Every finite point in order.
    Polyline fullPath;
    // Per colour bucket (1 in solid mode, 64 in speed mode): its runs of consecutive segments.
    std::vector<std::vector<Polyline>> bucketPaths;
    // Per bucket: its colour, none while no segment has reached it.
    std::vector<std::optional<ArgbColor>> bucketColors;
    // The buckets with segments, in the order of their first segment.
    std::vector<int> usedBuckets;
    // Bounds of the finite points; inverted (min > max) when there is none.
    double minX = 0.0;
    double minY = 0.0;
    double maxX = 0.0;
    double maxY = 0.0;

    bool hasBounds() const { return minX <= maxX && minY <= maxY; }
    bool hasSegments() const { return !usedBuckets.empty(); }
};
using MapTrailGeometryPtr = std::shared_ptr<const MapTrailGeometry>;

// A point's speed fraction as the trail colours it: kept in [0, 1], a non-finite one as 0.
double mapTrailSpeedFraction(double speedFraction);

// The speed bucket of a segment starting at a point of this speed fraction: round(f · 63), f
// kept in [0, 1], a non-finite fraction counting as 0.
int mapTrailSpeedBucket(double speedFraction);

// Builds the geometry of `trackPoints` on `basemap` (its zoom and origin); points whose latitude or
// longitude is not finite are left out. Steps shorter than `minStepWorldPixels` from the last kept
// point are merged (0 keeps every point). Thread: any.
MapTrailGeometry buildMapTrailGeometry(const MapBasemap& basemap, const std::vector<TelemetryTrackPoint>& trackPoints,
                                       MapTrailColorMode colorMode, ArgbColor trailColor,
                                       double minStepWorldPixels = kMapTrailMinStepWorldPixels);

// The geometry of (basemap, track list, colour mode, colour) from the process-wide cache of the
// last four, built on a miss (the oldest entry then leaves). Keys are the objects' identities;
// the cache holds neither the basemap nor the list alive, and an entry whose objects have gone
// never answers, even for an object later made at the same address. Thread: any (a mutex guards
// the cache; a miss builds outside it).
MapTrailGeometryPtr trailGeometryFor(const MapBasemapPtr& basemap, const TelemetryTrackPoints& trackPoints,
                                     const MapOverlaySettings& settings);

// A trail stroked once into a raster at one scale: `image` covers the trail's bounds grown by its
// widths, its top-left corner at `originX`, `originY` (world pixels), `scale` device pixels per
// world pixel. Immutable; drawn from any thread.
struct MapTrailRaster {
    QImage image;
    double originX = 0.0;
    double originY = 0.0;
    double scale = 1.0;
};
using MapTrailRasterPtr = std::shared_ptr<const MapTrailRaster>;

// Below this many points a trail is stroked every frame; from it on, stroking costs more than a
// cached raster (an antialiased wide stroke of a long ride takes tens of milliseconds).
inline constexpr std::size_t kMapTrailRasterMinPoints = 400;
// The largest raster kept (device pixels); a larger one is stroked every frame instead.
inline constexpr int64_t kMapTrailRasterMaxPixels = 8 * 1024 * 1024;

// `geometry` stroked as strokeMapTrail does, at `scale`, within `bounds` (world pixels: the part
// of the trail its basemap covers, the only part ever drawn over it), from a process-wide cache of
// the last four (keyed on the geometry's identity, held weakly, and the scale, widths and
// opacity; a geometry belongs to one basemap, so its bounds do not change). None when the raster
// would be empty or too large. Thread: any (a mutex guards the cache).
MapTrailRasterPtr trailRasterFor(const MapTrailGeometryPtr& geometry, const QRectF& bounds, double scale,
                                 double outlineWidth, double lineWidth, double opacity);
void clearTrailRasterCache();

// How many geometries the cache holds now, and empties it: for the map's own checks.
std::size_t trailGeometryCacheSize();
void clearTrailGeometryCache();

// Strokes the trail in the painter's current (world-pixel) coordinates: the whole path in black
// at 0.35 · opacity, `outlineWidth` wide with round caps and joins, then each used bucket in its
// colour at `opacity`, `lineWidth` wide with round caps.
void strokeMapTrail(QPainter& painter, const MapTrailGeometry& geometry, double outlineWidth, double lineWidth,
                    double opacity);

}  // namespace orvelle
