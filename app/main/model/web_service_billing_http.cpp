/*
 * Sends account requests to the web service, each on its own client, and reports where that
 * service is. A request is copied into an HttpRequest, and its client is held by the continuation
 * until the answer or failure has been moved into the caller's future. HTTP error statuses that
 * arrive as answers are passed on as plain values for the caller to judge.
 */
#include "main/model/web_service_billing_http.h"

#include <QPromise>

#include <memory>

#include "main/model/api_base_url.h"
#include "main/model/http_client.h"
#include "main/model/http_client_factory.h"
#include "util/model/future_outcome.h"

namespace orvelle {

WebServiceBillingHttp::WebServiceBillingHttp(HttpClientFactory& clients, BillingHttpTimeouts timeouts)
    : clients_(clients), timeouts_(timeouts) {}

QString WebServiceBillingHttp::baseUrl() const {
    return defaultApiBaseUrl();
}

// Gives the name of the setting, not its value; baseUrl gives the address.
QString WebServiceBillingHttp::baseUrlSetting() const {
    return QString::fromLatin1(apiBaseUrlVariable);
}

QFuture<BillingHttpAnswer> WebServiceBillingHttp::send(const BillingHttpRequest& request) {
    HttpRequest http;
    http.method = request.method;
    http.url = request.url;
    for (const auto& [name, value] : request.headers) {
        http.headers.append(qMakePair(name, value));
    }
    // Presence decides, not length: an empty body that is present still gets the JSON content
    // type, while a request without one gets neither.
    if (request.body) {
        http.headers.append(qMakePair(QByteArray("content-type"), QByteArray("application/json")));
        http.body = *request.body;
    }
    http.responseTimeout = timeouts_.answer;
    http.bodyTimeout = timeouts_.answer;
    // Closed with force and deleted from the event loop once the request has ended: the answer
    // may arrive inside the client's own reply signal.
    std::shared_ptr<HttpClient> client(clients_.createHttpClient(timeouts_.connection).release(),
                                       [](HttpClient* done) {
                                           done->close();
                                           done->deleteLater();
                                       });
    QFuture<HttpResponse> sent = client->send(http);
    auto promise = std::make_shared<QPromise<BillingHttpAnswer>>();
    promise->start();
    // Bound to context_, so the continuation does not run once this object is gone.
    whenFutureEnds<HttpResponse>(sent, &context_, [client, promise](QFuture<HttpResponse> done) mutable {
        try {
            HttpResponse response = takeFutureValue(std::move(done));
            promise->addResult(BillingHttpAnswer{response.statusCode, std::move(response.body)});
        } catch (...) {
            promise->setException(std::current_exception());
        }
        // Dropped before finish, so code waiting on the answer does not run while this reference
        // still holds the client.
        client.reset();
        promise->finish();
    });
    return promise->future();
}

}  // namespace orvelle
