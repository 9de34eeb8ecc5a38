/*
 * Exercises the provider that turns basemap requests into leases on cached, shared compositions. A
 * request goes through acquire(), which answers from the cache, joins or queues a build, or
 * finishes without a lease; tiles come from a local test server through a disk cache. Most tests
 * hold the server's replies to keep one build running while further requests arrive, then release
 * them and compare the counts of compositions and server requests. The last two tests inject a
 * clock to check the back-off after a failure.
 */
#include <gtest/gtest.h>

#include <QFileInfo>

#include "map/map_tile_fixtures.h"
#include "map/model/map_cache_registry.h"
#include "map/paint/map_basemap_provider.h"
#include "support/event_loop.h"
#include "support/process_support.h"
#include "util/model/cache_maintenance.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// A window of whole tiles at zoom 12, scale 1.
MapBasemapRequest providerWindow(int x, int y, int columns = 1, int rows = 1) {
    // The right and bottom edges are exclusive: providerWindow(10, 20, 2, 1) covers x 2560 to 3072
    // and y 5120 to 5376, exactly tiles 10 and 11 of row 20.
    return MapBasemapRequest{QStringLiteral("streets"), 12, x * 256.0, y * 256.0, (x + columns) * 256.0,
                             (y + rows) * 256.0, 1};
}

// The provider over the real tile chain, its server drawing 256 px tiles; replies wait for
// `held` while `holding` is set.
struct ProviderRig {
    explicit ProviderRig(MapBasemapProvider::Limits limits = {}, MapBasemapProvider::Clock clock = {})
        : chain(server.baseUrl()),
          registry(chain.cacheFolder(), &maintenance),
          provider(chain.diskTiles, chain.cacheFolder(), &maintenance, &registry, limits, std::move(clock)) {
        const auto drawn = drawnTiles(256);
        // The handler captures this, so the rig has to stay at the address where it was built.
        server.setHandler([this, drawn](const TestHttpServer::Request& request) {
            TestHttpServer::Reply reply = drawn(request);
            if (holding) {
                reply.beforeAnswer = held.held();
            }
            return reply;
        });
    }

    // Members are built in this order and destroyed in reverse, and the order matters: the chain
    // needs the server's address, the registry needs the chain's folder and the maintenance
    // object, and the provider needs all three of those.
    TestHttpServer server;
    HeldReplies held;
    // Atomic because a test sets it while the server's handler may be reading it.
    std::atomic<bool> holding = false;
    TileChain chain;
    CacheMaintenance maintenance;
    MapCacheRegistry registry;
    MapBasemapProvider provider;
};

// Waits for the answer; an empty optional means the request ended without a basemap.
std::optional<MapBasemapLease> leaseOf(QFuture<std::optional<MapBasemapLease>> future) {
    return awaitFuture(std::move(future));
}

}  // namespace

TEST(MapBasemapProvider, TwoViewsOnOneKeyShareOneComposition) {
    ProviderRig rig;
    rig.holding = true;
    const MapBasemapRequest request = providerWindow(10, 20, 2, 1);
    // Only the addresses of these integers matter: each one identifies a consumer to acquire(),
    // and the values are not read.
    int first = 0;
    int second = 0;
    auto one = rig.provider.acquire(request, QStringLiteral("p1"), &first);
    auto two = rig.provider.acquire(request, QStringLiteral("p1"), &second);
    // The window has two tiles, so two requests mean that the composition is waiting for both of
    // them before the replies are let go.
    ASSERT_TRUE(waitUntil([&] { return rig.server.requestCount() == 2; }));
    rig.held.releaseAll();
    const auto leaseOne = leaseOf(one);
    const auto leaseTwo = leaseOf(two);
    ASSERT_TRUE(leaseOne && leaseTwo);
    EXPECT_EQ(leaseOne->basemap, leaseTwo->basemap);
    EXPECT_EQ(rig.provider.compositionsStarted(), 1);
    EXPECT_EQ(rig.provider.leaseCount(request.key()), 2);
    EXPECT_EQ(rig.server.requestCount(), 2u);
    // Both leases recorded the project's tiles, once each, pinned until saved.
    const std::vector<MapCacheEntry> entries = rig.registry.entriesFor(QStringLiteral("p1"));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].bytes, QFileInfo(rig.chain.diskTiles.fileFor(entries[0].coord)).size());
    EXPECT_TRUE(rig.maintenance.isRetained(rig.chain.diskTiles.fileFor(entries[0].coord)));

    // A second release of one lease changes nothing more.
    leaseOne->release();
    leaseOne->release();
    EXPECT_EQ(rig.provider.leaseCount(request.key()), 1);
    leaseTwo->release();
    EXPECT_EQ(rig.provider.leaseCount(request.key()), 0);
    // A hit leases synchronously.
    const auto hit = rig.provider.tryLeaseCached(request);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->basemap, leaseOne->basemap);
    hit->release();
}

