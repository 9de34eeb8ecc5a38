#pragma once

// What the update tests share: a real update service on 127.0.0.1, a state whose files live in a
// temporary folder, and the usage events and failure reports it made.

#include <QDir>
#include <QFile>
#include <QFuture>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analytics/model/desktop_analytics.h"
#include "core/json.h"
#include "main/model/http_client_factory.h"
#include "main/model/web_service_update_http.h"
#include "support/event_loop.h"
#include "support/process_support.h"
#include "support/test_folders.h"
#include "support/test_http_server.h"
#include "support/test_paths.h"
#include "updates/model/update_state.h"

namespace orvelle::testing {

inline std::string jsonText(const Json& document) {
    return document.dump();
}

inline TestHttpServer::Reply jsonReply(int status, const std::string& body) {
    TestHttpServer::Reply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

class UpdateStateTest : public ::testing::Test {
protected:
    UpdateStateTest() {
        DesktopAnalyticsOptions analyticsOptions;
        analyticsOptions.flushDelay = std::chrono::hours(1);  // every event stays queued for the checks
        analyticsOptions.stateFile = folder_.file(QStringLiteral("analytics_state.json"));
        analytics_ = std::make_unique<DesktopAnalytics>(clients_, analyticsOptions);
        const QFuture<void> ready = analytics_->initialize();
        EXPECT_TRUE(waitUntil([&] { return ready.isFinished(); }));
        QDir().mkpath(programFolder());
    }

    // The status the server answers with from now on.
    void answerStatus(const Json& status) {
        server_.setHandler([text = status.dump()](const TestHttpServer::Request& request) {
            return request.path == "/api/desktop/updates/status" ? jsonReply(200, text) : TestHttpServer::Reply{404};
        });
    }

    virtual UpdateStateOptions options() {
        UpdateStateOptions options;
        options.analytics = analytics_.get();
        options.crashReporting = &crash_;
        options.apiBaseUrl = [this] { return baseUrl_.isEmpty() ? server_.baseUrl() : baseUrl_; };
        options.stateFile = folder_.file(QStringLiteral("data/update_state.json"));
        options.updatesFolder = updatesFolder();
        options.packageVersion = QStringLiteral("1.2.0");
        options.handoff.programPath = programFolder() + QStringLiteral("/orvelle");
        options.exitCallback = [this](int code) { exitCodes_.push_back(code); };
        return options;
    }

    UpdateState& makeState(UpdateStateOptions given) {
        state_ = std::make_unique<UpdateState>(*http_, std::move(given));
        return *state_;
    }
    UpdateState& makeState() { return makeState(options()); }
    void useTimeouts(UpdateHttpTimeouts timeouts) {
        http_ = std::make_unique<WebServiceUpdateHttp>(clients_, timeouts);
    }

    // A state that has started and holds the status the server gave.
    UpdateState& startedState(UpdateStateOptions given) {
        UpdateState& state = makeState(std::move(given));
        awaitFuture(state.start());
        return state;
    }
    UpdateState& startedState() { return startedState(options()); }

    QString updatesFolder() const { return folder_.file(QStringLiteral("data/updates")); }
    QString programFolder() const { return folder_.file(QStringLiteral("program")); }

    // The file names in the updates folder, sorted.
    QStringList updatesFiles() const {
        return QDir(updatesFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    std::vector<Json> events(const std::string& name) const {
        std::vector<Json> found;
        for (const Json& event : analytics_->queuedEvents()) {
            if (event.value("event", std::string()) == name) {
                found.push_back(event);
            }
        }
        return found;
    }

    // An event's own properties, without the session age that analytics adds to every one.
    static Json propertiesOf(const Json& event) {
        Json properties = event.value("properties", Json::object());
        properties.erase("session_age_seconds");
        return properties;
    }

    // The properties of the only event named `name`.
    Json onlyEvent(const std::string& name) const {
        const std::vector<Json> found = events(name);
        EXPECT_EQ(found.size(), 1u) << name;
        return found.empty() ? Json::object() : propertiesOf(found.front());
    }

    ScopedUserFolders userFolders_;
    TempFolder folder_;
    TestHttpServer server_;
    QString baseUrl_;  // empty: the server
    HttpClientFactory clients_{sourceFile(QStringLiteral("assets/certs/isrg_root_x1.pem"))};
    // The product's limits; a test of a time-out shortens the one it waits for.
    std::unique_ptr<WebServiceUpdateHttp> http_ = std::make_unique<WebServiceUpdateHttp>(clients_);
    RecordingCrashReporting crash_;
    std::unique_ptr<DesktopAnalytics> analytics_;
    std::unique_ptr<UpdateState> state_;
    std::vector<int> exitCodes_;
};

}  // namespace orvelle::testing
