#pragma once

#include <QObject>
#include <QUrl>

#include "map/model/map_tile_http.h"
#include "map/model/map_tile_source.h"

namespace orvelle {

class MapApiUsageLogger;
class MapTileSession;

// The larger a tile body may be; a longer one is no tile.
inline constexpr qsizetype kMaxMapTileBodyBytes = 2 * 1024 * 1024;

// GET "<base>/api/desktop/maptiler/tile?style=..&z=..&x=..&y=..&scale=.." on the web service,
// with "authorization: Bearer <token>" when signed in. A 401 with a token renews the session
// once and tries once more; every attempt is one line of the usage log. Only a 200 with a body
// of at most kMaxMapTileBodyBytes is a tile. UI thread; the transport, session and log outlive it.
class HttpMapTileSource final : public MapTileSource {
public:
    HttpMapTileSource(MapTileHttp& http, MapTileSession& session, MapApiUsageLogger& usageLog,
                      MapTileTimeouts timeouts = {});

    QFuture<std::optional<QByteArray>> fetchTile(const MapTileCoord& coord) override;

private:
    QFuture<MapTileHttpAnswer> attempt(const MapTileCoord& coord, const QString& baseUrl, const QString& accessToken);

    MapTileHttp& http_;
    MapTileSession& session_;
    MapApiUsageLogger& usageLog_;
    MapTileTimeouts timeouts_;
    QObject context_;  // continuations end with the source
};

// The tile endpoint's address for `coord` under `baseUrl` (one trailing "/" removed; the style
// encoded as a query component, a space as "+").
QUrl mapTileUrl(const QString& baseUrl, const MapTileCoord& coord);

}  // namespace orvelle
