/*
 * Converts places to image pixels, subtracting the image's world-pixel origin before scaling, and
 * computes the image's size in bytes.
 */
#include "map/paint/map_basemap.h"

#include "map/model/map_mercator.h"

namespace orvelle {

QPointF MapBasemap::toImagePixels(double latitude, double longitude) const {
    return QPointF((mercatorX(zoom_, longitude) - originX_) * scale_, (mercatorY(zoom_, latitude) - originY_) * scale_);
}

int64_t MapBasemap::imageBytes() const {
    // Widening first keeps the product in 64 bits.
    return static_cast<int64_t>(image_.width()) * image_.height() * 4;
}

}  // namespace orvelle
