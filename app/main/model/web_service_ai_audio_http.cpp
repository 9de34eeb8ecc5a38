/*
 * Carries the AI music requests over HTTP as whole answers, streamed pieces or downloads to a
 * file. The three entry points build an HttpRequest with its time-outs, make a fresh client for it
 * and start it, then hand the running future and the client to answerWhenDone. That helper keeps
 * the client alive until the request ends, then passes on status, content type and body, or the
 * failure, through a new future.
 */
#include "main/model/web_service_ai_audio_http.h"

#include <QPromise>

#include <memory>

#include "main/model/http_client.h"
#include "main/model/http_client_factory.h"
#include "util/model/future_outcome.h"

namespace orvelle {

namespace {

HttpRequest httpRequestOf(const AiAudioHttpRequest& request) {
    HttpRequest http;
    http.method = request.method;
    http.url = request.url;
    for (const auto& [name, value] : request.headers) {
        http.headers.append(qMakePair(name, value));
    }
    if (request.body) {
        http.body = *request.body;
    }
    return http;
}

// Header names are compared without regard to case, as HTTP requires; the first match wins, and an
// answer without the header gives an empty array.
QByteArray contentTypeOf(const HttpResponse& response) {
    for (const auto& [name, value] : response.headers) {
        if (name.compare("content-type", Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

// Closed with force and deleted from the event loop once the request has ended: the answer may
// arrive inside the client's own reply signal.
std::shared_ptr<HttpClient> aiAudioClient(HttpClientFactory& clients, std::chrono::milliseconds connection) {
    // The client leaves its unique_ptr so that the shared owner can end it with this deleter,
    // which runs when the last copy goes.
    return std::shared_ptr<HttpClient>(clients.createHttpClient(connection).release(), [](HttpClient* done) {
        done->close();
        done->deleteLater();
    });
}

QFuture<AiAudioHttpAnswer> answerWhenDone(QFuture<HttpResponse> sent, QObject* context,
                                          std::shared_ptr<HttpClient> client) {
    auto promise = std::make_shared<QPromise<AiAudioHttpAnswer>>();
    promise->start();
    // The captured client is what keeps the request alive after the caller has returned; the
    // lambda is mutable so that it can let go of it.
    whenFutureEnds<HttpResponse>(sent, context, [client, promise](QFuture<HttpResponse> done) mutable {
        try {
            HttpResponse response = takeFutureValue(std::move(done));
            promise->addResult(AiAudioHttpAnswer{response.statusCode, contentTypeOf(response), std::move(response.body)});
        } catch (...) {
            // A failed request reaches the caller as the same exception, thrown when the caller
            // takes the result.
            promise->setException(std::current_exception());
        }
        // Let go before finish, so this reference does not hold the client open while the caller's
        // own continuations run.
        client.reset();
        promise->finish();
    });
    return promise->future();
}

}  // namespace

WebServiceAiAudioHttp::WebServiceAiAudioHttp(HttpClientFactory& clients, AiAudioHttpTimeouts timeouts)
    : clients_(clients), timeouts_(timeouts) {}

QFuture<AiAudioHttpAnswer> WebServiceAiAudioHttp::send(const AiAudioHttpRequest& request) {
    HttpRequest http = httpRequestOf(request);
    http.responseTimeout = request.answerTimeout;
    http.bodyTimeout = request.answerTimeout;
    auto client = aiAudioClient(clients_, timeouts_.connection);
    // The client is copied, not moved: the order in which arguments are evaluated is unspecified,
    // and a move could empty the pointer before send is called on it.
    return answerWhenDone(client->send(http), &context_, client);
}

QFuture<AiAudioHttpAnswer> WebServiceAiAudioHttp::stream(const AiAudioHttpRequest& request,
                                                         std::function<bool(int status, QByteArrayView piece)> piece) {
    HttpRequest http = httpRequestOf(request);
    // Waiting for the head is silence too.
    http.responseTimeout = timeouts_.silence;
    http.bodyTimeout = timeouts_.silence;
    auto client = aiAudioClient(clients_, timeouts_.connection);
    QFuture<HttpResponse> sent =
        client->sendStreamed(http, [piece = std::move(piece)](const HttpResponse& head, QByteArrayView chunk) {
            return piece(head.statusCode, chunk);
        });
    return answerWhenDone(sent, &context_, client);
}

QFuture<AiAudioHttpAnswer> WebServiceAiAudioHttp::download(const QUrl& url, const QString& path, qint64 maxBytes) {
    HttpRequest http;
    http.url = url;
    // The limit is on silence, not on the total: at the default 60 s, a download of several
    // minutes goes on as long as data keeps arriving.
    http.responseTimeout = timeouts_.silence;
    http.bodyTimeout = timeouts_.silence;
    auto client = aiAudioClient(clients_, timeouts_.connection);
    return answerWhenDone(client->downloadToFile(http, path, maxBytes), &context_, client);
}

}  // namespace orvelle
