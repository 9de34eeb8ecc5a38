#pragma once

#include <QObject>

#include <chrono>

#include "ai/model/ai_audio_http.h"

namespace orvelle {

class HttpClientFactory;

// How long the AI music side waits: connecting, and the silence after which a stream or a
// download fails. Each request states its own answer limit.
struct AiAudioHttpTimeouts {
    std::chrono::milliseconds connection{10'000};
    std::chrono::milliseconds silence{60'000};
};

// The AI music requests through the web-service clients: one client per request, closed with
// force once it has ended. UI thread; the factory outlives it.
class WebServiceAiAudioHttp final : public AiAudioHttp {
public:
    explicit WebServiceAiAudioHttp(HttpClientFactory& clients, AiAudioHttpTimeouts timeouts = {});

    QFuture<AiAudioHttpAnswer> send(const AiAudioHttpRequest& request) override;
    QFuture<AiAudioHttpAnswer> stream(const AiAudioHttpRequest& request,
                                      std::function<bool(int status, QByteArrayView piece)> piece) override;
    QFuture<AiAudioHttpAnswer> download(const QUrl& url, const QString& path, qint64 maxBytes) override;

private:
    HttpClientFactory& clients_;
    AiAudioHttpTimeouts timeouts_;
    QObject context_;  // continuations end with it
};

}  // namespace orvelle