TEST(MapBasemapProvider, AConsumersNewerRequestReplacesItsWaitingOne) {
    ProviderRig rig;
    rig.holding = true;
    int other = 0;
    int view = 0;
    auto running = rig.provider.acquire(providerWindow(1, 1), QString(), &other);
    // The other consumer's build must have reached the server first; it then occupies the
    // provider, and the view's requests below have to queue.
    ASSERT_TRUE(waitUntil([&] { return rig.server.requestCount() == 1; }));
    auto a = rig.provider.acquire(providerWindow(2, 1), QString(), &view);
    auto b = rig.provider.acquire(providerWindow(3, 1), QString(), &view);
    auto c = rig.provider.acquire(providerWindow(4, 1), QString(), &view);
    // A replaced request finishes at once with no lease instead of waiting for the running build,
    // so only c is left in the queue.
    EXPECT_TRUE(a.isFinished());
    EXPECT_TRUE(b.isFinished());
    EXPECT_FALSE(leaseOf(a));
    EXPECT_FALSE(leaseOf(b));
    EXPECT_EQ(rig.provider.buildQueue().pendingCount(), 1u);
    rig.held.releaseAll();
    EXPECT_TRUE(leaseOf(running));
    const auto built = leaseOf(c);
    ASSERT_TRUE(built);
    // Tile x 4 belongs to window c. The two compositions are the running one and c; a and b never
    // reached the server.
    EXPECT_EQ(built->basemap->tiles().front().x, 4);
    EXPECT_EQ(rig.provider.compositionsStarted(), 2);
    EXPECT_EQ(rig.server.requestCount(), 2u);
}

TEST(MapBasemapProvider, AHitDropsTheConsumersQueuedBuild) {
    ProviderRig rig;
    const MapBasemapRequest cached = providerWindow(5, 5);
    // Fills the cache while replies are not held. This takes one server request, so the count of 2
    // awaited below means that the next build has started.
    ASSERT_TRUE(leaseOf(rig.provider.acquire(cached, QString())));
    rig.holding = true;
    int other = 0;
    int view = 0;
    auto running = rig.provider.acquire(providerWindow(6, 5), QString(), &other);
    ASSERT_TRUE(waitUntil([&] { return rig.server.requestCount() == 2; }));
    auto queued = rig.provider.acquire(providerWindow(7, 5), QString(), &view);
    // The same consumer now asks for something cached: it gets its lease immediately, and its
    // queued window is withdrawn as no longer wanted.
    auto hit = rig.provider.acquire(cached, QString(), &view);
    ASSERT_TRUE(hit.isFinished());
    EXPECT_TRUE(leaseOf(hit));
    EXPECT_TRUE(queued.isFinished());
    EXPECT_FALSE(leaseOf(queued));
    rig.held.releaseAll();
    EXPECT_TRUE(leaseOf(running));
    // Gives a build that was still queued the chance to start, so that the counts below would
    // reveal it.
    drainEvents();
    EXPECT_EQ(rig.provider.compositionsStarted(), 2);
    EXPECT_EQ(rig.server.requestCount(), 2u);
}

TEST(MapBasemapProvider, PastTwelveEntriesTheOldestUnleasedOneIsFreed) {
    ProviderRig rig;
    std::vector<MapBasemapRequest> requests;
    for (int x = 0; x < 13; ++x) {
        requests.push_back(providerWindow(100 + x, 7));
    }
    // The oldest stays leased; the others are given back at once.
    const auto oldest = leaseOf(rig.provider.acquire(requests[0], QString()));
    ASSERT_TRUE(oldest);
    // The tile at x 101 is the only one in requests[1], so its pin follows that entry's life in
    // the cache.
    const QString secondTile = rig.chain.diskTiles.fileFor(MapTileCoord{QStringLiteral("streets"), 12, 101, 7, 1});
    for (std::size_t index = 1; index < requests.size(); ++index) {
        const auto lease = leaseOf(rig.provider.acquire(requests[index], QString()));
        ASSERT_TRUE(lease);
        if (index == 1) {
            EXPECT_TRUE(rig.maintenance.isRetained(secondTile));
        }
        lease->release();
    }
    const std::vector<QString> keys = rig.provider.cachedKeys();
    EXPECT_EQ(keys.size(), 12u);
    EXPECT_NE(std::find(keys.begin(), keys.end(), requests[0].key()), keys.end());
    EXPECT_EQ(std::find(keys.begin(), keys.end(), requests[1].key()), keys.end());
    // A freed basemap no longer pins its tiles.
    EXPECT_FALSE(rig.maintenance.isRetained(secondTile));
    oldest->release();
}

