/*
 * Checks when a map overlay view asks for a basemap, what it paints while it waits, and when it
 * gives its leases back. The tests feed the view new fields through setFields, then compare its
 * state with the counters of a real provider and a local tile server. Builds finish
 * asynchronously, so the tests poll with waitUntil for what must happen and drain the event loop
 * before checking that something did not. The rig is declared ahead of the views in every test,
 * because the services a view receives point into it.
 */
#include <gtest/gtest.h>

#include <QTest>

#include <atomic>
#include <cmath>

#include "core/shared_list.h"
#include "map/map_painter_fixtures.h"
#include "map/map_tile_fixtures.h"
#include "map/model/map_cache_registry.h"
#include "map/model/map_mercator.h"
#include "map/paint/map_basemap_provider.h"
#include "map/paint/map_overlay_painter.h"
#include "map/view/map_overlay_view.h"
#include "overlays/model/aviation_overlay_settings.h"
#include "overlays/view/overlay_visual.h"
#include "support/event_loop.h"
#include "util/model/cache_maintenance.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

constexpr int kFollowZoom = 15;
// Puts the start 100 pixels into tile 16000 across and tile 11000 down, so a pan of a few dozen
// pixels stays in the same tile, while 300 pixels more lands in the next one.
constexpr double kStartX = 16000 * 256.0 + 100.0;  // world pixels at the follow zoom
constexpr double kStartY = 11000 * 256.0 + 100.0;

// The real provider over the real tile chain and a tile server on 127.0.0.1, on a clock the test
// moves. Replies wait while `holding` is set; `failing` answers 500.
struct ViewRig {
    // The members are initialised in the order they are declared, not as listed here: the server
    // must exist before the chain asks for its address, and the chain, maintenance and registry
    // before the provider that takes them.
    ViewRig()
        : chain(server.baseUrl()),
          registry(chain.cacheFolder(), &maintenance),
          provider(chain.diskTiles, chain.cacheFolder(), &maintenance, &registry, {}, [this] { return now.load(); }) {
        const auto drawn = drawnTiles(256);
        server.setHandler([this, drawn](const TestHttpServer::Request& request) {
            TestHttpServer::Reply reply = drawn(request);
            if (failing) {
                // Starts from an empty reply, so the drawn tile does not travel with the error
                // status.
                reply = TestHttpServer::Reply{};
                reply.status = 500;
            }
            // The flag is read once per request. Clearing it lets later requests through, but a
            // reply already attached to `held` still waits for releaseAll.
            if (holding) {
                reply.beforeAnswer = held.held();
            }
            return reply;
        });
    }

    MapOverlayView::Services services() {
        // The lambdas capture the rig, so it must outlive each view made from it. The pixel ratio
        // of 1.0 matches the 1 passed to mapBasemapRequestFor in these tests; with different
        // ratios the expected keys might not match the view's.
        return {.nowMs = [this] { return now.load(); }, .provider = [this] { return &provider; }, .devicePixelRatio = 1.0};
    }

    TestHttpServer server;
    HeldReplies held;
    // Atomic because the handler and the clock lambda may be called on threads other than the
    // test's.
    std::atomic<bool> holding = false;
    std::atomic<bool> failing = false;
    std::atomic<int64_t> now = 1000;
    TileChain chain;
    CacheMaintenance maintenance;
    MapCacheRegistry registry;
    MapBasemapProvider provider;
};

// Turns world pixels back into degrees, always at the follow zoom. A test that sets another zoom
// in the settings therefore still looks at the same place on the ground.
TelemetrySnapshot::Ptr snapshotAtWorld(double x, double y) {
    TelemetrySnapshot snapshot;
    snapshot.latitudeDeg = mercatorLatitude(kFollowZoom, y);
    snapshot.longitudeDeg = mercatorLongitude(kFollowZoom, x);
    return std::make_shared<const TelemetrySnapshot>(snapshot);
}

// Builds a new list on every call, so fields made by followFields never share a track, even when
// they describe the same position.
TelemetryTrackPoints shortTrack() {
    return makeSharedList(std::vector<TelemetryTrackPoint>{pointAtWorld(kFollowZoom, kStartX, kStartY),
                                                           pointAtWorld(kFollowZoom, kStartX + 200, kStartY + 100)});
}

MapOverlaySettings::Ptr followSettings(MapStyleId style = MapStyleId::streets, int zoom = kFollowZoom) {
    return MapOverlaySettings().copyWith({.style = style, .mode = MapViewMode::follow, .followZoom = zoom});
}

