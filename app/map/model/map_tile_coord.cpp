/*
 * Builds a tile's text key and hashes it, so equal addresses share a file name and each density
 * has its own.
 */
#include "map/model/map_tile_coord.h"

#include "core/sha256_hex.h"

namespace orvelle {

QString MapTileCoord::key() const {
    return QStringLiteral("%1/%2/%3/%4@%5").arg(style).arg(z).arg(x).arg(y).arg(scale);
}

QString MapTileCoord::fileName() const {
    return mapTileFileNameOf(key());
}

QString mapTileFileNameOf(const QString& key) {
    return sha256Hex(key.toUtf8()) + kMapTileFileSuffix;
}

}  // namespace orvelle
