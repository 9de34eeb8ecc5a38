#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>
#include <QUrlQuery>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "core/json.h"
#include "main/model/http_client_factory.h"
#include "main/model/web_service_map_tile_http.h"
#include "map/model/disk_cached_map_tile_source.h"
#include "map/model/http_map_tile_source.h"
#include "map/model/map_api_usage_logger.h"
#include "map/model/map_tile_coord.h"
#include "map/model/map_tile_session.h"
#include "support/test_folders.h"
#include "support/test_http_server.h"

namespace orvelle::testing {

// A square PNG of `side` pixels in one colour, as a tile service sends it.
QByteArray squarePng(int side, QColor color, int height = -1);

// The colour a test tile server draws the tile (x, y) in: distinct for every small column and
// row, so a composed basemap shows which tile went where.
QColor tileColorFor(int x, int y);

// The tile address a tile request names, read from the request as it was sent.
MapTileCoord tileRequestCoord(const TestHttpServer::Request& request);

// A reply holder: replies made with `held()` wait on the server's thread until released, one
// per release, or all at once. Releases everything when destroyed, so a server can stop.
class HeldReplies {
public:
    ~HeldReplies() { releaseAll(); }
    std::function<void()> held();
    void release(int count = 1);
    void releaseAll();
    // Holds again after a releaseAll.
    void holdAgain();
    // How many replies wait now.
    int waiting() const;

private:
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        int released = 0;
        int waiting = 0;
        bool all = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A handler that answers every tile request with a PNG of `side` pixels in the tile's colour.
TestHttpServer::Handler drawnTiles(int side);

// A sign-in as the tile source sees it: a base address, a token (empty: signed out), and a
// renewal that counts its calls, then fails or hands out `renewedToken`.
class ScriptedTileSession : public MapTileSession {
public:
    Credentials current() const override { return {baseUrl, accessToken}; }
    QFuture<void> refresh() override;

    QString baseUrl;
    QString accessToken;
    QString renewedToken = QStringLiteral("renewed");
    bool renewalFails = false;
    int refreshes = 0;
};

// The real tile chain (web-service client, HTTP source, disk cache in a temporary folder, usage
// log) pointed at `baseUrl`.
struct TileChain {
    explicit TileChain(const QString& baseUrl, MapTileTimeouts timeouts = {});

    TempFolder folder;
    ScriptedTileSession session;
    HttpClientFactory clients{QString()};
    MapApiUsageLogger usageLog;
    WebServiceMapTileHttp http{clients};
    HttpMapTileSource httpTiles;
    DiskCachedMapTileSource diskTiles;

    QString cacheFolder() const { return diskTiles.cacheFolder(); }
    // The usage log's lines once everything queued is written.
    std::vector<Json> usageLines();
};

}  // namespace orvelle::testing