MapOverlayView::Fields followFields(double x, double y, bool loadBasemap = true,
                                    MapOverlaySettings::Ptr settings = followSettings()) {
    return {.trackPoints = shortTrack(), .snapshot = snapshotAtWorld(x, y), .settings = std::move(settings),
            .loadBasemap = loadBasemap, .projectId = {}};
}

// Computes the expected key apart from the view, with the same request function the provider's
// callers use. The size must be the view's own, and the fields must yield a request, since the
// result is dereferenced.
QString keyFor(const MapOverlayView::Fields& fields, double width, double height) {
    return mapBasemapRequestFor(width, height, 1, fields.settings, fields.snapshot, fields.trackPoints)->key();
}

// Null covers both a view with no painter yet and a painter that is drawing its fallback.
MapBasemapPtr shownBasemap(const MapOverlayView& view) {
    return view.painter() ? view.painter()->basemap() : nullptr;
}

// A shown view of 240 × 160 with these fields, its basemap leased.
std::unique_ptr<MapOverlayView> shownView(ViewRig& rig, const MapOverlayView::Fields& fields) {
    auto view = std::make_unique<MapOverlayView>(rig.services());
    // The size comes before the fields because the request depends on both. A build may still be
    // pending on return, so callers wait for the lease or the basemap themselves.
    view->resize(240, 160);
    view->setFields(fields);
    view->show();
    return view;
}

}  // namespace

TEST(MapOverlayView, PanningInsideOneWindowStartsNoBuild) {
    ViewRig rig;
    const auto fields = followFields(kStartX, kStartY);
    auto view = shownView(rig, fields);
    const QString key = keyFor(fields, 240, 160);
    ASSERT_TRUE(waitUntil([&] { return view->state().leaseKey() == key; }));
    ASSERT_TRUE(waitUntil([&] { return shownBasemap(*view) != nullptr; }));
    const MapBasemapPtr first = shownBasemap(*view);
    // Taken once the first basemap is up, so any later rise would come from the panning.
    const std::size_t requests = rig.server.requestCount();
    // The last step is 30 pixels right and 20 down, which moves the centre from 100, 100 to 130,
    // 120 inside its tile.
    for (int step = 1; step <= 10; ++step) {
        const auto moved = followFields(kStartX + step * 3.0, kStartY + step * 2.0);
        ASSERT_EQ(keyFor(moved, 240, 160), key) << "the setup pans inside the window";
        view->setFields(moved);
        EXPECT_FALSE(view->state().pendingKey());
        EXPECT_EQ(shownBasemap(*view), first);
    }
    // Gives a build queued by mistake the chance to start before the counters are read.
    drainEvents();
    EXPECT_EQ(rig.provider.compositionsStarted(), 1);
    EXPECT_EQ(rig.server.requestCount(), requests);
    // Still one after ten updates: setting fields with an unchanged key takes no further lease.
    EXPECT_EQ(rig.provider.leaseCount(key), 1);
}

TEST(MapOverlayView, CrossingIntoTheNextWindowKeepsTheOldBasemapUntilTheNewLease) {
    ViewRig rig;
    const auto fields = followFields(kStartX, kStartY);
    auto view = shownView(rig, fields);
    const QString oldKey = keyFor(fields, 240, 160);
    ASSERT_TRUE(waitUntil([&] { return view->state().leaseKey() == oldKey && shownBasemap(*view); }));
    const MapBasemapPtr old = shownBasemap(*view);
    // The test's own lease on the old key shows how many the view gives back.
    const auto witness = rig.provider.tryLeaseCached(
        *mapBasemapRequestFor(240, 160, 1, fields.settings, fields.snapshot, fields.trackPoints));
    ASSERT_TRUE(witness);
    // One lease is the view's and one the witness's.
    ASSERT_EQ(rig.provider.leaseCount(oldKey), 2);

    // Set before the new fields, so the build cannot finish while the checks on the pending state
    // run.
    rig.holding = true;
    const auto next = followFields(kStartX + 300.0, kStartY);
    const QString newKey = keyFor(next, 240, 160);
    ASSERT_NE(newKey, oldKey);
    view->setFields(next);
    EXPECT_EQ(view->state().pendingKey(), newKey);
    EXPECT_EQ(view->state().wantedKey(), newKey);
    EXPECT_EQ(shownBasemap(*view), old) << "the old basemap stays while the new one is built";
    ASSERT_TRUE(waitUntil([&] { return rig.server.requestCount() > 0 && rig.held.waiting() > 0; }));
    // Cleared before the release, so tiles requested from here on are not held.
    rig.holding = false;
    rig.held.releaseAll();
    ASSERT_TRUE(waitUntil([&] { return view->state().leaseKey() == newKey; }));
    EXPECT_NE(shownBasemap(*view), old);
    EXPECT_EQ(shownBasemap(*view), view->state().leasedBasemap());
    // Given back once the frame showing the new one is drawn: the witness's lease remains.
    ASSERT_TRUE(waitUntil([&] { return rig.provider.leaseCount(oldKey) == 1; }));
    drainEvents();
    // Read again after draining: a second release by the view would have used up the witness's
    // lease and shown 0.
    EXPECT_EQ(rig.provider.leaseCount(oldKey), 1);
    EXPECT_EQ(rig.provider.leaseCount(newKey), 1);
    EXPECT_EQ(view->state().retiredLeaseCount(), 0u);
    witness->release();
}

