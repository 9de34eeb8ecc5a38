#pragma once

#include <QString>

#include <cstdint>

namespace orvelle {

// The address of one map tile: the style identifier, the zoom, the tile column and row and the
// pixel density asked of the service (1 or 2; the world-pixel grid is the same for both).
struct MapTileCoord {
    QString style;
    int z = 0;
    int32_t x = 0;
    int32_t y = 0;
    int scale = 1;

    // "style/z/x/y@scale": the tile's name in the disk cache, the cache registry and its manifest.
    QString key() const;
    // The cache file name: the SHA-256 of the key's UTF-8 bytes in lower-case hex, then ".tile".
    QString fileName() const;

    bool operator==(const MapTileCoord&) const = default;
};

inline constexpr QLatin1String kMapTileFileSuffix{".tile"};

// fileName() of a key given as text.
QString mapTileFileNameOf(const QString& key);

}  // namespace orvelle
