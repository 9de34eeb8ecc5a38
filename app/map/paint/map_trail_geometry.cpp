/*
 * Turns GPS points into polylines in basemap pixels, strokes them, and keeps the results in two
 * small process-wide caches. trailGeometryFor finds or builds a geometry, and trailRasterFor finds
 * or strokes an image of that geometry at one scale. A geometry holds the trail twice: one path
 * for the dark outline, and runs per colour bucket that are drawn over it. Rasters are keyed on
 * the geometry's address, so a rebuilt geometry gets a new raster.
 */
#include "map/paint/map_trail_geometry.h"

#include <QPen>

#include <cmath>
#include <limits>
#include <algorithm>
#include <mutex>

#include "core/clamp.h"
#include "core/kept_entries.h"
#include "map/model/map_mercator.h"

namespace orvelle {

double mapTrailSpeedFraction(double speedFraction) {
    return std::isfinite(speedFraction) ? clampDouble(speedFraction, 0.0, 1.0) : 0.0;
}

// The result lies in 0 to 63 and can index the bucket vectors directly. A half rounds up: 0.5 · 63
// = 31.5 gives bucket 32.
int mapTrailSpeedBucket(double speedFraction) {
    return static_cast<int>(std::lround(mapTrailSpeedFraction(speedFraction) * (kMapTrailSpeedBuckets - 1)));
}

namespace {

// One bucket's runs as they are built: a run goes on while its segments follow each other, and a
// point too close to the last one kept waits as `pending` until a farther one or the run's end.
struct BucketRuns {
    std::vector<MapTrailGeometry::Polyline> runs;
    // No segment has this index, so a bucket's first segment opens a run.
    std::size_t lastIndex = std::numeric_limits<std::size_t>::max();
    std::optional<QPointF> pending;

