#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <cmath>
#include <limits>
#include <numbers>

#include "map/model/map_basemap_request.h"
#include "map/model/map_mercator.h"
#include "map/model/map_tile_coord.h"
#include "map/paint/compose_basemap.h"

using namespace orvelle;

namespace {

TelemetryTrackPoints trackOf(std::vector<std::pair<double, double>> latLon) {
    std::vector<TelemetryTrackPoint> points;
    for (const auto& [latitude, longitude] : latLon) {
        TelemetryTrackPoint point;
        point.latitudeDeg = latitude;
        point.longitudeDeg = longitude;
        points.push_back(point);
    }
    return std::make_shared<const std::vector<TelemetryTrackPoint>>(std::move(points));
}

MapOverlaySettings::Ptr mapSettings(MapViewMode mode, int followZoom = 15) {
    return MapOverlaySettings().copyWith({.style = MapStyleId::outdoor, .mode = mode, .followZoom = followZoom});
}

TelemetrySnapshot::Ptr snapshotAt(std::optional<double> latitude, std::optional<double> longitude) {
    auto snapshot = std::make_shared<TelemetrySnapshot>();
    snapshot->latitudeDeg = latitude;
    snapshot->longitudeDeg = longitude;
    return snapshot;
}

// A window of whole tiles: `columns` x `rows` starting at tile (x, y).
MapBasemapRequest tileWindow(int zoom, int x, int y, int columns, int rows, int scale = 2) {
    return MapBasemapRequest{QStringLiteral("streets"), zoom, x * 256.0, y * 256.0, (x + columns) * 256.0,
                             (y + rows) * 256.0, scale};
}

}  // namespace

TEST(MapTileKeys, KeysAndCacheFileNames) {
    const MapTileCoord tile{QStringLiteral("streets"), 15, 5412, 12345, 2};
    EXPECT_EQ(tile.key(), "streets/15/5412/12345@2");
    const QString expected =
        QString::fromLatin1(QCryptographicHash::hash("streets/15/5412/12345@2", QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(tile.fileName(), expected + ".tile");
    EXPECT_EQ(tile.fileName().size(), 64 + 5);
    MapTileCoord single = tile;
    single.scale = 1;
    EXPECT_NE(single.fileName(), tile.fileName());
    EXPECT_EQ(MapTileCoord({QStringLiteral("a b"), 0, -1, 3, 1}).key(), "a b/0/-1/3@1");

    // A window of whole tiles: an edge exactly on 256 * k ends at column k - 1.
    EXPECT_TRUE(tileWindow(15, 5410, 12343, 5, 4).key().endsWith("/z15/s2/x5410/y12343/5x4"));
    MapBasemapRequest past = tileWindow(15, 5410, 12343, 5, 4);
    past.right += 0.01;
    EXPECT_TRUE(past.key().endsWith("/6x4"));
    MapBasemapRequest negative = tileWindow(3, -1, -2, 1, 1, 1);
    EXPECT_EQ(negative.key(), "streets/z3/s1/x-1/y-2/1x1");
}

TEST(MapTileKeys, MercatorMatchesTheWorldGrid) {
    EXPECT_DOUBLE_EQ(mercatorX(0, -180), 0.0);
    EXPECT_DOUBLE_EQ(mercatorX(0, 0), 128.0);
    EXPECT_DOUBLE_EQ(mercatorX(2, 180), 1024.0);
    EXPECT_NEAR(mercatorY(0, 0), 128.0, 1e-9);
    EXPECT_NEAR(mercatorY(1, 85.05112878), 0.0, 1e-4);
    // Beyond the limits the edges hold.
    EXPECT_DOUBLE_EQ(mercatorX(1, 500), 512.0);
    EXPECT_NEAR(mercatorY(1, -90), 512.0, 1e-4);
}

TEST(MapBasemapRequests, OverviewFitsTheTrackAtTheHighestZoomThatNeedsNoShrinking) {
    struct Case {
        const char* name;
        double width;
        double height;
        TelemetryTrackPoints track;
        int zoom;
    };
    const std::vector<Case> cases{
        // One point: both spans pad to 12 world pixels, which fit any box of 64 pixels or more.
        {"one point", 300, 200, trackOf({{47.3, 8.5}}), 19},
        {"one point in a 40 px box", 40, 40, trackOf({{47.3, 8.5}}), 19},
        // 90 degrees of longitude are 64 world pixels at zoom 0; padded 8 % each side, they fit
        // 800 pixels at zoom 3 (594) but not at zoom 4 (1188).
        {"a quarter of the equator", 800, 800, trackOf({{0, 0}, {0, 90}}), 3},
        // Points without finite coordinates are left out of the fit.
        {"with a NaN point", 300, 200, trackOf({{47.3, 8.5}, {std::nan(""), 8.6}}), 19},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const auto request =
            mapBasemapRequestFor(test.width, test.height, 1.0, mapSettings(MapViewMode::overview), nullptr, test.track);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->zoom, test.zoom);
        EXPECT_EQ(request->styleId, "outdoor");
        EXPECT_EQ(request->scale, 1);
        const double w = std::max(64.0, test.width);
        const double h = std::max(64.0, test.height);
        EXPECT_LE(request->right - request->left, w + 1e-6);
        EXPECT_LE(request->bottom - request->top, h + 1e-6);
        // The box's proportions are kept.
        EXPECT_NEAR((request->right - request->left) / (request->bottom - request->top), w / h, 1e-9);
    }
    // A box under 64 pixels asks as a 64-pixel box.
    EXPECT_EQ(mapBasemapRequestFor(40, 10, 2.0, mapSettings(MapViewMode::overview), nullptr, trackOf({{1, 2}})),
              mapBasemapRequestFor(64, 64, 2.0, mapSettings(MapViewMode::overview), nullptr, trackOf({{1, 2}})));
}

TEST(MapBasemapRequests, FollowCentresOnTheSnapshotWithAOneTileMargin) {
    const auto track = trackOf({{47.0, 8.0}, {47.37, 8.54}});
    const auto settings = mapSettings(MapViewMode::follow, 15);
    const auto request = mapBasemapRequestFor(400, 200, 2.0, settings, snapshotAt(47.37, 8.54), track);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->zoom, 15);
    EXPECT_EQ(request->scale, 2);
    const double cx = mercatorX(15, 8.54);
    const double cy = mercatorY(15, 47.37);
    EXPECT_DOUBLE_EQ(request->left, cx - 512);
    EXPECT_DOUBLE_EQ(request->right, cx + 512);
    // 512 across at 2:1 shows 256 down, plus 256 above and below.
    EXPECT_DOUBLE_EQ(request->top, cy - 384);
    EXPECT_DOUBLE_EQ(request->bottom, cy + 384);

    // Without a snapshot position the last track point is followed.
    EXPECT_EQ(mapBasemapRequestFor(400, 200, 2.0, settings, snapshotAt(std::nullopt, std::nullopt), track), request);

    // A centre a quarter tile from the window's tile edges: a move of 10 world pixels keeps the
    // key, a move of a whole tile does not.
    const double world = 256.0 * std::ldexp(1.0, 15);
    const auto longitudeAt = [&](double x) { return x / world * 360.0 - 180.0; };
    const auto latitudeAt = [&](double y) {
        return std::atan(std::sinh(std::numbers::pi * (1.0 - 2.0 * y / world))) * 180.0 / std::numbers::pi;
    };
    const double tileX = 5412 * 256.0 + 128;
    const double tileY = 12345 * 256.0 + 64;
    const auto at = [&](double x, double y) {
        return mapBasemapRequestFor(400, 200, 2.0, settings, snapshotAt(latitudeAt(y), longitudeAt(x)), track);
    };
    const auto centred = at(tileX, tileY);
    ASSERT_TRUE(centred);
    EXPECT_EQ(centred->firstTileX(), 5410);
    EXPECT_EQ(at(tileX + 10, tileY - 10)->key(), centred->key());
    EXPECT_NE(at(tileX + 256, tileY)->key(), centred->key());
    EXPECT_NE(at(tileX, tileY + 256)->key(), centred->key());
}

