/*
 * Runs DesktopAnalytics against a local HTTP server and a real state file, checking the events it
 * queues, posts and saves. Initializing restores or creates the install, queues the start events
 * and schedules a send; an accepted batch then leaves both the queue and the file. Sends and file
 * writes finish later than the calls that cause them, so the tests wait on a condition before
 * checking results. A flush delay of 50 ms lets a test observe sending, while 10 s holds the queue
 * still for inspection.
 */
#include "analytics/model/desktop_analytics.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include "core/app_data_folders.h"
#include "core/build_version.h"
#include "main/model/http_client_factory.h"
#include "support/event_loop.h"
#include "support/test_folders.h"
#include "support/test_http_server.h"
#include "support/test_paths.h"

namespace orvelle {
namespace {

using testing::TestHttpServer;
using namespace std::chrono_literals;

// An object without an "event" key yields an empty name, so the list comparison fails visibly
// instead of throwing.
std::vector<std::string> eventNames(const std::vector<Json>& events) {
    std::vector<std::string> names;
    for (const Json& event : events) {
        names.push_back(event.value("event", std::string()));
    }
    return names;
}

// Keys come in the order Json iterates them. The expected lists below are not alphabetical, so
// these checks need a Json type that keeps insertion order.
std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) {
        keys.push_back(key);
    }
    return keys;
}

// Holds what a model needs around it. Each test's model is a local of the test body, so it is
// destroyed before clients_ and server_, which it still uses while it lives.
class DesktopAnalyticsTest : public ::testing::Test {
protected:
    // The body runs after all members are constructed, so server_ can already give its address
    // even though it is declared after environment_.
    DesktopAnalyticsTest() { environment_.set("ORVELLE_API_BASE_URL", server_.baseUrl()); }

    // The analytics model as the program makes it, with a short delay before each send and
    // short send limits so the tests run fast.
    std::unique_ptr<DesktopAnalytics> makeAnalytics(std::chrono::milliseconds flushDelay = 50ms,
                                                    std::chrono::milliseconds sendTimeout = 3s) {
        DesktopAnalyticsOptions options;
        options.flushDelay = flushDelay;
        options.sendTimeout = sendTimeout;
        return std::make_unique<DesktopAnalytics>(clients_, options);
    }

    // Returns a model whose initialize() has finished. The wait uses EXPECT because a function
    // returning a value cannot use ASSERT, so after a timeout the model is still returned and the
    // test goes on.
    std::unique_ptr<DesktopAnalytics> initialized(std::chrono::milliseconds flushDelay = 50ms,
                                                  std::chrono::milliseconds sendTimeout = 3s) {
        auto analytics = makeAnalytics(flushDelay, sendTimeout);
        const QFuture<void> done = analytics->initialize();
        EXPECT_TRUE(testing::waitUntil([&] { return done.isFinished(); }));
        return analytics;
    }

    QString stateFile() const { return appDataDirectory() + QStringLiteral("/analytics_state.json"); }