TEST(MapOverlayView, AStyleOrZoomChangeDropsTheOldBasemapAtOnce) {
    ViewRig rig;
    const auto fields = followFields(kStartX, kStartY);
    auto view = shownView(rig, fields);
    ASSERT_TRUE(waitUntil([&] { return view->state().leaseKey() && shownBasemap(*view); }));
    // With replies held, neither build can deliver, so the null basemap below does not depend on
    // timing.
    rig.holding = true;
    for (const auto& settings : {followSettings(MapStyleId::satellite), followSettings(MapStyleId::streets, 16)}) {
        view->setFields(followFields(kStartX, kStartY, true, settings));
        EXPECT_EQ(shownBasemap(*view), nullptr) << "the fallback shows until the new basemap arrives";
        EXPECT_TRUE(view->state().pendingKey());
    }
    rig.holding = false;
    rig.held.releaseAll();
    // Only the last settings count. The place is unchanged, but at zoom 16 its world x doubles
    // from 4,096,100 to 8,192,200, so the key has to be computed with the new zoom.
    const QString last = keyFor(followFields(kStartX, kStartY, true, followSettings(MapStyleId::streets, 16)), 240, 160);
    ASSERT_TRUE(waitUntil([&] { return view->state().leaseKey() == last && shownBasemap(*view); }));
}

// With loadBasemap false the view may take a basemap from the cache but must not start a build or
// cause a tile request.
TEST(MapOverlayView, ATrayViewShowsOnlyWhatIsCached) {
    ViewRig rig;
    auto tray = shownView(rig, followFields(kStartX, kStartY, false));
    drainEvents();
    EXPECT_EQ(shownBasemap(*tray), nullptr);
    EXPECT_FALSE(tray->state().pendingKey());
    EXPECT_EQ(rig.provider.compositionsStarted(), 0);
    EXPECT_EQ(rig.server.requestCount(), 0u);

    // Once the preview's view of the same size has built it, the tray shows it too.
    auto preview = shownView(rig, followFields(kStartX, kStartY, true));
    ASSERT_TRUE(waitUntil([&] { return shownBasemap(*preview) != nullptr; }));
    // Moving one pixel hands the tray new fields inside the same window, so it looks up the key
    // the preview has just built.
    tray->setFields(followFields(kStartX + 1.0, kStartY, false));
    // Both views hold the same basemap object, and the composition count stays at the preview's
    // one.
    EXPECT_EQ(shownBasemap(*tray), shownBasemap(*preview));
    EXPECT_EQ(rig.provider.compositionsStarted(), 1);
}

