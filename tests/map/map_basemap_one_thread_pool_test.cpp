#include <gtest/gtest.h>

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
// the pool it occupies.
TEST(MapBasemapStitch, FinishesOnAOneThreadPool) {
    const OneThreadPool pool;
    const MapBasemapRequest request{QStringLiteral("streets"), 12, 10 * 256.0, 20 * 256.0, 14 * 256.0, 23 * 256.0, 1};
    QFuture<MapBasemapPtr> composed = composeBasemap(request, [](const MapTileCoord& coord) {
        return QtFuture::makeReadyFuture(std::optional<QByteArray>(squarePng(256, tileColorFor(coord.x, coord.y))));
    });
    ASSERT_TRUE(waitUntil([&] { return composed.isFinished(); }));
    const MapBasemapPtr basemap = composed.result();
    ASSERT_TRUE(basemap);
    EXPECT_EQ(basemap->tiles().size(), 12u);
    EXPECT_EQ(basemap->image().pixelColor(256 * 3 + 10, 256 * 2 + 10), tileColorFor(13, 22));

    // And stitching directly on a pool thread, as the composition does.
    std::vector<std::optional<QByteArray>> bytes;
    for (const MapTileCoord& coord : mapBasemapTileGrid(request)) {
        bytes.emplace_back(squarePng(256, tileColorFor(coord.x, coord.y)));
    }
    QFuture<MapBasemapPtr> direct = QtConcurrent::run([&] { return stitchBasemap(request, bytes); });
    ASSERT_TRUE(waitUntil([&] { return direct.isFinished(); }));
    EXPECT_TRUE(direct.result());
}