    // WriteOnly truncates, so a second call replaces the earlier content entirely. A failed ASSERT
    // leaves only this helper, not the test that called it.
    void writeStateFile(const QByteArray& bytes) {
        QDir().mkpath(appDataDirectory());
        QFile file(stateFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // A file that cannot be opened gives a null value, and malformed text gives a discarded one
    // instead of an exception. Polling can therefore read a missing or partly written file and
    // simply try again.
    Json readStateFile() const {
        QFile file(stateFile());
        if (!file.open(QIODevice::ReadOnly)) {
            return Json();
        }
        const QByteArray bytes = file.readAll();
        return Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    }

    // Waits until the state file holds what the model holds (writes run off the UI thread).
    bool waitForStateFile(const DesktopAnalytics& analytics) {
        return testing::waitUntil([&] {
            const Json state = readStateFile();
            // Each default is chosen to mismatch: null never equals the install id text or the
            // queue array, and the negated flag never equals the flag. A missing key thus counts
            // as not yet written.
            return state.is_object() && state.value("installId", Json()) == analytics.installId().toStdString() &&
                   state.value("enabled", !analytics.enabled()) == analytics.enabled() &&
                   state.value("queue", Json()) == Json(analytics.queuedEvents());
        });
    }

    static Json batchOf(const TestHttpServer::Request& request) { return Json::parse(request.body); }

    // Destruction runs in reverse order, so the folder and environment overrides outlast the
    // server and the client factory.
    testing::ScopedUserFolders folders_;
    testing::ScopedEnvironment environment_;
    TestHttpServer server_;
    HttpClientFactory clients_{testing::sourceFile(QStringLiteral("assets/certs/isrg_root_x1.pem"))};
};

TEST_F(DesktopAnalyticsTest, NewInstallStartsASessionAndSendsItsEventsInOneBatch) {
    auto analytics = initialized();
    EXPECT_TRUE(analytics->isInitialized());
    EXPECT_TRUE(analytics->enabled());
    // The pattern asks for a version 4 UUID after the prefix: the fixed 4 is the version digit and
    // [89ab] the variant digit.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^inst_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
            .match(analytics->installId())
            .hasMatch())
        << analytics->installId().toStdString();
    EXPECT_TRUE(analytics->sessionId().startsWith(QStringLiteral("sess_")));
    // This has to be read before the first batch is accepted, because acceptance empties the
    // queue.
    EXPECT_EQ(eventNames(analytics->queuedEvents()),
              (std::vector<std::string>{"app_first_opened", "session_started", "app_opened"}));

    // The request count can reach 1 before the model has handled the reply, so the empty queue is
    // awaited as well.
    ASSERT_TRUE(testing::waitUntil([&] { return server_.requestCount() == 1 && analytics->queuedEvents().empty(); }));
    const TestHttpServer::Request request = server_.requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/desktop/analytics");
    EXPECT_EQ(request.header("accept"), "application/json");
    EXPECT_EQ(request.header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(request.header("content-length"), std::to_string(request.body.size()));
    EXPECT_FALSE(request.hasHeader("authorization"));

    const Json batch = batchOf(request);
    EXPECT_EQ(keysOf(batch), (std::vector<std::string>{"events"}));
    ASSERT_EQ(batch["events"].size(), 3u);
    const Json& event = batch["events"][0];
    // No account has been set, so account_id is absent here; the key appears only in events
    // tracked while an account id is held.
    EXPECT_EQ(keysOf(event),
              (std::vector<std::string>{"id", "event", "timestamp", "install_id", "session_id", "app", "properties"}));
    // 36 characters are 32 hexadecimal digits plus 4 hyphens.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^evt_[0-9a-f-]{36}$"))
                    .match(QString::fromStdString(event["id"].get<std::string>()))
                    .hasMatch());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{6}Z$"))
                    .match(QString::fromStdString(event["timestamp"].get<std::string>()))
                    .hasMatch());
    EXPECT_EQ(event["install_id"], analytics->installId().toStdString());
    EXPECT_EQ(event["session_id"], analytics->sessionId().toStdString());
    EXPECT_EQ(keysOf(event["app"]),
              (std::vector<std::string>{"version", "build_number", "channel", "platform", "os_version"}));
    EXPECT_EQ(event["app"]["channel"], "prod");
    EXPECT_EQ(event["app"]["platform"], "linux");
    // The build's version and number, the ones the update check sends: never the placeholder.
    EXPECT_EQ(event["app"]["version"], applicationVersion());
    EXPECT_NE(event["app"]["version"], "0.0.0");
    EXPECT_EQ(event["app"]["build_number"], applicationBuildNumber());
    // The age is in whole seconds, so an event queued within the first second of the session
    // carries 0.
    EXPECT_EQ(event["properties"], (Json{{"session_age_seconds", 0}}));

