#include "map/paint/compose_basemap.h"

#include <QPainter>
#include <QPromise>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <memory>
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

MapBasemapPtr stitchBasemap(const MapBasemapRequest& request, const std::vector<std::optional<QByteArray>>& bytes) {
    const int64_t columns = request.tileColumns();
    const std::vector<MapTileCoord> grid = mapBasemapTileGrid(request);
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
    std::vector<std::size_t> indices(bytes.size());
    std::iota(indices.begin(), indices.end(), std::size_t{0});
    std::vector<QImage> decoded = QtConcurrent::blockingMapped<std::vector<QImage>>(
        indices, [&bytes, tileSide = *side](std::size_t index) {
            return bytes[index] ? decodeMapTile(*bytes[index], tileSide) : QImage();
        });

    const int tilePx = *side;
    const int64_t width = columns * tilePx;
    const int64_t height = request.tileRows() * tilePx;
    if (width > INT32_MAX || height > INT32_MAX) {
        return nullptr;
    }
    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull()) {
        return nullptr;
    }
    image.fill(Qt::transparent);
    std::vector<MapTileCoord> drawn;
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        for (std::size_t index = 0; index < decoded.size(); ++index) {
            if (decoded[index].isNull()) {
                continue;
            }
            const auto column = static_cast<int64_t>(index) % columns;
            const auto row = static_cast<int64_t>(index) / columns;
            painter.drawImage(QPoint(static_cast<int>(column * tilePx), static_cast<int>(row * tilePx)), decoded[index]);
            decoded[index] = QImage();
            drawn.push_back(grid[index]);
        }
    }
    if (drawn.empty()) {
        return nullptr;
    }
    return std::make_shared<const MapBasemap>(std::move(image), std::move(drawn), request.zoom,
                                              static_cast<double>(request.firstTileX()) * kMapTileWorldPixels,
                                              static_cast<double>(request.firstTileY()) * kMapTileWorldPixels,
                                              tilePx / kMapTileWorldPixels);
}

namespace {

// The tiles of one composition as they arrive, on the UI thread.
struct TileArrivals {
    MapBasemapRequest request;
    std::vector<std::optional<QByteArray>> bytes;
    std::size_t outstanding = 0;
    QPromise<MapBasemapPtr> promise;
};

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

QFuture<MapBasemapPtr> composeBasemap(const MapBasemapRequest& request, const MapTileFetch& fetch, QObject* context) {
    auto arrivals = std::make_shared<TileArrivals>();
    arrivals->request = mapBasemapRequestWithinTileLimit(request);
    arrivals->promise.start();
    QFuture<MapBasemapPtr> result = arrivals->promise.future();
    const std::vector<MapTileCoord> grid = mapBasemapTileGrid(arrivals->request);
    if (grid.empty()) {
        arrivals->promise.addResult(MapBasemapPtr());
        arrivals->promise.finish();
        return result;
    }
    arrivals->bytes.resize(grid.size());
    arrivals->outstanding = grid.size();
    for (std::size_t index = 0; index < grid.size(); ++index) {
        whenFutureEnds<std::optional<QByteArray>>(
            fetch(grid[index]), context, [arrivals, index](QFuture<std::optional<QByteArray>> done) {
                if (done.resultCount() > 0 && !done.isCanceled() && futureFailure(done) == nullptr) {
                    arrivals->bytes[index] = done.result();
                }
                if (--arrivals->outstanding == 0) {
                    stitchArrivals(arrivals);
                }
            });
    }
    return result;
}

}  // namespace orvelle
