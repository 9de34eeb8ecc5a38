#include <gtest/gtest.h>

#include <cstring>

#include <QBuffer>
#include <QImage>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "map/map_tile_fixtures.h"
#include "map/paint/compose_basemap.h"
#include "support/event_loop.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// The global pool held at one thread for the test's length: an export pinned to one core, or a
// machine whose other threads are all busy drawing frames.
class OneThreadPool {
public:
    OneThreadPool() : before_(QThreadPool::globalInstance()->maxThreadCount()) {
        QThreadPool::globalInstance()->setMaxThreadCount(1);
    }
    ~OneThreadPool() { QThreadPool::globalInstance()->setMaxThreadCount(before_); }

private:
    int before_;
};

}  // namespace

// The stitch runs on the pool and decodes tiles in parallel; it must not wait on work queued on
// the pool it occupies. Tiles of 512 px are large enough for Qt to split their conversion over
// that pool.
class MapBasemapStitchOnOneThread : public ::testing::TestWithParam<int> {};

TEST_P(MapBasemapStitchOnOneThread, Finishes) {
    const int side = GetParam();
    const OneThreadPool pool;
    const MapBasemapRequest request{QStringLiteral("streets"), 12, 10 * 256.0, 20 * 256.0, 14 * 256.0, 23 * 256.0, 1};
    QFuture<MapBasemapPtr> composed = composeBasemap(request, [side](const MapTileCoord& coord) {
        return QtFuture::makeReadyFuture(std::optional<QByteArray>(squarePng(side, tileColorFor(coord.x, coord.y))));
    });
    ASSERT_TRUE(waitUntil([&] { return composed.isFinished(); }));
    const MapBasemapPtr basemap = composed.result();
    ASSERT_TRUE(basemap);
    EXPECT_EQ(basemap->tiles().size(), 12u);
    EXPECT_EQ(basemap->image().pixelColor(side * 3 + 10, side * 2 + 10), tileColorFor(13, 22));

    // And stitching directly on a pool thread, as the composition does.
    std::vector<std::optional<QByteArray>> bytes;
    for (const MapTileCoord& coord : mapBasemapTileGrid(request)) {
        bytes.emplace_back(squarePng(side, tileColorFor(coord.x, coord.y)));
    }
    QFuture<MapBasemapPtr> direct = QtConcurrent::run([&] { return stitchBasemap(request, bytes); });
    ASSERT_TRUE(waitUntil([&] { return direct.isFinished(); }));
    EXPECT_TRUE(direct.result());
}

INSTANTIATE_TEST_SUITE_P(TileSides, MapBasemapStitchOnOneThread, ::testing::Values(256, 512));

// Tile servers often send palette PNGs; a tile converted band by band keeps its palette's colours.
TEST(MapBasemapStitch, PaletteTilesKeepTheirColours) {
    const MapBasemapRequest request{QStringLiteral("streets"), 12, 10 * 256.0, 20 * 256.0, 12 * 256.0, 21 * 256.0, 1};
    std::vector<std::optional<QByteArray>> bytes;
    for (const MapTileCoord& coord : mapBasemapTileGrid(request)) {
        QImage tile(512, 512, QImage::Format_Indexed8);
        tile.setColorTable({tileColorFor(coord.x, coord.y).rgb(), qRgb(255, 255, 255)});
        tile.fill(0);
        for (int y = 300; y < 310; ++y) {
            std::memset(tile.scanLine(y), 1, 512);
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(tile.save(&buffer, "PNG"));
        bytes.emplace_back(png);
    }
    const MapBasemapPtr basemap = stitchBasemap(request, bytes);
    ASSERT_TRUE(basemap);
    EXPECT_EQ(basemap->image().pixelColor(512 + 10, 10), tileColorFor(11, 20));
    EXPECT_EQ(basemap->image().pixelColor(512 + 10, 305), QColor(255, 255, 255));
    EXPECT_EQ(basemap->image().pixelColor(10, 511), tileColorFor(10, 20));
}
