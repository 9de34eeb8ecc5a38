/*
 * Converts between longitude or latitude and world pixels in doubles; the forward functions clamp
 * their input, the inverses do not.
 */
#include "map/model/map_mercator.h"

#include <cmath>
#include <numbers>

#include "core/clamp.h"

namespace orvelle {

namespace {

double mercatorWorldPixels(int zoom) {
    return kMapTileWorldPixels * std::ldexp(1.0, zoom);
}

}  // namespace

double mercatorX(int zoom, double longitude) {
    return (clampDouble(longitude, -180.0, 180.0) + 180.0) / 360.0 * mercatorWorldPixels(zoom);
}

double mercatorY(int zoom, double latitude) {
    // At latitude 90, s would be 1 and the division below would be by zero.
    const double s = std::sin(clampDouble(latitude, -kMercatorMaxLatitude, kMercatorMaxLatitude) * std::numbers::pi / 180.0);
    // Latitude 0 gives log(1) = 0, so y is 0.5 * 256 = 128 at zoom 0.
    return (0.5 - std::log((1.0 + s) / (1.0 - s)) / (4.0 * std::numbers::pi)) * mercatorWorldPixels(zoom);
}

double mercatorLongitude(int zoom, double x) {
    return x / mercatorWorldPixels(zoom) * 360.0 - 180.0;
}

double mercatorLatitude(int zoom, double y) {
    const double n = std::numbers::pi * (1.0 - 2.0 * y / mercatorWorldPixels(zoom));
    return std::atan(std::sinh(n)) * 180.0 / std::numbers::pi;
}

}  // namespace orvelle
