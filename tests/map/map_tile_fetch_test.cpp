/*
 * Drives the tile fetch path against a local HTTP server and judges it by the returned bytes, the
 * requests the server saw and the usage log. Fetches enter at different depths: through the disk
 * cache where files matter, straight at the HTTP source where the request or the sign-in matters,
 * and through the provider's gate where concurrency matters. Replies and session fields are set up
 * before the fetch that depends on them.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QDir>

#include "map/map_tile_fixtures.h"
#include "map/paint/map_basemap_provider.h"
#include "support/event_loop.h"
#include "support/process_support.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

const MapTileCoord kFetchTile{QStringLiteral("streets"), 15, 5412, 12345, 2};

// A missing or unreadable file gives empty bytes, so a test can poll with this until the file
// appears.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TestHttpServer::Reply statusReply(int status, const QByteArray& body = QByteArray()) {
    TestHttpServer::Reply reply;
    reply.status = status;
    reply.contentType = "image/png";
    // The explicit length keeps zero bytes inside a PNG, where a plain C string copy would stop.
    reply.body.assign(body.constData(), static_cast<std::size_t>(body.size()));
    return reply;
}

std::optional<QByteArray> fetchThrough(MapTileSource& source, const MapTileCoord& coord) {
    return awaitFuture(source.fetchTile(coord));
}

}  // namespace

TEST(MapTileFetch, AFetchedTileIsWrittenBackWholeAndServedFromDiskAfterwards) {
    TestHttpServer server;
    server.setHandler(drawnTiles(512));
    TileChain chain(server.baseUrl());

    const auto fetched = fetchThrough(chain.diskTiles, kFetchTile);
    ASSERT_TRUE(fetched);
    ASSERT_EQ(server.requestCount(), 1u);
    const TestHttpServer::Request request = server.requests().front();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/api/desktop/maptiler/tile?style=streets&z=15&x=5412&y=12345&scale=2");
    EXPECT_FALSE(request.hasHeader("authorization"));

    const QString file = chain.diskTiles.fileFor(kFetchTile);
    // The fetch may finish before the cache file is written, so the test polls for the full
    // content instead of reading once.
    EXPECT_TRUE(waitUntil([&] { return fileBytes(file) == *fetched; }));
    EXPECT_EQ(QDir(chain.cacheFolder()).entryList(QDir::Files), QStringList{kFetchTile.fileName()});

    // From disk: no request, no usage line.
    EXPECT_EQ(fetchThrough(chain.diskTiles, kFetchTile), fetched);
    EXPECT_EQ(server.requestCount(), 1u);
    const std::vector<Json> lines = chain.usageLines();
    ASSERT_EQ(lines.size(), 1u);
    const Json& line = lines.front();
    std::vector<std::string> keys;
    for (const auto& [key, value] : line.items()) {
        keys.push_back(key);
    }
    // The expected list is not alphabetical, so this also holds the fields to the order they are
    // written in.
    EXPECT_EQ(keys, (std::vector<std::string>{"ts", "type", "coord", "status", "bytes", "sessionAttempts",
                                              "sessionSuccesses", "sessionDroppedEvents"}));
    EXPECT_EQ(line["type"], "map_tile_api_request");
    EXPECT_EQ(line["coord"], (Json{{"style", "streets"}, {"z", 15}, {"x", 5412}, {"y", 12345}, {"scale", 2}}));
    EXPECT_EQ(line["status"], 200);
    EXPECT_EQ(line["bytes"], fetched->size());
    EXPECT_EQ(line["sessionAttempts"], 1);
    EXPECT_EQ(line["sessionSuccesses"], 1);
    EXPECT_TRUE(line["ts"].get<std::string>().ends_with("Z"));

    // An empty file is what a cut write leaves: it counts as absent and is written again.
    QFile(file).resize(0);
    EXPECT_EQ(fetchThrough(chain.diskTiles, kFetchTile), fetched);
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_TRUE(waitUntil([&] { return fileBytes(file) == *fetched; }));
}

TEST(MapTileFetch, AnswersWithoutATileWriteNothing) {
    struct Case {
        const char* name;
        std::optional<TestHttpServer::Reply> reply;  // none: nothing listens
        // The status expected in the usage log; 0 stands for no HTTP answer at all.
        int status;
    };
    const QByteArray png = squarePng(256, Qt::red);
    // The last body is one byte past the limit, 2 * 1024 * 1024 + 1 = 2097153 bytes. Its status is
    // 200, so the status alone cannot turn it away.
    const std::vector<Case> cases{
        {"404", statusReply(404, "no such tile"), 404},
        {"500", statusReply(500), 500},
        {"refused", std::nullopt, 0},
        {"a body over 2 MiB", statusReply(200, QByteArray(2 * 1024 * 1024 + 1, 'x')), 200},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TestHttpServer server;
        if (test.reply) {
            server.enqueue(*test.reply);
        }
        TileChain chain(test.reply ? server.baseUrl()
                                   : QStringLiteral("http://127.0.0.1:%1").arg(TestHttpServer::unusedPort()));
        EXPECT_FALSE(fetchThrough(chain.diskTiles, kFetchTile));
        EXPECT_FALSE(QFileInfo::exists(chain.diskTiles.fileFor(kFetchTile)));
        const std::vector<Json> lines = chain.usageLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]["status"], test.status);
        // A success is counted by status, not by a usable tile: the oversized body counts 1
        // although the fetch gives nothing.
        EXPECT_EQ(lines[0]["sessionSuccesses"], test.status == 200 ? 1 : 0);
        if (test.status != 200) {
            EXPECT_EQ(lines[0]["bytes"], 0);
        }
    }
}

// Each block has its own server and chain, so request counts, renewals and log lines start from
// zero. The fetches go straight to the HTTP source, so no cached file can answer in place of the
// server.
TEST(MapTileFetch, AnUnauthorisedAnswerRenewsASignedInSessionOnce) {
    const QByteArray png = squarePng(256, Qt::green);
    {
        SCOPED_TRACE("signed in, renewed, then served");
        TestHttpServer server;
        server.enqueue(statusReply(401));
        server.enqueue(statusReply(200, png));
        TileChain chain(server.baseUrl());
        chain.session.accessToken = QStringLiteral("first");
        EXPECT_EQ(fetchThrough(chain.httpTiles, kFetchTile), png);
        EXPECT_EQ(chain.session.refreshes, 1);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].header("authorization"), "Bearer first");
        // The repeat must read the credentials again, because the renewal replaces the token in
        // the session.
        EXPECT_EQ(requests[1].header("authorization"), "Bearer renewed");
        const std::vector<Json> lines = chain.usageLines();
        // Both attempts of the one fetch leave a line, and the totals on the second line cover the
        // two.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0]["status"], 401);
        EXPECT_EQ(lines[0]["bytes"], 0);
        EXPECT_EQ(lines[1]["status"], 200);
        EXPECT_EQ(lines[1]["bytes"], png.size());
        EXPECT_EQ(lines[1]["sessionAttempts"], 2);
        EXPECT_EQ(lines[1]["sessionSuccesses"], 1);
    }
    {
        SCOPED_TRACE("signed in, 401 twice: never a third attempt");
        TestHttpServer server;
        // A handler answers any number of requests, so a third attempt would reach the server and
        // show in the count.
        server.setHandler([](const TestHttpServer::Request&) { return statusReply(401); });
        TileChain chain(server.baseUrl());
        chain.session.accessToken = QStringLiteral("first");
        EXPECT_FALSE(fetchThrough(chain.httpTiles, kFetchTile));
        EXPECT_EQ(chain.session.refreshes, 1);
        EXPECT_EQ(server.requestCount(), 2u);
    }
    {
        SCOPED_TRACE("a failed renewal ends the fetch");
        TestHttpServer server;
        server.setHandler([](const TestHttpServer::Request&) { return statusReply(401); });
        TileChain chain(server.baseUrl());
        chain.session.accessToken = QStringLiteral("first");
        // The renewal's future then carries an exception; the fetch must turn that into an empty
        // result and not repeat the request.
        chain.session.renewalFails = true;
        EXPECT_FALSE(fetchThrough(chain.httpTiles, kFetchTile));
        EXPECT_EQ(chain.session.refreshes, 1);
        EXPECT_EQ(server.requestCount(), 1u);
    }
    {
        SCOPED_TRACE("signed out: no renewal");
        TestHttpServer server;
        server.setHandler([](const TestHttpServer::Request&) { return statusReply(401); });
        TileChain chain(server.baseUrl());
        // The token was left empty, which means signed out, so the 401 is final.
        EXPECT_FALSE(fetchThrough(chain.httpTiles, kFetchTile));
        EXPECT_EQ(chain.session.refreshes, 0);
        ASSERT_EQ(server.requestCount(), 1u);
        EXPECT_FALSE(server.requests()[0].hasHeader("authorization"));
    }
}

TEST(MapTileFetch, TheAddressJoinsTheBaseAndEncodesTheStyle) {
    TestHttpServer server;
    server.setHandler(drawnTiles(256));
    // The extra slash must not double up in the joined address.
    TileChain chain(server.baseUrl() + QStringLiteral("/"));
    EXPECT_TRUE(fetchThrough(chain.httpTiles, MapTileCoord{QStringLiteral("my style&x=1"), 3, -1, 2, 1}));
    ASSERT_EQ(server.requestCount(), 1u);
    // The space becomes a plus, and & and = become %26 and %3D; unescaped they would split the
    // style and add a second x parameter. The negative column goes out unchanged.
    EXPECT_EQ(server.requests()[0].target, "/api/desktop/maptiler/tile?style=my+style%26x%3D1&z=3&x=-1&y=2&scale=1");
    EXPECT_EQ(tileRequestCoord(server.requests()[0]).style, "my style&x=1");
}

TEST(MapTileFetch, TheGateKeepsSixFetchesInFlightAndAStalledOneFreesItsSlot) {
    TestHttpServer server;
    // Declared after the server and so destroyed before it: even when an assertion ends the test
    // early, waiting replies are let go before the server shuts down.
    HeldReplies held;
    const auto drawn = drawnTiles(256);
    server.setHandler([&](const TestHttpServer::Request& request) {
        TestHttpServer::Reply reply = drawn(request);
        reply.beforeAnswer = held.held();
        return reply;
    });
    // A short wait for a head, so that a held answer stalls.
    MapTileTimeouts timeouts;
    timeouts.head = std::chrono::milliseconds(400);
    {
        SCOPED_TRACE("seven at once");
        // Keeps the default timeouts, since the short head wait could end held fetches before the
        // counts are checked.
        TileChain chain(server.baseUrl());
        MapBasemapProvider provider(chain.diskTiles, chain.cacheFolder(), nullptr, nullptr);
        std::vector<QFuture<std::optional<QByteArray>>> fetches;
        for (int x = 0; x < 7; ++x) {
            fetches.push_back(provider.gatedFetch(MapTileCoord{QStringLiteral("streets"), 5, x, 1, 1}));
        }
        ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 6; }));
        // Six requests could be a moment on the way to seven; draining the events gives a seventh
        // the chance to show before the count is checked again.
        drainEvents();
        EXPECT_EQ(server.requestCount(), 6u);
        EXPECT_EQ(provider.fetchesInFlight(), 6);
        EXPECT_EQ(provider.fetchesWaiting(), 1u);
        EXPECT_FALSE(fetches[6].isFinished());
        // One answered fetch frees one slot. The waiting fetch takes it, so the server's total
        // goes from 6 to 7 and the queue from 1 to 0.
        held.release(1);
        ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 7; }));
        EXPECT_EQ(provider.fetchesWaiting(), 0u);
        // The seventh reply is held too, so everything has to be let go before the futures are
        // awaited.
        held.releaseAll();
        for (auto& fetch : fetches) {
            EXPECT_TRUE(awaitFuture(fetch));
        }
        EXPECT_EQ(provider.fetchesInFlight(), 0);
    }
    {
        SCOPED_TRACE("a stalled answer");
        // A separate server and holder are needed, since the first holder stays open after
        // releaseAll.
        TestHttpServer stalling;
        HeldReplies stall;
        stalling.setHandler([&](const TestHttpServer::Request&) {
            TestHttpServer::Reply reply = statusReply(200);
            reply.beforeAnswer = stall.held();
            return reply;
        });
        TileChain chain(stalling.baseUrl(), timeouts);
        MapBasemapProvider provider(chain.diskTiles, chain.cacheFolder(), nullptr, nullptr);
        auto fetch = provider.gatedFetch(kFetchTile);
        // Nothing has released the reply yet, so the 400 ms head timeout has to end this fetch,
        // and its slot must be free again afterwards.
        EXPECT_FALSE(awaitFuture(fetch));
        EXPECT_EQ(provider.fetchesInFlight(), 0);
        const std::vector<Json> lines = chain.usageLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]["status"], 0);
        stall.releaseAll();
    }
}

// Builds the chain by hand around the signed-out session. No base address is passed to a
// constructor, so the server's address is given only through the environment variable.
TEST(MapTileFetch, TheSignedOutSessionAsksTheConfiguredServiceWithoutAToken) {
    TestHttpServer server;
    server.setHandler(drawnTiles(256));
    ScopedEnvironment environment;
    environment.set("ORVELLE_API_BASE_URL", server.baseUrl());
    TempFolder folder;
    HttpClientFactory clients{QString()};
    WebServiceMapTileHttp http(clients);
    SignedOutMapTileSession session;
    MapApiUsageLogger usageLog(folder.file(QStringLiteral("map_api_usage.jsonl")));
    HttpMapTileSource tiles(http, session, usageLog);
    EXPECT_TRUE(fetchThrough(tiles, kFetchTile));
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_FALSE(server.requests()[0].hasHeader("authorization"));
    EXPECT_EQ(usageLog.attempts(), 1);
    EXPECT_EQ(usageLog.successes(), 1);
}
