#pragma once

#include <QObject>
#include <QString>

#include "map/model/map_tile_source.h"

namespace orvelle {

// The tile cache folder in front of another source: a tile whose file is there (and not empty)
// comes from disk with no request; otherwise the inner source is asked and a tile it gives is
// written back. Files are written whole through a ".tmp" sibling, so a kill or a full disk
// never leaves a cut tile behind; a failed write-back is ignored. Reads and writes run on the
// thread pool; fetchTile is called, and answers, on the UI thread.
class DiskCachedMapTileSource final : public MapTileSource {
public:
    DiskCachedMapTileSource(MapTileSource& inner, QString cacheFolder);

    QFuture<std::optional<QByteArray>> fetchTile(const MapTileCoord& coord) override;

    const QString& cacheFolder() const { return cacheFolder_; }
    // The cache file of a tile.
    QString fileFor(const MapTileCoord& coord) const;

private:
    MapTileSource& inner_;
    QString cacheFolder_;
    QObject context_;  // continuations end with the source
};

// The bytes of a cached tile file: none when it is missing, unreadable, empty, not a regular
// file or longer than a tile may be.
std::optional<QByteArray> readCachedMapTile(const QString& file);

}  // namespace orvelle