TEST(MapBasemapProvider, AWindowOverTheTileLimitIsCachedUnderTheKeyThatAskedForIt) {
    ProviderRig rig;
    const MapBasemapRequest large = providerWindow(1000, 2000, 9, 8);
    const auto lease = leaseOf(rig.provider.acquire(large, QString()));
    ASSERT_TRUE(lease);
    // 9 by 8 is 72 tiles at zoom 12, too many, so the window is composed one zoom lower, where
    // tile numbers halve. Columns 1000 to 1009 become 500 to 504.5, touching 5 tiles, and rows
    // 2000 to 2008 become 1000 to 1004, 4 tiles: 20 in all.
    EXPECT_EQ(lease->basemap->zoom(), 11);
    EXPECT_EQ(lease->basemap->tiles().size(), 20u);
    EXPECT_EQ(lease->basemap->image().size(), QSize(5 * 256, 4 * 256));
    EXPECT_EQ(rig.server.requestCount(), 20u);
    // The key is still that of the zoom 12 request, so asking for the same window again finds this
    // entry.
    EXPECT_EQ(rig.provider.cachedKeys(), std::vector<QString>{large.key()});
    lease->release();
}

TEST(MapBasemapProvider, ExportFramesBackOffFiveSecondsFromAKeyThatComposedNothing) {
    int64_t nowMs = 1000;
    TestHttpServer offline;
    offline.setHandler([](const TestHttpServer::Request&) {
        TestHttpServer::Reply reply;
        reply.status = 503;
        return reply;
    });
    TileChain chain(offline.baseUrl());
    // The clock reads nowMs by reference, so the test moves time by changing the variable. This
    // provider runs without a maintenance object or a registry.
    MapBasemapProvider provider(chain.diskTiles, chain.cacheFolder(), nullptr, nullptr, {}, [&] { return nowMs; });
    const MapBasemapRequest request = providerWindow(3, 3);
    // Passing no consumer marks the request as an export frame. It fails at 1000 ms, which starts
    // the back-off for this key.
    EXPECT_FALSE(leaseOf(provider.acquire(request, QString())));
    EXPECT_EQ(offline.requestCount(), 1u);
    // The next frames get none at once, without a request.
    auto again = provider.acquire(request, QString());
    EXPECT_TRUE(again.isFinished());
    EXPECT_FALSE(leaseOf(again));
    // 1000 + 4999 = 5999, one millisecond short of the five seconds.
    nowMs += 4999;
    EXPECT_TRUE(provider.acquire(request, QString()).isFinished());
    EXPECT_EQ(offline.requestCount(), 1u);
    // A view is never backed off.
    int view = 0;
    EXPECT_FALSE(leaseOf(provider.acquire(request, QString(), &view)));
    EXPECT_EQ(offline.requestCount(), 2u);
    // Five seconds after the last failure, frames ask again.
    nowMs += 5000;
    EXPECT_FALSE(leaseOf(provider.acquire(request, QString())));
    EXPECT_EQ(offline.requestCount(), 3u);
}

TEST(MapBasemapProvider, ExportFramesQueuedBehindAFailingCompositionDoNotComposeAgain) {
    int64_t nowMs = 1000;
    TestHttpServer stalled;
    HeldReplies held;
    stalled.setHandler([&held](const TestHttpServer::Request&) {
        TestHttpServer::Reply reply;
        reply.status = 503;
        reply.beforeAnswer = held.held();
        return reply;
    });
    TileChain chain(stalled.baseUrl());
    MapBasemapProvider provider(chain.diskTiles, chain.cacheFolder(), nullptr, nullptr, {}, [&] { return nowMs; });
    const MapBasemapRequest request = providerWindow(6, 6);
    // An export keeps several frames in flight: the later ones queue while the first one waits.
    auto first = provider.acquire(request, QString());
    // The first frame must be waiting on the server before the others are asked for, or they would
    // not be queued behind it.
    ASSERT_TRUE(waitUntil([&] { return stalled.requestCount() == 1; }));
    auto second = provider.acquire(request, QString());
    auto third = provider.acquire(request, QString());
    held.releaseAll();
    // The clock stays at 1000 throughout, so the back-off cannot run out while the queued frames
    // are answered.
    EXPECT_FALSE(leaseOf(first));
    EXPECT_FALSE(leaseOf(second));
    EXPECT_FALSE(leaseOf(third));
    // The failure backs the key off for the frames already waiting too: one wait on the service.
    EXPECT_EQ(stalled.requestCount(), 1u);
    EXPECT_EQ(provider.compositionsStarted(), 1);
}
