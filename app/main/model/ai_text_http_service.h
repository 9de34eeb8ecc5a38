#pragma once

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

#include "ai/model/ai_text_service.h"
#include "core/json.h"

namespace orvelle {

class HttpClientFactory;

// What the service takes from the sign-in, read afresh at every request.
struct AiTextServiceAccess {
    std::function<QString()> baseUrl;
    std::function<std::optional<QString>()> accessToken;
    // Renews the session (or signs out when it cannot); awaited after a 401, before the one retry.
    std::function<QFuture<void>()> onUnauthorized;
};

// Connecting, then the answer's head, then its body each have a limit: a server that stalls at
// any point ends the request, so the state's busy flags never stay set.
struct AiTextHttpTimeouts {
    std::chrono::milliseconds connection{10'000};
    std::chrono::milliseconds answer{130'000};
    std::chrono::milliseconds body{130'000};
};

// The AI text endpoints of the web service. Every call has a client of its own, closed with
// force when it ends; the service holds no state beyond its access functions, so calls may
// overlap. Failures the user should read come back as AiTextException; a malformed answer
// (wrong field types, invalid UTF-8) fails the future with a plain error instead. UI thread; the
// factory outlives it.
class AiTextHttpService final : public AiTextService {
public:
    static constexpr int kCapabilityVersion = 2;

    AiTextHttpService(HttpClientFactory& clients, AiTextServiceAccess access, AiTextHttpTimeouts timeouts = {});

    QFuture<AiTextReply<AiTextSessionStart>> start(const std::string& brief) override;
    QFuture<AiTextReply<AiTextRefinement>> refine(const std::string& sessionId, const AiTextDraft& draft,
                                                  const std::vector<AiTextHistoryItem>& history,
                                                  const std::string& message) override;
    QFuture<AiTextReply<AiTextSavedMedia>> save(const std::string& sessionId, const AiTextDraft& draft,
                                                const std::string& sampleText) override;
    QFuture<AiTextReply<std::vector<AiTextSavedMedia>>> listDesigns() override;
    QFuture<AiTextReply<int>> balance() override;
    QFuture<AiTextReply<AiTextDeleted>> deleteMedia(const std::string& id) override;

    // One authorised request: the answer's object for a 2xx, the service's error otherwise. A 401
    // renews the session once and repeats the request with the same body.
    QFuture<AiTextReply<Json>> send(const QByteArray& method, const QString& path, const std::optional<Json>& body,
                                    bool allowRetry = true);

private:
    template <typename T>
    QFuture<AiTextReply<T>> read(QFuture<AiTextReply<Json>> answer, std::function<T(const Json&)> reader);

    HttpClientFactory& clients_;
    AiTextServiceAccess access_;
    AiTextHttpTimeouts timeouts_;
    QObject context_;  // continuations end with it
};

}  // namespace orvelle
