/*
 * Fetches map tiles over HTTP and supplies the address and token they are requested with. Each get
 * runs on its own client and turns a failure into an ordinary answer, so callers check the answer
 * instead of catching. The session classes choose the credentials: the switchable one forwards to
 * the attached sign-in, or to its signed-out session when there is none.
 */
#include "main/model/web_service_map_tile_http.h"

#include <QPromise>

#include <memory>

#include "main/model/api_base_url.h"
#include "main/model/http_client.h"
#include "main/model/http_client_factory.h"
#include "util/model/future_outcome.h"

namespace orvelle {

WebServiceMapTileHttp::WebServiceMapTileHttp(HttpClientFactory& clients) : clients_(clients) {}

QFuture<MapTileHttpAnswer> WebServiceMapTileHttp::get(const QUrl& url, const QByteArray& authorization,
                                                      const MapTileTimeouts& timeouts) {
    HttpRequest request;
    request.url = url;
    // Without a token the header is left out altogether rather than sent empty.
    if (!authorization.isEmpty()) {
        request.headers.append({"authorization", authorization});
    }
    request.responseTimeout = timeouts.head;
    request.bodyTimeout = timeouts.body;
    // Closed with force and deleted from the event loop once the attempt has ended: the answer
    // may arrive inside the client's own reply signal.
    std::shared_ptr<HttpClient> client(clients_.createHttpClient(timeouts.connection).release(), [](HttpClient* done) {
        done->close();
        done->deleteLater();
    });
    QFuture<HttpResponse> sent = client->send(request);
    auto promise = std::make_shared<QPromise<MapTileHttpAnswer>>();
    promise->start();
    whenFutureEnds<HttpResponse>(sent, &context_, [client, promise](QFuture<HttpResponse> done) mutable {
        MapTileHttpAnswer answer;
        try {
            HttpResponse response = takeFutureValue(std::move(done));
            answer.status = response.statusCode;
            answer.body = std::move(response.body);
        } catch (...) {
            // Back to the defaults, so a failed attempt leaves no half-filled answer; the
            // exception stops here and the future still carries a result.
            answer = MapTileHttpAnswer{};
        }
        client.reset();
        promise->addResult(std::move(answer));
        promise->finish();
    });
    return promise->future();
}

MapTileSession::Credentials SignedOutMapTileSession::current() const {
    return Credentials{defaultApiBaseUrl(), QString()};
}

// Already finished, so a caller that waits for it goes on at once with nothing renewed.
QFuture<void> SignedOutMapTileSession::refresh() {
    return QtFuture::makeReadyFuture();
}

// The pointer is read on each call, so attaching or detaching takes effect with the next one. It
// is not owned: the sign-in must be detached, with attach(nullptr), before it is destroyed.
MapTileSession::Credentials SwitchableMapTileSession::current() const {
    return attached_ ? attached_->current() : signedOut_.current();
}

QFuture<void> SwitchableMapTileSession::refresh() {
    return attached_ ? attached_->refresh() : signedOut_.refresh();
}

}  // namespace orvelle
