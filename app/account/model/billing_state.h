#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "account/model/billing_http.h"
#include "account/model/billing_session.h"
#include "account/model/billing_session_store.h"
#include "ai/model/ai_text_service.h"
#include "core/json.h"
#include "map/model/map_tile_session.h"
#include "telemetry/model/telemetry_tips.h"
#include "workspace/model/account_session_reader.h"

namespace orvelle {

class DesktopAnalytics;

// A failed account request; its text is what the user reads (never a token).
class BillingRequestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Starts the user's browser on an absolute http(s) address; true when it started. The model
// layer has no desktop services: the program passes QDesktopServices in.
using ExternalUrlOpener = std::function<bool(const QUrl& address)>;

struct BillingStateOptions {
    std::unique_ptr<BillingSessionStore> store;  // none: defaultBillingSessionStore()
    ExternalUrlOpener openUrl;                   // none: every page fails to open
};

// The user's sign-in session with the maker's web service: signs in with e-mail and password,
// keeps the session between runs in the session store, renews it when the service refuses its
// access token, signs out, and opens pages of the maker's site in the browser. It is the sign-in
// every other part reads: the AI features (isSignedIn), the studio's avatar (currentSession),
// the telemetry tips and account links (openWebPath) and the map tiles (current, refresh).
//
// Renewal is single-flight: a handleUnauthorized() that arrives while a renewal runs shares that
// renewal's outcome instead of spending the same refresh token a second time.
//
// Requests go through `http`, whose time-outs end a silent service's request like a lost
// connection, so the sign-in is never held busy for ever.
//
// UI thread. The store runs on one worker of this object, one call at a time in call order.
// changed() after every visible change. `analytics` and `http` outlive it.
class BillingState final : public AiSignInSource,
                           public AccountSessionReader,
                           public WebPageOpener,
                           public MapTileSession {
    Q_OBJECT

public:
    static constexpr const char* loginPath = "/api/desktop/auth/login";
    static constexpr const char* refreshPath = "/api/desktop/auth/refresh";
    static constexpr const char* missingCredentialsText = "Enter your account email and password to continue.";
    static constexpr const char* pathText = "Path must start with \"/\"";

    // Starts restoreSession() without waiting for it.
    BillingState(DesktopAnalytics& analytics, BillingHttp& http, BillingStateOptions options = {},
                 QObject* parent = nullptr);
    ~BillingState() override;

    const BillingSession::Ptr& session() const { return session_; }
    bool isBusy() const { return busy_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    const QString& apiBaseUrl() const { return apiBaseUrl_; }
    // None while signed out.
    std::optional<QString> accessToken() const;
    // Finished once the stored session has been looked at (at construction).
    QFuture<void> restored() const { return restored_; }
    // Before the object goes: waits for the session store's pending write or deletion, so the
    // last sign-in or sign-out is kept.
    void dispose();

    QFuture<void> restoreSession();
    QFuture<bool> login(const QString& email, const QString& password);
    QFuture<void> logout(std::optional<QString> reason = std::nullopt);
    QFuture<BillingSession::Ptr> refreshSession(const std::string& refreshToken);
    QFuture<void> handleUnauthorized();
    QFuture<bool> openExternalUrl(const QUrl& address);
    // One account request against apiBaseUrl(); fails with BillingRequestError.
    QFuture<Json> requestJson(const QByteArray& method, const QString& path,
                              const std::vector<std::pair<QByteArray, QByteArray>>& headers,
                              const std::optional<Json>& body);
    QFuture<Json> postJson(const QString& path, const Json& body);

    // "auth", "network", "request_failed" or "unknown": the error_type usage events carry.
    static std::string classifyError(const QString& text);
    // The unreachable-service text for `address`, naming the setting that points the app at
    // another web service.
    QString unreachableText(const QString& address) const;

    // AiSignInSource
    bool isSignedIn() const override { return session_ != nullptr; }
    // AccountSessionReader
    std::optional<AccountSessionSummary> currentSession() const override;
    // WebPageOpener
    QFuture<bool> openWebPath(const QString& path) override;
    std::optional<QString> lastErrorText() const override { return errorMessage_; }
    // MapTileSession
    Credentials current() const override;
    QFuture<void> refresh() override { return handleUnauthorized(); }

private:
    QFuture<void> runRenewal();
    QFuture<std::optional<QString>> saveSession(const BillingSession::Ptr& session);
    QFuture<void> deleteStoredSession();
    QFuture<std::optional<BillingSession::Ptr>> loadStoredSession();
    void tellAnalyticsAccount();
    void track(const std::string& event, const Json& properties = Json::object());
    void finishLoginFailure(const QString& text);

    DesktopAnalytics& analytics_;
    BillingHttp& http_;
    BillingStateOptions options_;
    std::unique_ptr<BillingSessionStore> store_;
    QThreadPool storeWorker_;  // one thread: store calls run in order

    BillingSession::Ptr session_;
    bool busy_ = false;
    std::optional<QString> errorMessage_;
    QString apiBaseUrl_;
    QFuture<void> restored_;
    std::optional<QFuture<void>> renewal_;  // the renewal running, shared by every caller meanwhile
};

}  // namespace orvelle
