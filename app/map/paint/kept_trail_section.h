#pragma once

#include <QImage>
#include <QRect>
#include <QTransform>

#include <memory>

#include "map/paint/map_trail_geometry.h"
#include "map/paint/scaled_basemap_cache.h"

namespace orvelle {

// A section of a resampled basemap with a trail stroked over it, as a frame would stroke it
// there: an overview map shows the same section with the same trail frame after frame (only its
// marker moves), and stroking a short trail costs more than the rest of the map.
using KeptTrailSection = std::shared_ptr<const QImage>;

// `section` of `scaled` (a plain copy, in its format) with `geometry` stroked over it as
// strokeMapTrail strokes it through `trail` (world pixels to the section's own pixels), from a
// process-wide cache of the last four (the resampled image and the geometry held weakly, keyed on
// their identities, the section, the transform, the widths and the opacity). Stroked the same way
// on the same pixels, it is the picture the frame would have drawn wherever the stroke does not
// meet a clip's soft edge. None when the section is empty or leaves `scaled`, or nothing is to be
// stroked. Thread: any (a mutex guards the cache; a miss draws outside it).
KeptTrailSection keptTrailSection(const ScaledBasemapImage& scaled, const QRect& section,
                                  const MapTrailGeometryPtr& geometry, const QTransform& trail, double outlineWidth,
                                  double lineWidth, double opacity);
void clearKeptTrailSections();

// With false, keptTrailSection answers none and every frame strokes its trail again, as the map's
// own checks compare the two; true again by default. Any thread.
void keepTrailSections(bool keep);

}  // namespace orvelle
