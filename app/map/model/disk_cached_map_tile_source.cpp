#include "map/model/disk_cached_map_tile_source.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

#include "core/atomic_file_write.h"
#include "core/file_bytes.h"
#include "core/path_join.h"
#include "map/model/http_map_tile_source.h"
#include "util/model/future_outcome.h"

namespace orvelle {

std::optional<QByteArray> readCachedMapTile(const QString& file) {
    const std::optional<std::string> bytes = readSmallFileBytes(file, static_cast<std::size_t>(kMaxMapTileBodyBytes));
    // An empty file is what a write cut short before its first byte leaves: no tile.
    if (!bytes || bytes->empty()) {
        return std::nullopt;
    }
    return QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size()));
}

DiskCachedMapTileSource::DiskCachedMapTileSource(MapTileSource& inner, QString cacheFolder)
    : inner_(inner), cacheFolder_(std::move(cacheFolder)) {}

QString DiskCachedMapTileSource::fileFor(const MapTileCoord& coord) const {
    return joinPath(cacheFolder_, coord.fileName());
}

QFuture<std::optional<QByteArray>> DiskCachedMapTileSource::fetchTile(const MapTileCoord& coord) {
    const QString file = fileFor(coord);
    auto promise = std::make_shared<QPromise<std::optional<QByteArray>>>();
    promise->start();
    QFuture<std::optional<QByteArray>> result = promise->future();
    std::weak_ptr<bool> alive = alive_;
    // A tile on disk answers from the reading thread; only a miss comes back to the UI thread,
    // where the inner source is asked (the source may be gone by then).
    static_cast<void>(QtConcurrent::run([this, alive, coord, file, promise] {
        if (std::optional<QByteArray> cached = readCachedMapTile(file)) {
            promise->addResult(std::move(cached));
            promise->finish();
            return;
        }
        QMetaObject::invokeMethod(QCoreApplication::instance(), [this, alive, coord, file, promise] {
            if (!alive.lock()) {
                return;
            }
            fetchFromInner(coord, file, promise);
        });
    }));
    return result;
}

void DiskCachedMapTileSource::fetchFromInner(const MapTileCoord& coord, const QString& file,
                                             const std::shared_ptr<QPromise<std::optional<QByteArray>>>& promise) {
    whenFutureEnds<std::optional<QByteArray>>(
        inner_.fetchTile(coord), &context_, [file, promise](QFuture<std::optional<QByteArray>> fetched) {
            std::optional<QByteArray> bytes =
                fetched.resultCount() > 0 && !fetched.isCanceled() ? fetched.result() : std::nullopt;
            if (!bytes || bytes->isEmpty()) {
                promise->addResult(std::nullopt);
                promise->finish();
                return;
            }
            // Answered once the file is in place, so whoever records the tile finds it. Written
            // whole or not at all; a failure only costs a later fetch.
            static_cast<void>(QtConcurrent::run([file, data = std::move(*bytes), promise] {
                static_cast<void>(writeFileAtomically(file, data));
                promise->addResult(data);
                promise->finish();
            }));
        });
}

}  // namespace orvelle
