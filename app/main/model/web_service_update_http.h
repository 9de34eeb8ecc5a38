#pragma once

#include <QObject>

#include <chrono>

#include "updates/model/update_http.h"

namespace orvelle {

class HttpClientFactory;

// How long the update side waits. The status check: connecting, the head and the body, each.
// The installer download: connecting, and any silence before or inside the body.
struct UpdateHttpTimeouts {
    std::chrono::milliseconds statusStep{20'000};
    std::chrono::milliseconds downloadConnection{10'000};
    std::chrono::milliseconds downloadSilence{60'000};
};

// The update requests through the web-service clients: one client per request, closed with force
// once it has ended. UI thread; the factory outlives it.
class WebServiceUpdateHttp final : public UpdateHttp {
public:
    explicit WebServiceUpdateHttp(HttpClientFactory& clients, UpdateHttpTimeouts timeouts = {});

    QFuture<UpdateHttpAnswer> fetchStatus(const QUrl& url) override;
    QFuture<UpdateHttpAnswer> download(UpdateDownloadRequest request) override;

private:
    HttpClientFactory& clients_;
    UpdateHttpTimeouts timeouts_;
    QObject context_;  // continuations end with it
};

}  // namespace orvelle
