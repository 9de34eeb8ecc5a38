/*
 * Fetches one map tile over HTTP as a chain of continuations that ends in a single promise.
 * fetchTile() sends the first attempt with the session's current credentials. A 401 to a request
 * that carried a token leads through a session refresh to one more attempt, and any other answer
 * settles the promise at once. Both attempts go through attempt(), which builds the address and
 * writes the usage line before fetchTile() sees the answer.
 */
#include "map/model/http_map_tile_source.h"

#include <QPromise>

#include <memory>

#include "map/model/map_api_usage_logger.h"
#include "map/model/map_tile_session.h"
#include "util/model/future_outcome.h"

namespace orvelle {

QUrl mapTileUrl(const QString& baseUrl, const MapTileCoord& coord) {
    QString base = baseUrl;
    if (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    QByteArray style = QUrl::toPercentEncoding(coord.style);
    // Only a space can have produced "%20" here, since a literal percent sign is already "%25" and
    // a literal plus "%2B". The style "a b+c" becomes "a+b%2Bc".
    style.replace("%20", "+");
    const QByteArray text = base.toUtf8() + "/api/desktop/maptiler/tile?style=" + style +
                            "&z=" + QByteArray::number(coord.z) + "&x=" + QByteArray::number(coord.x) +
                            "&y=" + QByteArray::number(coord.y) + "&scale=" + QByteArray::number(coord.scale);
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

HttpMapTileSource::HttpMapTileSource(MapTileHttp& http, MapTileSession& session, MapApiUsageLogger& usageLog,
                                     MapTileTimeouts timeouts)
    : http_(http), session_(session), usageLog_(usageLog), timeouts_(timeouts) {}

QFuture<MapTileHttpAnswer> HttpMapTileSource::attempt(const MapTileCoord& coord, const QString& baseUrl,
                                                      const QString& accessToken) {
    const QByteArray authorization = accessToken.isEmpty() ? QByteArray() : "Bearer " + accessToken.toUtf8();
    QFuture<MapTileHttpAnswer> answered;
    try {
        answered = http_.get(mapTileUrl(baseUrl, coord), authorization, timeouts_);
    } catch (...) {
        // A transport that throws at once is turned into a finished default answer, so it takes
        // the same path below and is logged like other answers.
        answered = QtFuture::makeReadyFuture(MapTileHttpAnswer{});
    }
    return answered.then(&context_, [this, coord](MapTileHttpAnswer answer) {
        usageLog_.logTileRequest(answer.status == 200 ? answer.body.size() : 0, coord, answer.status);
        return answer;
    });
}

QFuture<std::optional<QByteArray>> HttpMapTileSource::fetchTile(const MapTileCoord& coord) {
    const MapTileSession::Credentials first = session_.current();
    auto promise = std::make_shared<QPromise<std::optional<QByteArray>>>();
    promise->start();
    QFuture<std::optional<QByteArray>> result = promise->future();
    // Settles the promise, so each path through the chain calls it exactly once. A body of exactly
    // 2097152 bytes is still a tile; one byte more gives an empty result.
    const auto answer = [promise](const MapTileHttpAnswer& last) {
        std::optional<QByteArray> tile;
        if (last.status == 200 && last.body.size() <= kMaxMapTileBodyBytes) {
            tile = last.body;
        }
        promise->addResult(std::move(tile));
        promise->finish();
    };
    const bool hadToken = !first.accessToken.isEmpty();
    whenFutureEnds<MapTileHttpAnswer>(
        attempt(coord, first.baseUrl, first.accessToken), &context_,
        [this, coord, answer, hadToken](QFuture<MapTileHttpAnswer> done) {
            const MapTileHttpAnswer firstAnswer = done.resultCount() > 0 ? done.result() : MapTileHttpAnswer{};
            // Without a token there is nothing to renew, so a 401 is final then.
            if (firstAnswer.status != 401 || !hadToken) {
                answer(firstAnswer);
                return;
            }
            QFuture<void> renewed;
            try {
                renewed = session_.refresh();
            } catch (...) {
                // A throw from refresh() itself becomes a failed future, so the continuation below
                // handles both kinds of failure in one place.
                renewed = QtFuture::makeExceptionalFuture(std::current_exception());
            }
            whenFutureEnds<void>(renewed, &context_, [this, coord, answer](QFuture<void> refreshed) {
                if (futureFailure(std::move(refreshed))) {
                    answer(MapTileHttpAnswer{});
                    return;
                }
                // The second and last attempt, with the session as it is after the renewal.
                const MapTileSession::Credentials second = session_.current();
                // This continuation answers whatever the status is, so a second 401 cannot start
                // another renewal.
                whenFutureEnds<MapTileHttpAnswer>(attempt(coord, second.baseUrl, second.accessToken), &context_,
                                                  [answer](QFuture<MapTileHttpAnswer> retried) {
                                                      answer(retried.resultCount() > 0 ? retried.result()
                                                                                       : MapTileHttpAnswer{});
                                                  });
            });
        });
    return result;
}

}  // namespace orvelle