// The view is never shown and has no snapshot or settings: thinning the track happens in setFields
// and needs neither a paint nor a basemap.
TEST(MapOverlayView, ALongTrackIsDrawnFromEveryStepthPointAndTheLast) {
    ViewRig rig;
    const auto trackOf = [](int count) {
        std::vector<TelemetryTrackPoint> points;
        for (int i = 0; i < count; ++i) {
            // The last argument is the time, 100 ms per point, which lets the checks tell which
            // source points were kept.
            points.push_back(pointAtWorld(kFollowZoom, kStartX + i * 0.1, kStartY, 0.5, i, 0.0, i * 100.0));
        }
        return makeSharedList(std::move(points));
    };
    MapOverlayView view(rig.services());
    view.resize(120, 120);
    const TelemetryTrackPoints long4001 = trackOf(4001);
    view.setFields({.trackPoints = long4001, .snapshot = nullptr, .settings = nullptr, .loadBasemap = false});
    ASSERT_TRUE(view.painter());
    const TelemetryTrackPoints drawn = view.painter()->trackPoints();
    ASSERT_EQ(drawn->size(), 1335u);  // 0, 3, …, 3999 and 4000
    // Stops before the last entry, whose gap differs. Kept points are three apart, so entry 1333
    // is source point 3999 at 399,900 ms, while the final one follows after only 100 ms.
    for (std::size_t i = 0; i + 1 < drawn->size(); ++i) {
        EXPECT_EQ((*drawn)[i].ctsMs, i * 300.0);
    }
    EXPECT_EQ(drawn->back().ctsMs, 400000.0);
    // The same track again keeps the same list, so the trail cache and the memo hit.
    view.setFields({.trackPoints = long4001, .snapshot = nullptr, .settings = nullptr, .loadBasemap = false});
    EXPECT_EQ(view.painter()->trackPoints(), drawn);

    const TelemetryTrackPoints whole = trackOf(1500);
    view.setFields({.trackPoints = whole, .snapshot = nullptr, .settings = nullptr, .loadBasemap = false});
    // A track of 1500 points is short enough to be passed on as the very same list, without a
    // thinned copy.
    EXPECT_EQ(view.painter()->trackPoints(), whole);
}

TEST(MapOverlayView, DisposingAnswersAQueuedBuildAndReleasesARunningOne) {
    ViewRig rig;
    rig.holding = true;
    // Another consumer's build runs, so the view's waits in the queue.
    int other = 0;
    // Lies 5000 pixels away, so its key differs from the view's and the two requests cannot share
    // a build.
    const auto blocker = followFields(kStartX + 5000.0, kStartY);
    auto running = rig.provider.acquire(
        *mapBasemapRequestFor(240, 160, 1, blocker.settings, blocker.snapshot, blocker.trackPoints), QString(), &other);
    // A held reply proves the blocker's build is really running before the view queues its own.
    ASSERT_TRUE(waitUntil([&] { return rig.held.waiting() > 0; }));
    const auto fields = followFields(kStartX, kStartY);
    const QString queuedKey = keyFor(fields, 240, 160);
    {
        auto view = shownView(rig, fields);
        EXPECT_EQ(view->state().pendingKey(), queuedKey);
        EXPECT_EQ(rig.provider.buildQueue().pendingCount(), 1u);
    }
    EXPECT_EQ(rig.provider.buildQueue().pendingCount(), 0u) << "disposing answered the queued build with none";

    rig.held.releaseAll();
    ASSERT_TRUE(waitUntil([&] { return running.isFinished(); }));
    // The future can yield no lease, so it is checked first. Releasing it leaves no lease of this
    // test on the blocker's key.
    if (auto lease = awaitFuture(std::move(running))) {
        lease->release();
    }
    EXPECT_EQ(rig.provider.compositionsStarted(), 1) << "the dropped build never ran";

    // Now the view's own build is the running one when it goes.
    rig.held.holdAgain();
    // Almost 20 tiles further down, away from those the blocker fetched, so this build has to ask
    // the server and can be caught waiting.
    const auto second = followFields(kStartX, kStartY + 5000.0);
    const QString runningKey = keyFor(second, 240, 160);
    {
        auto view = shownView(rig, second);
        EXPECT_EQ(view->state().pendingKey(), runningKey);
        ASSERT_TRUE(waitUntil([&] { return rig.held.waiting() > 0; }));
    }
    rig.holding = false;
    rig.held.releaseAll();
    // A running build is not abandoned with its view: it completes and its basemap enters the
    // cache, though nobody shows it.
    ASSERT_TRUE(waitUntil([&] {
        const auto keys = rig.provider.cachedKeys();
        return std::find(keys.begin(), keys.end(), runningKey) != keys.end();
    }));
    ASSERT_TRUE(waitUntil([&] { return rig.provider.leaseCount(runningKey) == 0; }));
    drainEvents();
    EXPECT_EQ(rig.provider.leaseCount(runningKey), 0) << "the lease that arrived after dispose went back";
    EXPECT_EQ(rig.provider.leaseCount(queuedKey), 0);
}

