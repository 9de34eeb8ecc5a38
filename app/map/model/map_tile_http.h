#pragma once

#include <QByteArray>
#include <QFuture>
#include <QUrl>

#include <chrono>

namespace orvelle {

// How long one tile attempt may take: connecting, then the answer's head once connected, then
// its body. A stalled answer ends with status 0 and frees its fetch slot.
struct MapTileTimeouts {
    std::chrono::milliseconds connection{12'000};
    std::chrono::milliseconds head{20'000};
    std::chrono::milliseconds body{30'000};
};

// One answer of the tile endpoint: the HTTP status with the whole body, or status 0 when no
// answer arrived (refused, timed out, reset, a TLS failure).
struct MapTileHttpAnswer {
    int status = 0;
    QByteArray body;
};

// One GET on the web service, through a client of its own that is closed with force once the
// answer is in. `authorization` is the header's value, empty for none. The future never fails.
// UI thread.
class MapTileHttp {
public:
    virtual ~MapTileHttp() = default;
    virtual QFuture<MapTileHttpAnswer> get(const QUrl& url, const QByteArray& authorization,
                                           const MapTileTimeouts& timeouts) = 0;
};

}  // namespace orvelle