    void closeRun() {
        if (pending) {
            runs.back().push_back(*pending);
            pending.reset();
        }
    }
};

double distanceBetween(const QPointF& a, const QPointF& b) {
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// Adds `point` to a polyline unless it lies within `minStep` of the last one kept (then it is held
// back, so the polyline still ends where the points end).
void extendPolyline(MapTrailGeometry::Polyline& line, std::optional<QPointF>& pending, const QPointF& point,
                    double minStep) {
    // The distance is taken from the last point kept, not the last one seen, so many small steps
    // still add up: with a step of 0.5, points at x = 0, 0.3 and 0.6 keep 0 and 0.6.
    if (!line.empty() && minStep > 0.0 && distanceBetween(line.back(), point) < minStep) {
        pending = point;
        return;
    }
    line.push_back(point);
    // The point just kept lies further on than the held one. Without this reset, closing the run
    // would append the older point and the line would double back.
    pending.reset();
}

}  // namespace

MapTrailGeometry buildMapTrailGeometry(const MapBasemap& basemap, const std::vector<TelemetryTrackPoint>& trackPoints,
                                       MapTrailColorMode colorMode, ArgbColor trailColor, double minStepWorldPixels) {
    MapTrailGeometry geometry;
    // Inverted infinities let the first finite point set all four bounds, and leave hasBounds()
    // false when there is none.
    geometry.minX = geometry.minY = std::numeric_limits<double>::infinity();
    geometry.maxX = geometry.maxY = -std::numeric_limits<double>::infinity();
    const bool speed = colorMode == MapTrailColorMode::speed;
    const int bucketCount = speed ? kMapTrailSpeedBuckets : 1;
    geometry.bucketPaths.resize(bucketCount);
    geometry.bucketColors.resize(bucketCount);
    std::vector<BucketRuns> buckets(bucketCount);

    const int zoom = basemap.zoom();
    // One slot per track point, empty where the point is unusable, so that index i still matches
    // trackPoints[i] and a gap stays visible to the segment loop.
    std::vector<std::optional<QPointF>> world(trackPoints.size());
    for (std::size_t i = 0; i < trackPoints.size(); ++i) {
        const TelemetryTrackPoint& point = trackPoints[i];
        if (!std::isfinite(point.latitudeDeg) || !std::isfinite(point.longitudeDeg)) {
            continue;
        }
        const double x = mercatorX(zoom, point.longitudeDeg) - basemap.originX();
        const double y = mercatorY(zoom, point.latitudeDeg) - basemap.originY();
        if (!std::isfinite(x) || !std::isfinite(y)) {
            continue;
        }
        world[i] = QPointF(x, y);
        geometry.minX = std::min(geometry.minX, x);
        geometry.minY = std::min(geometry.minY, y);
        geometry.maxX = std::max(geometry.maxX, x);
        geometry.maxY = std::max(geometry.maxY, y);
    }

    std::optional<QPointF> fullPending;
    // Empty slots are skipped, so the outline runs straight across a gap in the data, while the
    // coloured runs below break there.
    for (const std::optional<QPointF>& point : world) {
        if (point) {
            extendPolyline(geometry.fullPath, fullPending, *point, minStepWorldPixels);
        }
    }
    if (fullPending) {
        geometry.fullPath.push_back(*fullPending);
    }

    // Written as i + 1 < size() because size() - 1 would wrap round for an empty track.
    for (std::size_t i = 0; i + 1 < world.size(); ++i) {
        if (!world[i] || !world[i + 1]) {
            continue;
        }
        const int bucket = speed ? mapTrailSpeedBucket(trackPoints[i].speedNorm) : 0;
        BucketRuns& runs = buckets[bucket];
        // Runs once per bucket, on its first segment, which also keeps usedBuckets free of
        // duplicates. In speed mode bucket 21 takes the colour at 21/63, a third of the way from
        // slow to fast.
        if (!geometry.bucketColors[bucket]) {
            geometry.bucketColors[bucket] =
                speed ? lerpColor(kMapTrailSlowColor, kMapTrailFastColor, static_cast<double>(bucket) / (kMapTrailSpeedBuckets - 1))
                      : trailColor;
            geometry.usedBuckets.push_back(bucket);
        }
        // A new run starts unless this bucket's previous segment ended at this very point. If
        // segments 0 to 3 fall in buckets 5, 5, 9, 5, bucket 5 gets the runs 0-1-2 and 3-4, and
        // bucket 9 gets 2-3.
        if (runs.lastIndex != i) {
            if (!runs.runs.empty()) {
                // The held point belongs to the old run, so it has to be added before the new run
                // becomes the last one.
                runs.closeRun();
            }
            runs.runs.push_back({*world[i]});
        }
        extendPolyline(runs.runs.back(), runs.pending, *world[i + 1], minStepWorldPixels);
        runs.lastIndex = i + 1;
    }
    for (int bucket = 0; bucket < bucketCount; ++bucket) {
        if (!buckets[bucket].runs.empty()) {
            buckets[bucket].closeRun();
        }
        geometry.bucketPaths[bucket] = std::move(buckets[bucket].runs);
    }
    return geometry;
}

namespace {

// The raw pointers are the key, and the weak ones tell whether those addresses still belong to the
// same objects. The geometry itself is owned, so it lives at least until its entry leaves.
struct TrailCacheEntry {
    const MapBasemap* basemap = nullptr;
    std::weak_ptr<const MapBasemap> basemapAlive;
    const std::vector<TelemetryTrackPoint>* trackPoints = nullptr;
    std::weak_ptr<const std::vector<TelemetryTrackPoint>> trackPointsAlive;
    MapTrailColorMode colorMode = MapTrailColorMode::speed;
    ArgbColor color = 0;
    MapTrailGeometryPtr geometry;
};

constexpr std::size_t kTrailCacheEntries = 4;

// Guards trailCacheEntries: the UI thread and every export worker look geometries up.
std::mutex trailCacheMutex;
// Oldest first.
std::vector<TrailCacheEntry> trailCacheEntries;

}  // namespace

MapTrailGeometryPtr trailGeometryFor(const MapBasemapPtr& basemap, const TelemetryTrackPoints& trackPoints,
                                     const MapOverlaySettings& settings) {
    if (!basemap || !trackPoints) {
        return nullptr;
    }
    const MapTrailColorMode mode = settings.trailColorMode();
    // The colour is part of the key only where it is drawn.
    const ArgbColor color = mode == MapTrailColorMode::solid ? settings.trailColor() : 0;
    {
        std::lock_guard lock(trailCacheMutex);
        for (const TrailCacheEntry& entry : trailCacheEntries) {
            if (entry.basemap == basemap.get() && entry.trackPoints == trackPoints.get() && entry.colorMode == mode &&
                entry.color == color && !entry.basemapAlive.expired() && !entry.trackPointsAlive.expired()) {
                return entry.geometry;
            }
        }
    }
    // Built without the lock, so a long track does not hold up lookups on other threads. Two
    // threads that miss the same key together both build and both add an entry, and lookups then
    // return the earlier one.
    auto geometry = std::make_shared<const MapTrailGeometry>(buildMapTrailGeometry(*basemap, *trackPoints, mode, color));
    std::lock_guard lock(trailCacheMutex);
    // A hit does not move an entry, so the one that leaves is the first inserted, not the least
    // recently used.
    if (trailCacheEntries.size() >= kTrailCacheEntries) {
        trailCacheEntries.erase(trailCacheEntries.begin());
    }
    trailCacheEntries.push_back({basemap.get(), basemap, trackPoints.get(), trackPoints, mode, color, geometry});
    return geometry;
}

std::size_t trailGeometryCacheSize() {
    std::lock_guard lock(trailCacheMutex);
    return trailCacheEntries.size();
}

void clearTrailGeometryCache() {
    std::lock_guard lock(trailCacheMutex);
    trailCacheEntries.clear();
}

namespace {

// trailRasterFor compares only the address and the drawing values, so it relies on KeptEntries to
// pass over entries that are no longer alive().
struct TrailRasterEntry {
    const MapTrailGeometry* geometry = nullptr;
    std::weak_ptr<const MapTrailGeometry> geometryAlive;
    double scale = 0.0;
    double outlineWidth = 0.0;
    double lineWidth = 0.0;
    double opacity = 0.0;
    MapTrailRasterPtr raster;

