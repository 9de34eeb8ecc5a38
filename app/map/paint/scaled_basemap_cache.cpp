#include "map/paint/scaled_basemap_cache.h"

#include <QPainter>

#include <cmath>

#include "core/kept_entries.h"

namespace orvelle {

namespace {

struct ScaledBasemapEntry {
    const MapBasemap* basemap = nullptr;
    std::weak_ptr<const MapBasemap> basemapAlive;
    double factor = 0.0;
    const MapTrailRaster* trail = nullptr;
    std::weak_ptr<const MapTrailRaster> trailAlive;
    ScaledBasemapImage image;

    bool alive() const { return !basemapAlive.expired() && (!trail || !trailAlive.expired()); }
};

KeptEntries<ScaledBasemapEntry> scaledBasemapEntries(3);

}  // namespace

ScaledBasemapImage scaledBasemapImage(const MapBasemapPtr& basemap, double factor, const MapTrailRasterPtr& trail,
                                      QImage::Format format) {
    if (!basemap || !std::isfinite(factor) || !(factor > 0.0)) {
        return nullptr;
    }
    const auto kept = scaledBasemapEntries.find([&](const ScaledBasemapEntry& entry) {
        return entry.basemap == basemap.get() && entry.factor == factor && entry.trail == trail.get() &&
               entry.image->format() == format;
    });
    if (kept) {
        return kept->image;
    }
    const QImage& source = basemap->image();
    const double width = std::round(source.width() * factor);
    const double height = std::round(source.height() * factor);
    if (!(width >= 1.0) || !(height >= 1.0) || width * height > kMaxScaledBasemapPixels) {
        return nullptr;
    }
    QImage scaled =
        source.scaled(static_cast<int>(width), static_cast<int>(height), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (scaled.isNull()) {
        return nullptr;
    }
    if (trail) {
        // The raster's scale is device pixels per world pixel, the same as factor × image pixels
        // per world pixel: it lands at its world corner times that scale.
        QPainter painter(&scaled);
        painter.drawImage(QPointF(trail->originX * trail->scale, trail->originY * trail->scale), trail->image);
    }
    if (scaled.format() != format) {
        // Premultiplied either way: the same pixels in the target's channel order.
        scaled.convertTo(format);
    }
    auto image = std::make_shared<const QImage>(std::move(scaled));
    scaledBasemapEntries.insert({basemap.get(), basemap, factor, trail.get(), trail, image});
    return image;
}

void clearScaledBasemapCache() {
    scaledBasemapEntries.clear();
}

}  // namespace orvelle
