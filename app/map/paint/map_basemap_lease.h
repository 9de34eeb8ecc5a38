#pragma once

#include <functional>

#include "map/paint/map_overlay_painter_factory.h"

namespace orvelle {

// A composed basemap lent to one drawing, with the callback that hands it back. Whoever holds a
// lease calls `release` when the basemap is no longer drawn; a second call does nothing. Release
// on the UI thread.
struct MapBasemapLease {
    MapBasemapPtr basemap;
    std::function<void()> release;
};

}  // namespace orvelle
