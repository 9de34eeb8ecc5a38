#pragma once

#include <QObject>

#include "map/model/map_tile_http.h"
#include "map/model/map_tile_session.h"

namespace orvelle {

class HttpClientFactory;

// Tile requests through the web-service clients: one client per attempt, made with the
// attempt's connection time-out and closed with force once the answer is in (or has failed).
// UI thread; the factory outlives it.
class WebServiceMapTileHttp final : public MapTileHttp {
public:
    explicit WebServiceMapTileHttp(HttpClientFactory& clients);

    QFuture<MapTileHttpAnswer> get(const QUrl& url, const QByteArray& authorization,
                                   const MapTileTimeouts& timeouts) override;

private:
    HttpClientFactory& clients_;
    QObject context_;  // continuations end with it
};

// The map tile session while nobody is signed in: the configured web-service address and no
// token. A request without a token is never renewed, so refresh is never asked for.
class SignedOutMapTileSession final : public MapTileSession {
public:
    Credentials current() const override;
    QFuture<void> refresh() override;
};

// The tile chain's one session for the life of the process: the attached sign-in while there is
// one, the signed-out session otherwise. The sign-in is attached when it is made and detached
// before it goes, so tile requests carry its token and a refused one renews through it.
class SwitchableMapTileSession final : public MapTileSession {
public:
    void attach(MapTileSession* session) { attached_ = session; }
    MapTileSession* attached() const { return attached_; }
    Credentials current() const override;
    QFuture<void> refresh() override;

private:
    SignedOutMapTileSession signedOut_;
    MapTileSession* attached_ = nullptr;
};

}  // namespace orvelle
