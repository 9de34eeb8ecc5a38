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
    QImage::Format format = QImage::Format_Invalid;  // the one asked for
    ScaledBasemapImage image;

    bool alive() const { return !basemapAlive.expired() && (!trail || !trailAlive.expired()); }
};

KeptEntries<ScaledBasemapEntry> scaledBasemapEntries(3);

// The format holding the pixels of premultiplied `format` with alpha left out.
QImage::Format opaqueTwinOf(QImage::Format format) {
    return format == QImage::Format_ARGB32_Premultiplied ? QImage::Format_RGB32 : QImage::Format_RGBX8888;
}

// For the two premultiplied formats of four bytes, whose alpha is the last byte in memory.
bool everyPixelOpaque(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        const uchar* line = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            if (line[4 * x + 3] != 0xffu) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

ScaledBasemapImage scaledBasemapImage(const MapBasemapPtr& basemap, double factor, const MapTrailRasterPtr& trail,
                                      QImage::Format format) {
    if (!basemap || !std::isfinite(factor) || !(factor > 0.0)) {
        return nullptr;
    }
    const auto kept = scaledBasemapEntries.find([&](const ScaledBasemapEntry& entry) {
        return entry.basemap == basemap.get() && entry.factor == factor && entry.trail == trail.get() &&
               entry.format == format;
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
    // Opaque all over (tiles, and a trail drawn on them): kept without alpha, the same pixels,
    // which the raster engine lays as copies rather than blending each one over the frame.
    if ((format == QImage::Format_ARGB32_Premultiplied || format == QImage::Format_RGBA8888_Premultiplied) &&
        everyPixelOpaque(scaled)) {
        scaled.convertTo(opaqueTwinOf(format));
    }
    auto image = std::make_shared<const QImage>(std::move(scaled));
    scaledBasemapEntries.insert({basemap.get(), basemap, factor, trail.get(), trail, format, image});
    return image;
}

void clearScaledBasemapCache() {
    scaledBasemapEntries.clear();
}

}  // namespace orvelle