    // The accepted batch is gone from the file as well.
    EXPECT_TRUE(waitForStateFile(*analytics));
    EXPECT_EQ(readStateFile()["installId"], analytics->installId().toStdString());
}

// Each row gives the file found at startup and the state expected from it. In "valid", the entries
// 5 and "x" are dropped, the two objects stay, and the new session's events follow them;
// app_first_opened is missing because the install id was kept. Fields are judged separately: in
// the last row the id 42 is replaced by a new one, yet "enabled": false still holds, so nothing is
// queued.
TEST_F(DesktopAnalyticsTest, RestoresTheStateFileOrStartsAfresh) {
    const struct {
        const char* name;
        QByteArray file;
        bool keepsInstall;
        bool enabled;
        std::vector<std::string> queued;  // right after initialize
    } table[] = {
        {"valid",
         R"({"installId":"inst_kept","enabled":true,"queue":[{"id":"evt_1","event":"old"},5,"x",{"id":"evt_2","event":"older"}]})",
         true,
         true,
         {"old", "older", "session_started", "app_opened"}},
        {"switched off",
         R"({"installId":"inst_kept","enabled":false,"queue":[{"id":"evt_1","event":"old"}]})",
         true,
         false,
         {"old"}},
        {"corrupt",
         "{\"installId\": \"inst_kept\", \"queue\": [",
         false,
         true,
         {"app_first_opened", "session_started", "app_opened"}},
        {"blank", "  \n\t ", false, true, {"app_first_opened", "session_started", "app_opened"}},
        {"not an object", R"(["inst_kept"])", false, true, {"app_first_opened", "session_started", "app_opened"}},
        {"wrongly typed",
         R"({"installId":"","enabled":"yes","queue":{"id":"evt_1"}})",
         false,
         true,
         {"app_first_opened", "session_started", "app_opened"}},
        {"install id not text", R"({"installId":42,"enabled":false})", false, false, {}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        // The previous row's model was destroyed at the end of its pass, so this write comes after
        // that model's last one and is what the next model reads.
        writeStateFile(row.file);
        // With 10 s before a send, the queue can be compared and the server must still have seen
        // no request after the last row.
        auto analytics = initialized(10s);
        EXPECT_EQ(analytics->installId() == QStringLiteral("inst_kept"), row.keepsInstall);
        EXPECT_EQ(analytics->enabled(), row.enabled);
        EXPECT_EQ(eventNames(analytics->queuedEvents()), row.queued);
        // The file is rewritten whole in the current shape.
        EXPECT_TRUE(waitForStateFile(*analytics));
        EXPECT_EQ(keysOf(readStateFile()), (std::vector<std::string>{"installId", "enabled", "queue"}));
    }
    EXPECT_EQ(server_.requestCount(), 0u);
}

TEST_F(DesktopAnalyticsTest, TrackKeepsOnlyMeaningfulEventsAndProperties) {
    auto early = makeAnalytics(10s);
    // Events tracked before initialize() are dropped, not held back for later, and they create no
    // state file. Draining the event loop first gives any pending work a chance to run before the
    // file's absence is checked.
    early->track("before_initialize");
    EXPECT_TRUE(early->queuedEvents().empty());
    testing::drainEvents();
    EXPECT_FALSE(QFile::exists(stateFile()));

    auto analytics = initialized(10s);
    const std::size_t before = analytics->queuedEvents().size();
    // Names are trimmed before they are stored, and a name that is blank after trimming records
    // nothing.
    analytics->track("  export_started \t");
    analytics->track("   ");
    analytics->track("");
    // Null and empty text are left out, while 0, false and empty containers count as real values.
    // The caller's session_age_seconds of 999 gives way to the model's own figure, 0.
    analytics->track("props", Json{{"null_value", nullptr},
                                   {"empty_text", ""},
                                   {"zero", 0},
                                   {"no", false},
                                   {"list", Json::array()},
                                   {"object", Json::object()},
                                   {"session_age_seconds", 999},
                                   {"kind", "gauge"}});
    // Properties that are not an object are ignored, but the event itself is still recorded.
    analytics->track("not_an_object", Json::array({1, 2}));
    // The account id is trimmed too, and a blank one clears it, so signed_in carries acct_7 and
    // signed_out has no account_id key.
    analytics->setAccountId(std::string("  acct_7 "));
    analytics->track("signed_in");
    analytics->setAccountId(std::string("   "));
    analytics->track("signed_out");

    const std::vector<Json> events = analytics->queuedEvents();
    // Seven of the track calls on this model were made, and the two blank names add nothing, which
    // leaves five new events.
    ASSERT_EQ(events.size(), before + 5);
    EXPECT_EQ(events[before]["event"], "export_started");
    EXPECT_EQ(events[before + 1]["properties"], (Json{{"zero", 0},
                                                      {"no", false},
                                                      {"list", Json::array()},
                                                      {"object", Json::object()},
                                                      {"kind", "gauge"},
                                                      {"session_age_seconds", 0}}));
    EXPECT_EQ(events[before + 2]["properties"], (Json{{"session_age_seconds", 0}}));
    EXPECT_EQ(events[before + 3]["account_id"], "acct_7");
    EXPECT_FALSE(events[before + 4].contains("account_id"));
    EXPECT_TRUE(waitForStateFile(*analytics));
}

TEST_F(DesktopAnalyticsTest, SessionAgeAndDurationCountWholeSeconds) {
    // The model's clock callback shares this time point, so the test moves time by changing the
    // value and never has to sleep.
    auto clock = std::make_shared<std::chrono::system_clock::time_point>(std::chrono::system_clock::now());
    DesktopAnalyticsOptions options;
    options.flushDelay = 10s;
    options.now = [clock] { return *clock; };
    DesktopAnalytics analytics(clients_, options);
    const QFuture<void> done = analytics.initialize();
    ASSERT_TRUE(testing::waitUntil([&] { return done.isFinished(); }));
    *clock += 2999ms;
    analytics.track("later");
    // 2999 ms counts as 2 because fractions are cut off, not rounded. The next step of 1001 ms
    // brings the total to exactly 4000 ms, hence the 4 below.
    EXPECT_EQ(analytics.queuedEvents().back()["properties"]["session_age_seconds"], 2);
    *clock += 1001ms;
    analytics.endSession("app_detached");
    // endSession sends at once, without waiting for the delay.
    ASSERT_TRUE(testing::waitUntil([&] { return server_.requestCount() == 1; }));
    // session_ended is the newest event, so it comes last in the batch, after the start events and
    // "later" that were still queued.
    const Json last = batchOf(server_.requests().front())["events"].back();
    EXPECT_EQ(last["event"], "session_ended");
    EXPECT_EQ(last["properties"],
              (Json{{"reason", "app_detached"}, {"session_duration_seconds", 4}, {"session_age_seconds", 4}}));
}

// Three start events plus 505 tracked ones make 508, so the oldest 8 are dropped: the start events
// and event_0 to event_4. That leaves event_5 at the front.
TEST_F(DesktopAnalyticsTest, TheQueueKeepsTheNewest500) {
    auto analytics = initialized(10s);
    for (int index = 0; index < 505; ++index) {
        analytics->track("event_" + std::to_string(index));
    }
    const std::vector<Json> events = analytics->queuedEvents();
    ASSERT_EQ(events.size(), 500u);
    EXPECT_EQ(events.front()["event"], "event_5");
    EXPECT_EQ(events.back()["event"], "event_504");
    ASSERT_TRUE(waitForStateFile(*analytics));
    EXPECT_EQ(readStateFile()["queue"].size(), 500u);
}

// Three kinds of failure are lined up before the model exists, so that its very first send meets
// them: a refusal with 503, a dropped connection, and a reply slower than the 300 ms send limit.
TEST_F(DesktopAnalyticsTest, RefusedOrFailedSendsKeepTheEventsAndRetry) {
    server_.enqueue({.status = 503});
    server_.enqueue({.status = 200, .dropConnection = true});
    server_.enqueue({.status = 204, .delay = 1500ms});  // longer than the send limit below
    auto analytics = initialized(50ms, 300ms);
    const std::size_t queued = analytics->queuedEvents().size();
    // Each failed attempt kept the batch, so the fourth (204 by default) carries it whole again.
    ASSERT_TRUE(testing::waitUntil([&] { return analytics->queuedEvents().empty(); }, 15000));
    const auto requests = server_.requests();
    // Three failures and one success make four requests. Equal batch sizes show that no failed
    // attempt lost or duplicated an event.
    ASSERT_EQ(requests.size(), 4u);
    for (const auto& request : requests) {
        EXPECT_EQ(batchOf(request)["events"].size(), queued);
    }
    EXPECT_FALSE(analytics->isFlushScheduled());
    EXPECT_TRUE(waitForStateFile(*analytics));
}

// The reply is held for 300 ms so that the new event arrives while the first batch is still under
// way. Acceptance may remove only the events that were in that batch, not whatever is queued at
// that moment.
TEST_F(DesktopAnalyticsTest, EventsTrackedDuringASendStayForTheNext) {
    server_.enqueue({.status = 204, .delay = 300ms});
    auto analytics = initialized();
    ASSERT_TRUE(testing::waitUntil([&] { return analytics->isFlushing(); }));
    analytics->track("during_send");
    ASSERT_TRUE(testing::waitUntil([&] { return !analytics->isFlushing(); }));
    // Checked as soon as the first send ends, before the next one takes this event away too.
    EXPECT_EQ(eventNames(analytics->queuedEvents()), (std::vector<std::string>{"during_send"}));
    ASSERT_TRUE(testing::waitUntil([&] { return analytics->queuedEvents().empty(); }));
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(batchOf(requests[1])["events"].size(), 1u);
    EXPECT_EQ(batchOf(requests[1])["events"][0]["event"], "during_send");
}

TEST_F(DesktopAnalyticsTest, PermanentlyRefusedEventsAreSplitOffAndDropped) {
    auto analytics = initialized();
    // The start events must be gone first. They make up request 0, so the indexes from 1 on belong
    // to the two events tracked below.
    ASSERT_TRUE(testing::waitUntil([&] { return analytics->queuedEvents().empty(); }));
    // From now on the server refuses any batch holding the poisoned event, and takes the rest.
    server_.setHandler([](const TestHttpServer::Request& request) {
        const bool poisoned = request.body.find("\"poisoned\"") != std::string::npos;
        return TestHttpServer::Reply{.status = poisoned ? 400 : 204};
    });
    analytics->track("poisoned");
    analytics->track("fine");
    ASSERT_TRUE(testing::waitUntil([&] { return analytics->queuedEvents().empty(); }));
    // Both refused, then the poisoned one alone (refused and dropped), then the fine one.
    const auto requests = server_.requests();
    // Request 0 is the start batch, 1 holds both events and gets 400, 2 holds "poisoned" alone and
    // is dropped after its 400, and 3 delivers "fine".
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(batchOf(requests[1])["events"].size(), 2u);
    EXPECT_EQ(batchOf(requests[2])["events"].size(), 1u);
    EXPECT_EQ(batchOf(requests[3])["events"][0]["event"], "fine");
    // A condition that is never true just lets 300 ms pass. That is longer than the 50 ms flush
    // delay, so an unwanted further send would show in the count.
    testing::waitUntil([] { return false; }, 300);
    EXPECT_EQ(server_.requestCount(), 4u);

    // A server that refuses everything as too large: the queue still empties, then sending stops.
    server_.setHandler([](const TestHttpServer::Request&) { return TestHttpServer::Reply{.status = 413}; });
    // Eight events let the splitting go through several rounds, with every part refused until
    // nothing is left.
    for (int index = 0; index < 8; ++index) {
        analytics->track("too_large");
    }
    ASSERT_TRUE(testing::waitUntil([&] { return analytics->queuedEvents().empty(); }));
    EXPECT_TRUE(waitForStateFile(*analytics));
    const std::size_t sent = server_.requestCount();
    testing::waitUntil([] { return false; }, 300);
    EXPECT_EQ(server_.requestCount(), sent);
}

TEST_F(DesktopAnalyticsTest, SwitchingOffEmptiesTheQueueAndSwitchingOnIsRecorded) {
    auto analytics = initialized(10s);
    int notifications = 0;
    // Connected after initialization, so the counter sees only the changes caused by setEnabled().
    QObject::connect(analytics.get(), &DesktopAnalytics::changed, [&] { ++notifications; });
    QFuture<void> done = analytics->setEnabled(false);
    ASSERT_TRUE(testing::waitUntil([&] { return done.isFinished(); }));
    EXPECT_EQ(notifications, 1);
    EXPECT_TRUE(analytics->queuedEvents().empty());
    EXPECT_FALSE(analytics->isFlushScheduled());
    // The file is read without polling, which requires the future from setEnabled() to finish only
    // after the new state has been written.
    EXPECT_EQ(readStateFile()["enabled"], false);
    EXPECT_EQ(readStateFile()["queue"], Json::array());

    analytics->track("while_off");
    EXPECT_TRUE(analytics->queuedEvents().empty());
    // Setting the value it already has returns a finished future and emits no signal.
    done = analytics->setEnabled(false);
    EXPECT_TRUE(done.isFinished());
    EXPECT_EQ(notifications, 1);

    done = analytics->setEnabled(true);
    ASSERT_TRUE(testing::waitUntil([&] { return done.isFinished(); }));
    EXPECT_EQ(notifications, 2);
    const std::vector<Json> events = analytics->queuedEvents();
    // The old queue was discarded and while_off was never recorded, so only the preference change
    // remains. Switching back on does not queue the start events again.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["event"], "analytics_preference_changed");
    EXPECT_EQ(events[0]["properties"], (Json{{"enabled", true}, {"session_age_seconds", 0}}));
    EXPECT_TRUE(waitForStateFile(*analytics));
    EXPECT_EQ(server_.requestCount(), 0u);
}

// A failed write must not stop the queue or the sending: the start events still go out in one
// request.
TEST_F(DesktopAnalyticsTest, AnUnwritableStateFolderLeavesAnalyticsRunningInMemory) {
    // The application-data folder's place is taken by a file, so nothing can be written there.
    QDir().mkpath(QFileInfo(appDataDirectory()).absolutePath());
    QFile blocker(appDataDirectory());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto analytics = initialized();
    EXPECT_TRUE(analytics->isInitialized());
    ASSERT_TRUE(testing::waitUntil([&] { return analytics->queuedEvents().empty(); }));
    EXPECT_EQ(server_.requestCount(), 1u);
}

TEST_F(DesktopAnalyticsTest, TheLastStateReachesTheFileWhenTheModelGoesAway) {
    auto analytics = initialized(10s);
    for (int index = 0; index < 50; ++index) {
        analytics->track("burst_" + std::to_string(index));
    }
    // Copied before the reset, since the model cannot be asked afterwards.
    const std::vector<Json> expected = analytics->queuedEvents();
    // The destructor must finish the last write before it returns, because the file is read
    // straight after it with no wait. The burst leaves many state changes close together, and the
    // file has to hold the final one.
    analytics.reset();
    EXPECT_EQ(readStateFile()["queue"], Json(expected));
}

}  // namespace
}  // namespace orvelle
