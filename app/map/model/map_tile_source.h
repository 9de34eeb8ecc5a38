#pragma once

#include <QByteArray>
#include <QFuture>

#include <optional>

#include "map/model/map_tile_coord.h"

namespace orvelle {

// Turns a tile address into the tile's encoded image bytes. Every failure is none, never an
// exception. Called on the UI thread; the future finishes there.
class MapTileSource {
public:
    virtual ~MapTileSource() = default;
    virtual QFuture<std::optional<QByteArray>> fetchTile(const MapTileCoord& coord) = 0;
};

}  // namespace orvelle
