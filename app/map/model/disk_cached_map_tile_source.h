#pragma once

#include <QObject>
#include <QPromise>
#include <QString>

#include <memory>

#include "map/model/map_tile_source.h"

namespace orvelle {

// The tile cache folder in front of another source: a tile whose file is there (and not empty)
// comes from disk with no request; otherwise the inner source is asked and a tile it gives is
// written back. Files are written whole through a ".tmp" sibling, so a kill or a full disk
// never leaves a cut tile behind; a failed write-back is ignored. Reads and writes run on the
// thread pool, and a fetched tile is answered once its file is written. fetchTile is called on
// the UI thread; its future may finish on a pool thread.
class DiskCachedMapTileSource final : public MapTileSource {
public:
    DiskCachedMapTileSource(MapTileSource& inner, QString cacheFolder);

    QFuture<std::optional<QByteArray>> fetchTile(const MapTileCoord& coord) override;

    const QString& cacheFolder() const { return cacheFolder_; }
    // The cache file of a tile.
    QString fileFor(const MapTileCoord& coord) const;

private:
    void fetchFromInner(const MapTileCoord& coord, const QString& file,
                        const std::shared_ptr<QPromise<std::optional<QByteArray>>>& promise);

    MapTileSource& inner_;
    QString cacheFolder_;
    QObject context_;  // continuations end with the source
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // checked on the UI thread by posted misses
};

// The bytes of a cached tile file: none when it is missing, unreadable, empty, not a regular
// file or longer than a tile may be.
std::optional<QByteArray> readCachedMapTile(const QString& file);

}  // namespace orvelle
