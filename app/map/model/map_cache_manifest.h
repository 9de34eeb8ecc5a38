#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "map/model/map_tile_coord.h"

namespace orvelle {

// One tile a project uses: its key and cache file name, the tile address and the file's length
// when it was registered (0 when the file was missing or unreadable).
struct MapCacheEntry {
    QString key;
    QString fileName;
    MapTileCoord coord;
    int64_t bytes = 0;

    Json toJson() const;
    bool operator==(const MapCacheEntry&) const = default;
};

// Bounds of what a manifest from disk may hold; anything past them is not read.
inline constexpr std::size_t kMaxMapCacheManifestBytes = 8 * 1024 * 1024;
inline constexpr int kMaxMapTileZoom = 30;

// One element of a manifest that names a tile file: `key` hashes to `fileName`. `coord` is set
// only when the element also carries an address that builds that key (style text, z in 0..30,
// x and y exact 32-bit integers, scale 1 or 2): only such tiles are registered again.
struct MapCacheManifestTile {
    QString key;
    QString fileName;
    std::optional<MapTileCoord> coord;
};

struct MapCacheManifest {
    std::optional<QString> projectId;  // none when missing or not text
    std::vector<MapCacheManifestTile> tiles;
};

// A manifest's text as read from disk: none unless it is a JSON object whose `tiles` is a list;
// elements that fail the checks above are left out.
std::optional<MapCacheManifest> readMapCacheManifest(std::string_view text);

// The manifest text (two-space indentation) of `entries`, in the order given.
std::string mapCacheManifestText(const QString& projectId, const std::vector<MapCacheEntry>& entries);

// A name a cache or snapshot folder may hold: 64 lower-case hex digits and ".tile".
bool isMapTileFileName(const QString& name);

}  // namespace orvelle