    bool alive() const { return !geometryAlive.expired(); }
};

KeptEntries<TrailRasterEntry> trailRasterEntries(4);

MapTrailRasterPtr strokeTrailRaster(const MapTrailGeometry& geometry, const QRectF& bounds, double scale,
                                    double outlineWidth, double lineWidth, double opacity) {
    // A stroke reaches half its width beyond its points; the whole width leaves room for round
    // caps and soft edges.
    const double margin = std::max(outlineWidth, lineWidth);
    const QRectF drawn = QRectF(QPointF(geometry.minX - margin, geometry.minY - margin),
                                QPointF(geometry.maxX + margin, geometry.maxY + margin)) &
                         bounds;
    if (drawn.isEmpty()) {
        return nullptr;
    }
    // The corner on a whole device pixel of the scale: laid into a basemap resampled to the same
    // scale, the raster lands exactly.
    const double left = std::floor(drawn.left() * scale) / scale;
    const double top = std::floor(drawn.top() * scale) / scale;
    // Measured from the snapped corner and rounded up, with two spare pixels: at scale 2, a span
    // of 10.3 to 20.1 starts at 10 and needs ceil(20.2) + 2 = 23 pixels.
    const double width = std::ceil((drawn.right() - left) * scale) + 2.0;
    const double height = std::ceil((drawn.bottom() - top) * scale) + 2.0;
    // Checked as doubles, before the casts to int below could overflow. Each side is at least 2
    // here, so a product within the limit keeps both sides well inside int.
    if (!std::isfinite(width) || !std::isfinite(height) || width * height > kMapTrailRasterMaxPixels) {
        return nullptr;
    }
    auto raster = std::make_shared<MapTrailRaster>();
    raster->image = QImage(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGBA8888_Premultiplied);
    if (raster->image.isNull()) {
        return nullptr;
    }
    // A new QImage has uninitialised pixels, and the stroke covers only some of them.
    raster->image.fill(Qt::transparent);
    raster->originX = left;
    raster->originY = top;
    raster->scale = scale;
    QPainter painter(&raster->image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Together with the translation, this maps a world point p to (p - corner) · scale, which puts
    // the raster's corner on pixel 0, 0.
    painter.scale(scale, scale);
    painter.translate(-left, -top);
    strokeMapTrail(painter, geometry, outlineWidth, lineWidth, opacity);
    return raster;
}

}  // namespace

MapTrailRasterPtr trailRasterFor(const MapTrailGeometryPtr& geometry, const QRectF& bounds, double scale,
                                 double outlineWidth, double lineWidth, double opacity) {
    // Written as !(scale > 0.0) so that NaN is refused along with zero and negative scales.
    if (!geometry || !geometry->hasSegments() || !geometry->hasBounds() || !(scale > 0.0) || !std::isfinite(scale)) {
        return nullptr;
    }
    const auto kept = trailRasterEntries.find([&](const TrailRasterEntry& entry) {
        return entry.geometry == geometry.get() && entry.scale == scale && entry.outlineWidth == outlineWidth &&
               entry.lineWidth == lineWidth && entry.opacity == opacity;
    });
    if (kept) {
        return kept->raster;
    }
    MapTrailRasterPtr raster = strokeTrailRaster(*geometry, bounds, scale, outlineWidth, lineWidth, opacity);
    // A null result is not kept. A trail that is too large or outside the bounds is measured again
    // on each call, but that stops before an image is allocated.
    if (!raster) {
        return nullptr;
    }
    trailRasterEntries.insert({geometry.get(), geometry, scale, outlineWidth, lineWidth, opacity, raster});
    return raster;
}

void clearTrailRasterCache() {
    trailRasterEntries.clear();
}

void strokeMapTrail(QPainter& painter, const MapTrailGeometry& geometry, double outlineWidth, double lineWidth,
                    double opacity) {
    if (!geometry.hasSegments()) {
        return;
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(toQColor(colorWithOpacity(0xFF000000u, 0.35 * opacity)), outlineWidth, Qt::SolidLine,
                        Qt::RoundCap, Qt::RoundJoin));
    // One polyline for the whole outline, so the translucent black is not laid twice where
    // coloured runs meet.
    if (geometry.fullPath.size() >= 2) {
        painter.drawPolyline(geometry.fullPath.data(), static_cast<int>(geometry.fullPath.size()));
    }
    // Where buckets cross, the one first reached later in the track lies on top. A bucket listed
    // here has had its colour set, so the dereference holds.
    for (const int bucket : geometry.usedBuckets) {
        painter.setPen(QPen(toQColor(colorWithOpacity(*geometry.bucketColors[bucket], opacity)), lineWidth,
                            Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        for (const MapTrailGeometry::Polyline& run : geometry.bucketPaths[bucket]) {
            if (run.size() >= 2) {
                painter.drawPolyline(run.data(), static_cast<int>(run.size()));
            } else if (run.size() == 1) {
                painter.drawPoint(run.front());
            }
        }
    }
}

}  // namespace orvelle
