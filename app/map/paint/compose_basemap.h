#pragma once

#include <QByteArray>
#include <QFuture>
#include <QObject>

#include <functional>
#include <optional>
#include <vector>

#include "map/model/map_basemap_request.h"
#include "map/model/map_tile_coord.h"
#include "map/paint/map_basemap.h"

namespace orvelle {

// The most tiles a basemap is made of; a larger window is composed at a lower zoom (at zoom 0
// whatever it needs).
inline constexpr int64_t kMaxMapBasemapTiles = 64;

using MapTileFetch = std::function<QFuture<std::optional<QByteArray>>(const MapTileCoord&)>;

// `request`, zoomed out until its window needs at most kMaxMapBasemapTiles tiles.
MapBasemapRequest mapBasemapRequestWithinTileLimit(const MapBasemapRequest& request);

// The request's tiles row by row, numbers neither wrapped nor clamped to the world.
std::vector<MapTileCoord> mapBasemapTileGrid(const MapBasemapRequest& request);

// Stitches fetched tiles (`bytes` by grid index of `request`'s grid, none where missing) into
// one basemap: the first tile in grid order whose header declares a square of at most 1024
// pixels sets the size; a tile declaring another size is left out before it is decoded, and so
// is one that does not decode, its square transparent. Null when no tile decoded or the image
// cannot be made. Decodes in parallel on the map's own decoding threads (never the global pool,
// so it may run on any thread of that pool); call it on a worker.
MapBasemapPtr stitchBasemap(const MapBasemapRequest& request, const std::vector<std::optional<QByteArray>>& bytes);

// Fetches every tile of the request (lowered to the tile limit) at once through `fetch`, and
// stitches them (stitchBasemap) on the thread pool once the last has answered. Finishes with null when nothing
// could be composed. Call it where `fetch` may be called (the UI thread for the provider's gate).
QFuture<MapBasemapPtr> composeBasemap(const MapBasemapRequest& request, const MapTileFetch& fetch);

}  // namespace orvelle
