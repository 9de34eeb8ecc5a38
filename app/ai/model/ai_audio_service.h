#pragma once

#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ai/model/ai_audio_http.h"
#include "ai/model/ai_audio_records.h"
#include "ai/model/ai_credit_snapshot.h"
#include "core/json.h"

namespace orvelle {

// A failure the web service reported for an AI music request: its message for the user, and
// whether the server refused the request's content.
class AiAudioException : public std::runtime_error {
public:
    AiAudioException(const std::string& message, bool contentRejected)
        : std::runtime_error(message), contentRejected_(contentRejected) {}
    bool contentRejected() const { return contentRejected_; }

private:
    bool contentRejected_;
};

// The client of the AI music endpoints: the brief conversation (a streamed reply per turn and
// its finalisation), generation, and the media library on the server. It keeps no state; every
// call has its own HTTP client. Failures: "Not signed in." without a token (nothing sent);
// AiAudioException for a non-2xx answer; std::runtime_error for a body that is not JSON or has
// the wrong shape; the HTTP layer's errors for the network. A 401 renews the session once and
// repeats the request. UI thread; `http` and the functions outlive it.
class AiAudioService {
public:
    struct Access {
        std::function<QString()> baseUrl;
        std::function<std::optional<QString>()> accessToken;
        std::function<QFuture<void>()> onUnauthorized;
    };

    static constexpr int kMaxListedMedia = 200;
    static constexpr std::chrono::milliseconds kGenerationTimeout{180'000};

    AiAudioService(AiAudioHttp& http, Access access);

    // The decoded answer of one authorised JSON request.
    QFuture<Json> send(const QByteArray& method, const QString& path, std::optional<Json> body = std::nullopt,
                       bool allowRetry = true, std::chrono::milliseconds answerTimeout = std::chrono::seconds(60));

    // The assistant's next reply in pieces, handed to `piece` as they arrive; `piece` answering
    // false cancels the request. Ends at "done" or the end of the body; fails with
    // "Brief stream failed (<status>)", the stream's error text ("stream error" without one),
    // "Not signed in." or a malformed data line.
    QFuture<void> streamBrief(const std::vector<AiBriefMessage>& messages,
                              std::function<bool(const std::string& piece)> piece);
    QFuture<AiBriefResult> finalizeBrief(const std::vector<AiBriefMessage>& messages);
    QFuture<AiGenerationResult> generate(const Json& brief, bool hasVocals, const std::string& model,
                                         const std::string& prompt, const std::string& title);
    // The first kMaxListedMedia tracks, in the server's order.
    QFuture<std::vector<AiMedia>> listMedia();
    QFuture<AiCreditSnapshot> fetchCredits();
    QFuture<QString> fetchDownloadUrl(const std::string& id);
    QFuture<AiMedia> updateMedia(const std::string& id, std::optional<std::string> title,
                                 std::optional<bool> isPublic);
    QFuture<void> deleteMedia(const std::string& id);

    // "/api/ai/media/" and the id as one percent-encoded path segment.
    static QString mediaPath(const std::string& id);

    AiAudioHttp& http() { return http_; }

private:
    QUrl endpoint(const QString& path) const;

    AiAudioHttp& http_;
    Access access_;
    QObject context_;  // continuations end with the service
};

}  // namespace orvelle
