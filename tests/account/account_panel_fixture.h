/*
 * Puts an account panel in a window over models that talk to a local server, so that tests can
 * click and type and then look at what was sent. The constructor prepares the environment, the
 * server's handler, analytics and studio state, and last the billing state; a test then calls
 * open() for a panel over them. Login answers pass from the test to the server's threads through
 * loginReply_ under a mutex, and a gate can hold one back.
 */
#pragma once

// The account panel with real models: the sign-in against a web service on 127.0.0.1, analytics
// holding its events, the crash reporting state, the studio state; pages the panel opens land in
// a recording browser. The panel sits in a studio-styled window of its own.

#include <QDesktopServices>
#include <QFile>
#include <QTest>
#include <QVBoxLayout>

#include <future>
#include <memory>
#include <mutex>

#include "account/model/billing_session_store.h"
#include "account/model/billing_state.h"
#include "account/view/account_panel.h"
#include "account/view/desktop_browser.h"
#include "analytics/model/desktop_analytics.h"
#include "core/json_write.h"
#include "diagnostics/model/crash_reporting.h"
#include "main/model/http_client_factory.h"
#include "main/model/web_service_billing_http.h"
#include "state/model/studio_state.h"
#include "support/event_loop.h"
#include "support/process_support.h"
#include "support/recording_url_handler.h"
#include "support/test_folders.h"
#include "support/test_http_server.h"
#include "support/test_paths.h"
#include "theme/paint/studio_theme.h"

namespace orvelle::testing {

inline TestHttpServer::Reply jsonAnswer(int status, const Json& body) {
    TestHttpServer::Reply reply;
    reply.status = status;
    reply.body = dumpJson(body);
    return reply;
}

inline const Json kRiderSession = Json{{"accessToken", "access-1"},
                                       {"refreshToken", "refresh-1"},
                                       {"userId", "user-42"},
                                       {"email", "rider@example.com"},
                                       {"expiresAt", 1766000000}};

class AccountPanelFixture : public ::testing::Test {
protected:
    AccountPanelFixture() {
        environment_.set("ORVELLE_API_BASE_URL", server_.baseUrl());
        // Never the developer's own keyring: the session stays in the file store.
        environment_.set("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("unix:path=/nonexistent/orvelle-test-bus"));
        // Copies the reply under the lock, because a test may be replacing it through
        // answerLogin() at the same moment. Paths other than the login get a default reply.
        server_.setHandler([this](const TestHttpServer::Request& request) {
            const std::lock_guard lock(replyMutex_);
            return request.path == BillingState::loginPath ? loginReply_ : TestHttpServer::Reply{};
        });
        // A fixed install id, so the diagnostics card reads the same in every run.
        const QString analyticsState = folders_.root() + QStringLiteral("/analytics_state.json");
        QFile state(analyticsState);
        EXPECT_TRUE(state.open(QIODevice::WriteOnly));
        state.write(R"({"installId":"inst_0f6b2c1d9e8a4b7c","enabled":true})");
        state.close();
        DesktopAnalyticsOptions options;
        options.stateFile = analyticsState;
        options.flushDelay = std::chrono::hours(1);
        analytics_ = std::make_unique<DesktopAnalytics>(clients_, options);
        awaitFuture(analytics_->initialize());
        studio_ = std::make_unique<StudioState>(*analytics_);
        // The handler is registered for the whole process, so the destructor has to unregister it
        // before browser_ is destroyed.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser_, "open");
        makeBilling();
    }

    // The order matters. The window goes first because the panel in it holds plain pointers to the
    // models. The gate opens next, so that no server thread is left waiting in a held answer when
    // the server is torn down.
    ~AccountPanelFixture() override {
        host_.reset();
        releaseHeldAnswer();
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        if (billing_) {
            billing_->dispose();
        }
    }

    // Also called by tests to imitate a new start of the program: the new state reads whatever
    // session the last one left in the file. Waiting for restored() means isSignedIn() is settled
    // on return. Any open panel must be closed before, as it points to the state replaced here.
    void makeBilling() {
        BillingStateOptions options;
        options.store = std::make_unique<FileBillingSessionStore>(defaultBillingSessionFile());
        options.openUrl = desktopBrowser();
        billing_ = std::make_unique<BillingState>(*analytics_, http_, std::move(options));
        awaitFuture(billing_->restored());
    }

    void answerLogin(TestHttpServer::Reply reply) {
        const std::lock_guard lock(replyMutex_);
        loginReply_ = std::move(reply);
    }

    // The next sign-in's answer waits until releaseHeldAnswer().
    void holdLoginAnswer(TestHttpServer::Reply reply) {
        // A promise gives out its future once, so a test can hold only one answer. The future is
        // shared to make the lambda copyable, as the reply is copied for each request.
        reply.beforeAnswer = [held = gate_.get_future().share()] { held.wait(); };
        answerLogin(reply);
    }
    // Setting a promise twice throws, so the flag lets both a test and the destructor call this.
    void releaseHeldAnswer() {
        if (!released_) {
            released_ = true;
            gate_.set_value();
        }
    }

    // Each call builds a new window and drops the previous one together with its panel, so a
    // reference from an earlier call is dead afterwards.
    AccountPanel& open(int height = 980) {
        host_ = std::make_unique<QWidget>();
        host_->setObjectName(QStringLiteral("orvelleDesktopApp"));
        host_->setPalette(theme::studioPalette());
        host_->setStyleSheet(theme::studioStyleSheet());
        host_->setAttribute(Qt::WA_StyledBackground, true);
        auto* layout = new QVBoxLayout(host_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        AccountPanelModels models;
        models.studio = studio_.get();
        models.billing = billing_.get();
        models.crashReporting = &reporting_;
        models.analytics = analytics_.get();
        models.dataFolder = sourceFile(QString());
        panel_ = new AccountPanel(std::move(models), host_.get());
        layout->addWidget(panel_);
        host_->resize(AccountPanel::kWidth, height);
        host_->show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(host_.get()));
        return *panel_;
    }

    std::size_t loginRequests() const {
        std::size_t count = 0;
        for (const auto& request : server_.requests()) {
            count += request.path == BillingState::loginPath;
        }
        return count;
    }

    // Members are built from the top down and destroyed from the bottom up, so the folders and the
    // environment outlast the server and every model.
    ScopedUserFolders folders_;
    ScopedEnvironment environment_;
    // Read by the server's threads, so made before it and gone after it.
    std::mutex replyMutex_;
    TestHttpServer::Reply loginReply_ = jsonAnswer(200, kRiderSession);
    std::promise<void> gate_;
    bool released_ = false;
    TestHttpServer server_;
    HttpClientFactory clients_{sourceFile(QStringLiteral("assets/certs/isrg_root_x1.pem"))};
    WebServiceBillingHttp http_{clients_};
    std::unique_ptr<DesktopAnalytics> analytics_;
    std::unique_ptr<StudioState> studio_;
    CrashReporting reporting_;
    std::unique_ptr<BillingState> billing_;
    RecordingUrlHandler browser_;
    std::unique_ptr<QWidget> host_;
    // Owned by host_ as its Qt parent; null until open() and dangling once host_ is reset.
    AccountPanel* panel_ = nullptr;
};

}  // namespace orvelle::testing
