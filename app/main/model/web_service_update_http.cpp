/*
 * Runs the update side's two requests, the status check and the installer download. Both set their
 * time-outs, make a client of their own and pass its future to updateAnswerWhenDone, which holds
 * the client until the end and forwards the answer or the exception. The download also hands its
 * hooks to the client, which reports pieces and calls back before the file is committed.
 */
#include "main/model/web_service_update_http.h"

#include <QPromise>

#include <memory>

#include "main/model/http_client.h"
#include "main/model/http_client_factory.h"
#include "util/model/future_outcome.h"

namespace orvelle {

namespace {

// Closed with force and deleted from the event loop once the request has ended: the answer may
// arrive inside the client's own reply signal.
std::shared_ptr<HttpClient> updateClient(HttpClientFactory& clients, std::chrono::milliseconds connection) {
    return std::shared_ptr<HttpClient>(clients.createHttpClient(connection).release(), [](HttpClient* done) {
        done->close();
        done->deleteLater();
    });
}

QFuture<UpdateHttpAnswer> updateAnswerWhenDone(QFuture<HttpResponse> sent, QObject* context,
                                         std::shared_ptr<HttpClient> client) {
    auto promise = std::make_shared<QPromise<UpdateHttpAnswer>>();
    promise->start();
    whenFutureEnds<HttpResponse>(sent, context, [client, promise](QFuture<HttpResponse> done) mutable {
        try {
            HttpResponse response = takeFutureValue(std::move(done));
            promise->addResult(UpdateHttpAnswer{response.statusCode, std::move(response.body)});
        } catch (...) {
            promise->setException(std::current_exception());
        }
        // Released ahead of finish, so the caller's continuations do not run with this reference
        // still holding the client.
        client.reset();
        promise->finish();
    });
    return promise->future();
}

// Gives the body length the server states, if it is usable: " 1048576 " is trimmed and read as
// 1048576, and "0" counts as a length. A value such as "-5" or "abc" is skipped and the search
// goes on, ending in nullopt when no header fits.
std::optional<qint64> updateStatedLength(const HttpResponse& head) {
    for (const auto& [name, value] : head.headers) {
        if (name.compare("content-length", Qt::CaseInsensitive) == 0) {
            bool ok = false;
            const qint64 length = value.trimmed().toLongLong(&ok);
            if (ok && length >= 0) {
                return length;
            }
        }
    }
    return std::nullopt;
}

}  // namespace

WebServiceUpdateHttp::WebServiceUpdateHttp(HttpClientFactory& clients, UpdateHttpTimeouts timeouts)
    : clients_(clients), timeouts_(timeouts) {}

QFuture<UpdateHttpAnswer> WebServiceUpdateHttp::fetchStatus(const QUrl& url) {
    HttpRequest http;
    http.url = url;
    http.headers.append(qMakePair(QByteArray("accept"), QByteArray("application/json")));
    http.responseTimeout = timeouts_.statusStep;
    http.bodyTimeout = timeouts_.statusStep;
    // The same step limit also covers connecting, so the default 20 s applies to each stage rather
    // than to the check as a whole.
    auto client = updateClient(clients_, timeouts_.statusStep);
    return updateAnswerWhenDone(client->send(http), &context_, client);
}

QFuture<UpdateHttpAnswer> WebServiceUpdateHttp::download(UpdateDownloadRequest request) {
    HttpRequest http;
    http.url = request.url;
    http.headers.append(qMakePair(QByteArray("accept"), QByteArray("*/*")));
    // Waiting for the head is silence too.
    http.responseTimeout = timeouts_.downloadSilence;
    http.bodyTimeout = timeouts_.downloadSilence;
    HttpClient::DownloadHooks hooks;
    // The hook stays unset when nobody listens, so an empty function is never called.
    if (request.onPiece) {
        hooks.onChunk = [onPiece = std::move(request.onPiece)](const HttpResponse& head, QByteArrayView chunk) {
            // The length is optional: a server may send a body without stating its size, and the
            // listener must then do without a total.
            onPiece(updateStatedLength(head), chunk);
        };
    }
    // Moved out of the request, which was taken by value, so the caller's own copy is untouched.
    hooks.beforeCommit = std::move(request.beforeCommit);
    auto client = updateClient(clients_, timeouts_.downloadConnection);
    return updateAnswerWhenDone(client->downloadToFile(http, request.path, request.maxBytes, std::move(hooks)), &context_,
                          client);
}

}  // namespace orvelle
