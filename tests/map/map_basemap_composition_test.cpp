/*
 * Checks how a basemap is composed: a request gives a window in world pixels, a fetch callback
 * answers with the bytes of each tile in it, and the usable tiles are stitched into one image. The
 * callbacks here return finished futures, so no server is involved. The first test mixes good and
 * bad tiles in one row; the second covers denser tiles and the cases where no basemap results.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "map/map_tile_fixtures.h"
#include "map/paint/compose_basemap.h"
#include "support/process_support.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// A row of `columns` tiles at zoom 4 starting at tile (3, 5).
MapBasemapRequest tileRow(int columns) {
    // A tile spans 256 world pixels and the right and bottom edges are exclusive. tileRow(2) runs
    // from x 768 to 1280 and from y 1280 to 1536, which is tiles 3 and 4 of row 5.
    return MapBasemapRequest{QStringLiteral("streets"), 4, 3 * 256.0, 5 * 256.0, (3 + columns) * 256.0, 6 * 256.0, 1};
}

QRgb pixelIn(const MapBasemap& basemap, int x, int y) {
    return basemap.image().pixel(x, y);
}

}  // namespace

TEST(MapBasemapComposition, UnusableTilesLeaveTransparentSquares) {
    // By grid index: not an image; a 256 px tile (the first usable one); missing; 128 px (not the
    // first one's size); 256 x 128 (not square); 1056 px (over 1024); another 256 px tile.
    std::vector<std::optional<QByteArray>> answers{QByteArray("<html>not a tile</html>"),
                                                   squarePng(256, Qt::red),
                                                   std::nullopt,
                                                   squarePng(128, Qt::blue),
                                                   squarePng(256, Qt::blue, 128),
                                                   squarePng(1056, Qt::blue),
                                                   squarePng(256, Qt::green)};
    const MapBasemapRequest request = tileRow(static_cast<int>(answers.size()));
    std::vector<MapTileCoord> asked;
    const auto fetch = [&](const MapTileCoord& coord) {
        asked.push_back(coord);
        // The row starts at tile x 3, so subtracting 3 turns a tile's x into its index in the
        // answers.
        return QtFuture::makeReadyFuture(answers[static_cast<std::size_t>(coord.x - 3)]);
    };
    const MapBasemapPtr basemap = awaitFuture(composeBasemap(request, fetch));
    ASSERT_TRUE(basemap);
    EXPECT_EQ(asked.size(), answers.size());
    // The image keeps the full seven columns although five of them stay blank.
    EXPECT_EQ(basemap->image().size(), QSize(7 * 256, 256));
    EXPECT_EQ(basemap->zoom(), 4);
    EXPECT_EQ(basemap->originX(), 3 * 256.0);
    EXPECT_EQ(basemap->originY(), 5 * 256.0);
    EXPECT_EQ(basemap->scale(), 1.0);
    // Only tiles that were drawn are listed: indexes 1 and 6 are tile x 3 + 1 = 4 and 3 + 6 = 9.
    EXPECT_EQ(basemap->tiles(), (std::vector<MapTileCoord>{{QStringLiteral("streets"), 4, 4, 5, 1},
                                                          {QStringLiteral("streets"), 4, 9, 5, 1}}));
    for (int column = 0; column < 7; ++column) {
        SCOPED_TRACE(column);
        const QRgb centre = pixelIn(*basemap, column * 256 + 128, 128);
        if (column == 1) {
            EXPECT_EQ(centre, qRgb(255, 0, 0));
        } else if (column == 6) {
            EXPECT_EQ(centre, qRgb(0, 255, 0));
        } else {
            EXPECT_EQ(qAlpha(centre), 0);
        }
    }
    // A place maps into the image by its world pixels.
    const QPointF corner = basemap->toImagePixels(85.05112878, -180);
    // This latitude and longitude are the north-west corner of the Web Mercator world, world pixel
    // (0, 0). The image starts at (768, 1280) with scale 1, so the corner lies at (-768, -1280),
    // outside the image. The latitude is a rounded value, hence the looser tolerance for y.
    EXPECT_NEAR(corner.x(), -3 * 256.0, 1e-6);
    EXPECT_NEAR(corner.y(), -5 * 256.0, 1e-3);
}

TEST(MapBasemapComposition, TwiceAsDenseTilesGiveScaleTwoAndNoTileGivesNoBasemap) {
    const MapBasemapRequest request = tileRow(2);
    const auto dense = [](const MapTileCoord& coord) {
        return QtFuture::makeReadyFuture(std::optional<QByteArray>(squarePng(512, tileColorFor(coord.x, coord.y))));
    };
    const MapBasemapPtr basemap = awaitFuture(composeBasemap(request, dense));
    ASSERT_TRUE(basemap);
    EXPECT_EQ(basemap->image().size(), QSize(1024, 512));
    // 512 px drawn for 256 world pixels gives 512 / 256 = 2, and two such tiles make the image
    // 1024 wide.
    EXPECT_EQ(basemap->scale(), 2.0);
    // 768 is 512 + 256, the middle of the second tile, which is tile x 4.
    EXPECT_EQ(pixelIn(*basemap, 768, 256), tileColorFor(4, 5).rgb());

    const auto nothing = [](const MapTileCoord&) { return QtFuture::makeReadyFuture(std::optional<QByteArray>()); };
    EXPECT_EQ(awaitFuture(composeBasemap(request, nothing)), nullptr);
    const auto garbage = [](const MapTileCoord&) {
        return QtFuture::makeReadyFuture(std::optional<QByteArray>(QByteArray("\\x89PNG broken")));
    };
    // Bytes that arrive but cannot be decoded end the same way as missing ones: a null basemap,
    // not a blank image.
    EXPECT_EQ(awaitFuture(composeBasemap(request, garbage)), nullptr);
}
