#include "map/paint/compose_basemap.h"

#include <QtConcurrent/QtConcurrentMap>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <cstring>
#include <numeric>

#include "map/model/map_mercator.h"
#include "map/paint/map_tile_image.h"
#include "util/model/future_outcome.h"

namespace orvelle {

MapBasemapRequest mapBasemapRequestWithinTileLimit(const MapBasemapRequest& request) {
    MapBasemapRequest lowered = request;
    while (lowered.tileColumns() * lowered.tileRows() > kMaxMapBasemapTiles && lowered.zoom >= 1) {
        lowered = lowered.zoomedOut();
    }
    return lowered;
}

std::vector<MapTileCoord> mapBasemapTileGrid(const MapBasemapRequest& request) {
    std::vector<MapTileCoord> grid;
    const int64_t columns = request.tileColumns();
    const int64_t rows = request.tileRows();
    if (columns <= 0 || rows <= 0) {
        return grid;
    }
    grid.reserve(static_cast<std::size_t>(columns * rows));
    for (int64_t row = 0; row < rows; ++row) {
        for (int64_t column = 0; column < columns; ++column) {
            grid.push_back(MapTileCoord{request.styleId, request.zoom, static_cast<int32_t>(request.firstTileX() + column),
                                        static_cast<int32_t>(request.firstTileY() + row), request.scale});
        }
    }
    return grid;
}

namespace {

// The tiles of one composition as they arrive, from whichever thread finished each fetch: each
// writes its own slot, and the last one starts the stitching on the pool.
struct TileArrivals {
    MapBasemapRequest request;
    std::vector<MapTileCoord> grid;
    std::vector<std::optional<QByteArray>> bytes;
    std::atomic<std::size_t> outstanding = 0;
    QPromise<MapBasemapPtr> promise;
};

// A tile decoded in the basemap's own format, so stitching it in is a plain copy; null when it
// does not declare, or decode to, a square of `side` pixels.
// Converted a band of rows at a time: Qt splits the conversion of an image of more than 65,536
// pixels over its global pool and waits for it, and the stitch that waits for this decode may be
// what holds that pool's last thread (one core, or every thread drawing export frames).
QImage decodedTileOf(const QByteArray& bytes, int side) {
    const QImage decoded = decodeMapTile(bytes, side);
    if (decoded.isNull() || decoded.format() == QImage::Format_RGBA8888_Premultiplied) {
        return decoded;
    }
    QImage tile(decoded.size(), QImage::Format_RGBA8888_Premultiplied);
    if (tile.isNull()) {
        return tile;
    }
    const int bandRows = std::max(1, 65536 / std::max(1, decoded.width()) - 1);
    const auto rowBytes = static_cast<std::size_t>(decoded.width()) * 4;
    for (int top = 0; top < decoded.height(); top += bandRows) {
        const int rows = std::min(bandRows, decoded.height() - top);
        QImage rowsOfDecoded(decoded.constScanLine(top), decoded.width(), rows, decoded.bytesPerLine(),
                             decoded.format());
        rowsOfDecoded.setColorTable(decoded.colorTable());  // a palette tile's colours
        const QImage band = rowsOfDecoded.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        for (int row = 0; row < rows; ++row) {
            std::memcpy(tile.scanLine(top + row), band.constScanLine(row), rowBytes);
        }
    }
    return tile;
}

// The decoders' own threads. The stitch itself runs on the global pool and waits for its
// decoders: had they been queued on the same pool, a pool of one thread (or one whose threads
// are all stitching) would wait on itself for ever.
QThreadPool& mapTileDecodePool() {
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool();
        made->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
        made->setExpiryTimeout(10000);
        return made;
    }();
    return *pool;
}

// Copies `tile` into `image` with its top-left corner at (left, top) pixels.
void copyTileInto(QImage& image, const QImage& tile, int left, int top) {
    const auto rowBytes = static_cast<std::size_t>(tile.width()) * 4;
    for (int row = 0; row < tile.height(); ++row) {
        std::memcpy(image.scanLine(top + row) + static_cast<std::size_t>(left) * 4, tile.constScanLine(row), rowBytes);
    }
}

void clearSquare(QImage& image, int left, int top, int side) {
    const auto rowBytes = static_cast<std::size_t>(side) * 4;
    for (int row = 0; row < side; ++row) {
        std::memset(image.scanLine(top + row) + static_cast<std::size_t>(left) * 4, 0, rowBytes);
    }
}

}  // namespace

