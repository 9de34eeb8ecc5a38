#include "map/model/disk_cached_map_tile_source.h"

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
    const auto answer = [promise](std::optional<QByteArray> bytes) {
        promise->addResult(std::move(bytes));
        promise->finish();
    };
    QFuture<std::optional<QByteArray>> read = QtConcurrent::run([file] { return readCachedMapTile(file); });
    whenFutureEnds<std::optional<QByteArray>>(
        read, &context_, [this, coord, file, answer](QFuture<std::optional<QByteArray>> done) {
            std::optional<QByteArray> cached = done.resultCount() > 0 ? done.result() : std::nullopt;
            if (cached) {
                answer(std::move(cached));
                return;
            }
            whenFutureEnds<std::optional<QByteArray>>(
                inner_.fetchTile(coord), &context_, [file, answer](QFuture<std::optional<QByteArray>> fetched) {
                    std::optional<QByteArray> bytes =
                        fetched.resultCount() > 0 && !fetched.isCanceled() ? fetched.result() : std::nullopt;
                    if (bytes && !bytes->isEmpty()) {
                        // Written whole or not at all; a failure only costs a later fetch.
                        static_cast<void>(QtConcurrent::run([file, data = *bytes] {
                            static_cast<void>(writeFileAtomically(file, data));
                        }));
                    }
                    answer(std::move(bytes));
                });
        });
    return result;
}

}  // namespace orvelle
