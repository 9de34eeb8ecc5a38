#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFuture>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace orvelle {

// One AI music request: headers in the order sent, the JSON body, and how long the answer may
// take once connected.
struct AiAudioHttpRequest {
    QByteArray method = "GET";
    QUrl url;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    std::optional<QByteArray> body;
    std::chrono::milliseconds answerTimeout{60'000};
};

// The status (any), the content type and, for send(), the whole body.
struct AiAudioHttpAnswer {
    int status = 0;
    QByteArray contentType;
    QByteArray body;

    bool isSuccess() const { return status >= 200 && status <= 299; }
};

// The web service as the AI music side reaches it; the program supplies it. Each call uses a
// client of its own, closed with force once it has ended. Connecting has a limit, and a stream
// or a download fails after a silence; failures are the failure vocabulary's NetworkError,
// TimeoutError or TlsHandshakeError. UI thread.
class AiAudioHttp {
public:
    virtual ~AiAudioHttp() = default;

    virtual QFuture<AiAudioHttpAnswer> send(const AiAudioHttpRequest& request) = 0;
    // The body in pieces as they arrive, with the status; `piece` answering false stops the
    // request (the future then fails with WorkCancelled). The answer holds no body.
    virtual QFuture<AiAudioHttpAnswer> stream(const AiAudioHttpRequest& request,
                                              std::function<bool(int status, QByteArrayView piece)> piece) = 0;
    // A plain GET of `url` (no authorization) stored at `path` through a temporary sibling only
    // when the status is 2xx and the whole body, at most `maxBytes`, arrived.
    virtual QFuture<AiAudioHttpAnswer> download(const QUrl& url, const QString& path, qint64 maxBytes) = 0;
};

}  // namespace orvelle
