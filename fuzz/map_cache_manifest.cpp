// The map-cache manifest reader on outside text: whatever it keeps must name a tile file by its
// key's digest, and an address it keeps must build that key within the limits.
#include <cstdlib>

#include "fuzz_support.h"
#include "map/model/map_cache_manifest.h"

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<MapCacheManifest> manifest = readMapCacheManifest(fuzz::bytesOf(data, size));
    if (!manifest) {
        return 0;
    }
    for (const MapCacheManifestTile& tile : manifest->tiles) {
        if (!isMapTileFileName(tile.fileName) || mapTileFileNameOf(tile.key) != tile.fileName) {
            std::abort();
        }
        if (tile.coord && (tile.coord->key() != tile.key || tile.coord->z < 0 || tile.coord->z > kMaxMapTileZoom ||
                           (tile.coord->scale != 1 && tile.coord->scale != 2))) {
            std::abort();
        }
    }
    return 0;
}
