#pragma once

namespace orvelle {

// Web Mercator in world pixels: at zoom z the world is a square of 256 * 2^z pixels, x growing
// east from longitude -180, y growing south from latitude +85.05112878. Every map computation
// (requests, basemap placement, the painter's track) uses these two.
inline constexpr double kMercatorMaxLatitude = 85.05112878;
inline constexpr double kMapTileWorldPixels = 256.0;

double mercatorX(int zoom, double longitude);
double mercatorY(int zoom, double latitude);

// The inverses: the longitude and latitude at world pixel x or y of zoom z.
double mercatorLongitude(int zoom, double x);
double mercatorLatitude(int zoom, double y);

}  // namespace orvelle