MapBasemapPtr stitchBasemap(const MapBasemapRequest& request, const std::vector<std::optional<QByteArray>>& bytes) {
    const std::vector<MapTileCoord> grid = mapBasemapTileGrid(request);
    const int64_t columns = request.tileColumns();
    // The first tile whose header declares an acceptable square sets the size every other tile
    // must declare, before anything is decoded: a hostile answer cannot make the decoders
    // allocate more than a grid of such squares.
    std::optional<int> side;
    for (const std::optional<QByteArray>& tile : bytes) {
        if (tile && (side = mapTileHeaderSide(*tile))) {
            break;
        }
    }
    if (!side || grid.size() != bytes.size()) {
        return nullptr;
    }
    const int tilePx = *side;
    std::vector<std::size_t> indices(bytes.size());
    std::iota(indices.begin(), indices.end(), std::size_t{0});
    std::vector<QImage> tiles = QtConcurrent::blockingMapped<std::vector<QImage>>(
        &mapTileDecodePool(), indices, [&bytes, tilePx](std::size_t index) { return bytes[index] ? decodedTileOf(*bytes[index], tilePx) : QImage(); });
    const bool anyTile = std::any_of(tiles.begin(), tiles.end(), [](const QImage& tile) { return !tile.isNull(); });
    if (!anyTile || columns * tilePx > INT32_MAX || request.tileRows() * tilePx > INT32_MAX) {
        return nullptr;
    }
    QImage image(static_cast<int>(columns * tilePx), static_cast<int>(request.tileRows() * tilePx),
                 QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull()) {
        return nullptr;
    }
    std::vector<MapTileCoord> drawn;
    for (std::size_t index = 0; index < tiles.size(); ++index) {
        const int left = static_cast<int>(static_cast<int64_t>(index) % columns) * tilePx;
        const int top = static_cast<int>(static_cast<int64_t>(index) / columns) * tilePx;
        if (tiles[index].isNull()) {
            // A missing tile leaves its square transparent.
            clearSquare(image, left, top, tilePx);
            continue;
        }
        copyTileInto(image, tiles[index], left, top);
        tiles[index] = QImage();
        drawn.push_back(grid[index]);
    }
    return std::make_shared<const MapBasemap>(std::move(image), std::move(drawn), request.zoom,
                                              static_cast<double>(request.firstTileX()) * kMapTileWorldPixels,
                                              static_cast<double>(request.firstTileY()) * kMapTileWorldPixels,
                                              tilePx / kMapTileWorldPixels);
}

namespace {

void stitchArrivals(const std::shared_ptr<TileArrivals>& arrivals) {
    static_cast<void>(QtConcurrent::run([arrivals] {
        try {
            arrivals->promise.addResult(stitchBasemap(arrivals->request, arrivals->bytes));
        } catch (...) {
            arrivals->promise.setException(std::current_exception());
        }
        arrivals->bytes.clear();
        arrivals->promise.finish();
    }));
}

}  // namespace

QFuture<MapBasemapPtr> composeBasemap(const MapBasemapRequest& request, const MapTileFetch& fetch) {
    auto arrivals = std::make_shared<TileArrivals>();
    arrivals->request = mapBasemapRequestWithinTileLimit(request);
    arrivals->grid = mapBasemapTileGrid(arrivals->request);
    arrivals->promise.start();
    QFuture<MapBasemapPtr> result = arrivals->promise.future();
    if (arrivals->grid.empty()) {
        arrivals->promise.addResult(MapBasemapPtr());
        arrivals->promise.finish();
        return result;
    }
    arrivals->bytes.resize(arrivals->grid.size());
    arrivals->outstanding = arrivals->grid.size();
    const std::vector<MapTileCoord> grid = arrivals->grid;
    for (std::size_t index = 0; index < grid.size(); ++index) {
        // Taken where the fetch finishes (for the provider's gate, the UI thread), with no posted
        // call of its own; a failed or cancelled fetch counts as a missing tile.
        const auto arrived = [arrivals, index](std::optional<QByteArray> bytes) {
            arrivals->bytes[index] = std::move(bytes);
            if (arrivals->outstanding.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                stitchArrivals(arrivals);
            }
        };
        fetch(grid[index])
            .then(QtFuture::Launch::Sync,
                  [arrived](QFuture<std::optional<QByteArray>> done) {
                      arrived(futureFailure(done) == nullptr && done.resultCount() > 0 ? done.result() : std::nullopt);
                  })
            .onCanceled([arrived] { arrived(std::nullopt); });
    }
    return result;
}

}  // namespace orvelle
