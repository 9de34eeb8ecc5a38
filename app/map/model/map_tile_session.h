#pragma once

#include <QFuture>
#include <QString>

namespace orvelle {

// What a tile request needs of the sign-in: the web-service base address and the access token
// (empty when signed out), read anew for every attempt, and the renewal awaited after a 401
// before the one retry (a failed future: no retry). UI thread.
class MapTileSession {
public:
    struct Credentials {
        QString baseUrl;
        QString accessToken;
    };

    virtual ~MapTileSession() = default;
    virtual Credentials current() const = 0;
    virtual QFuture<void> refresh() = 0;
};

}  // namespace orvelle