TEST(MapBasemapRequests, NoRequestWithoutAPlaceToShow) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const auto follow = mapSettings(MapViewMode::follow);
    const auto overview = mapSettings(MapViewMode::overview);
    EXPECT_FALSE(mapBasemapRequestFor(300, 200, 1, overview, nullptr, nullptr));
    EXPECT_FALSE(mapBasemapRequestFor(300, 200, 1, overview, nullptr, trackOf({})));
    EXPECT_FALSE(mapBasemapRequestFor(300, 200, 1, overview, nullptr, trackOf({{nan, 8.0}, {47.0, inf}})));
    // A follow centre that is not finite names no tiles.
    EXPECT_FALSE(mapBasemapRequestFor(300, 200, 1, follow, snapshotAt(nan, 8.0), trackOf({{47.0, 8.0}})));
    EXPECT_FALSE(mapBasemapRequestFor(300, 200, 1, follow, snapshotAt(47.0, inf), trackOf({{47.0, 8.0}})));
    EXPECT_FALSE(mapBasemapRequestFor(300, 200, 1, follow, nullptr, trackOf({{47.0, nan}})));
    // A zoom whose tile numbers leave 32 bits names no tiles either.
    EXPECT_FALSE(mapBasemapRequestFor(300, 200, 1, mapSettings(MapViewMode::follow, 40), nullptr, trackOf({{47.0, 8.0}})));
}

TEST(MapBasemapRequests, WindowsOverSixtyFourTilesAreComposedOneZoomLower) {
    const MapBasemapRequest kept = tileWindow(15, 1000, 2000, 5, 4);
    EXPECT_EQ(mapBasemapRequestWithinTileLimit(kept), kept);
    EXPECT_EQ(mapBasemapTileGrid(kept).size(), 20u);

    const MapBasemapRequest large = tileWindow(15, 1000, 2000, 9, 8);
    const MapBasemapRequest lowered = mapBasemapRequestWithinTileLimit(large);
    EXPECT_EQ(lowered.zoom, 14);
    EXPECT_EQ(lowered.firstTileX(), 500);
    EXPECT_EQ(lowered.firstTileY(), 1000);
    EXPECT_EQ(lowered.tileColumns(), 5);
    EXPECT_EQ(lowered.tileRows(), 4);
    const std::vector<MapTileCoord> grid = mapBasemapTileGrid(lowered);
    ASSERT_EQ(grid.size(), 20u);
    EXPECT_EQ(grid.front(), (MapTileCoord{QStringLiteral("streets"), 14, 500, 1000, 2}));
    EXPECT_EQ(grid[5], (MapTileCoord{QStringLiteral("streets"), 14, 500, 1001, 2}));

    // At zoom 0 the count is what it is.
    const MapBasemapRequest world = tileWindow(0, -5, -5, 10, 10);
    EXPECT_EQ(mapBasemapRequestWithinTileLimit(world), world);
}
