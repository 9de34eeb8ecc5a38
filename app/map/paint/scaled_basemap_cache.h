#pragma once

#include <QImage>

#include <memory>

#include "map/paint/map_basemap.h"
#include "map/paint/map_trail_geometry.h"

namespace orvelle {

// A basemap's image resampled once by one factor, smoothly: the map overlay draws its section of
// it every frame as a plain copy. Both view modes keep their scale from frame to frame, and a
// smooth scale of the whole section costs more than the rest of a frame.
using ScaledBasemapImage = std::shared_ptr<const QImage>;

// The largest resampled image kept (pixels); a larger one is scaled every frame instead.
inline constexpr int64_t kMaxScaledBasemapPixels = 8 * 1024 * 1024;

// `basemap`'s image scaled by `factor` (device pixels per image pixel), with `trail` (stroked at
// the same scale, in world pixels from the basemap's corner) drawn over it when given, from a
// process-wide cache of the last three (basemap and trail held weakly, keyed on their identities
// and the factor), in `format` (a premultiplied one: the format the image is drawn onto; see
// keptImageFormatFor), or in its twin without alpha (Format_RGB32, Format_RGBX8888) when every
// pixel is opaque, so that it is laid as a copy. None when the result would be empty or too large.
// Thread: any (a mutex guards the cache; a miss scales outside it).
ScaledBasemapImage scaledBasemapImage(const MapBasemapPtr& basemap, double factor,
                                      const MapTrailRasterPtr& trail = nullptr,
                                      QImage::Format format = QImage::Format_RGBA8888_Premultiplied);
void clearScaledBasemapCache();

}  // namespace orvelle