TEST(MapOverlayView, AFailedKeyIsRetriedNoSoonerThanFiveSeconds) {
    ViewRig rig;
    rig.failing = true;
    const auto fields = followFields(kStartX, kStartY);
    auto view = shownView(rig, fields);
    const QString key = keyFor(fields, 240, 160);
    // Waits until the failure has been answered. The clock still reads 1000 then, so the five
    // seconds count from there.
    ASSERT_TRUE(waitUntil([&] { return rig.provider.compositionsStarted() == 1 && !view->state().pendingKey(); }));
    drainEvents();
    // The clock now reads 5999, one millisecond short of the limit. Moving the view by a pixel
    // prompts a new decision for the same key.
    rig.now += 4999;
    view->setFields(followFields(kStartX + 1.0, kStartY));
    EXPECT_FALSE(view->state().pendingKey());
    drainEvents();
    EXPECT_EQ(rig.provider.compositionsStarted(), 1);

    rig.failing = false;
    // Exactly 5000 ms after the failure the retry is allowed, so the limit itself counts as
    // elapsed.
    rig.now += 1;
    view->setFields(followFields(kStartX + 2.0, kStartY));
    EXPECT_EQ(view->state().pendingKey(), key);
    ASSERT_TRUE(waitUntil([&] { return view->state().leaseKey() == key; }));
    EXPECT_EQ(rig.provider.compositionsStarted(), 2);
}

// A visible view returns its old lease after painting the new basemap. A hidden one gets no paint,
// so it needs another trigger or the old basemap would stay leased.
TEST(MapOverlayView, AHiddenViewGivesItsPreviousLeaseBack) {
    ViewRig rig;
    const auto fields = followFields(kStartX, kStartY);
    auto view = shownView(rig, fields);
    const QString oldKey = keyFor(fields, 240, 160);
    ASSERT_TRUE(waitUntil([&] { return view->state().leaseKey() == oldKey; }));
    view->hide();
    const int paints = view->paintCount();
    // The next window arrives while nothing paints: the old lease goes back on the timer.
    const auto next = followFields(kStartX + 300.0, kStartY);
    view->setFields(next);
    ASSERT_TRUE(waitUntil([&] { return view->state().leaseKey() == keyFor(next, 240, 160); }));
    ASSERT_TRUE(waitUntil([&] { return rig.provider.leaseCount(oldKey) == 0; }));
    // Unchanged, which shows that the release did not come from a paint.
    EXPECT_EQ(view->paintCount(), paints);
    EXPECT_EQ(rig.provider.leaseCount(keyFor(next, 240, 160)), 1);
    // Dispose gives the current one back at once.
    view.reset();
    // Checked without waiting, because the destructor releases synchronously.
    EXPECT_EQ(rig.provider.leaseCount(keyFor(next, 240, 160)), 0);
}

TEST(MapOverlayView, NothingIsRequestedWithoutASize) {
    ViewRig rig;
    MapOverlayView view(rig.services());
    view.resize(0, 0);
    // These fields do ask for a basemap, so the empty size alone holds the request back.
    view.setFields(followFields(kStartX, kStartY));
    drainEvents();
    EXPECT_FALSE(view.state().wantedKey());
    EXPECT_FALSE(view.state().pendingKey());
    EXPECT_EQ(rig.provider.buildQueue().pendingCount(), 0u);
    EXPECT_EQ(rig.server.requestCount(), 0u);
}

TEST(MapOverlayView, TheOverlayVisualShowsTheMapThroughItsView) {
    ViewRig rig;
    // The visual creates its map view itself and is given no services, so the rig's provider has
    // to be in place as the shared one beforehand.
    MapBasemapProvider::setShared(&rig.provider);
    OverlayVisual::Fields fields;
    fields.definition = OverlayDefinition{"map", OverlayCategoryId::maps, "", ""};
    fields.settings = std::make_shared<const AviationOverlaySettings>();
    fields.trackPoints = shortTrack();
    fields.requestBasemaps = true;
    fields.projectId = [] { return QStringLiteral("project-7"); };
    OverlayVisual visual(fields);
    visual.resize(200, 200);
    visual.show();
    ASSERT_NE(visual.mapView(), nullptr);
    EXPECT_FALSE(visual.isEmpty());
    EXPECT_EQ(visual.mapView()->geometry(), QRect(0, 0, 200, 200));
    ASSERT_TRUE(waitUntil([&] { return visual.mapView()->state().leaseKey().has_value(); }));
    // The basemap's tiles were recorded for the open project.
    EXPECT_FALSE(rig.registry.entriesFor(QStringLiteral("project-7")).empty());
    // The shared pointer is global and the provider dies with the rig, so it is cleared before the
    // test ends.
    MapBasemapProvider::setShared(nullptr);
}
