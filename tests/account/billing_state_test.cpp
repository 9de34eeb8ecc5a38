/*
 * Runs the billing state against a local server and real session files, and checks its public
 * state, the stored file, the requests sent and the usage events queued. Tests set loginReply_ or
 * refreshReply_, start an operation and wait on its future while events are processed. Making a
 * second state over the same file stands for the next start of the program. The cases go from
 * signing in and its failures through storage, renewal and logging out to error classes and
 * opening web pages. The fixture's analytics is shared within a test, so events add up across the
 * states made there.
 */
#include "account/model/billing_state.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>

#include <QDir>

#include <atomic>
#include <thread>
#include <sys/stat.h>

#include "support/recording_url_handler.h"
#include "account/view/desktop_browser.h"
#include "analytics/model/desktop_analytics.h"
#include "core/json_write.h"
#include "main/model/http_client_factory.h"
#include "main/model/web_service_billing_http.h"
#include "main/model/web_service_map_tile_http.h"
#include "map/model/http_map_tile_source.h"
#include "map/model/map_api_usage_logger.h"
#include "support/event_loop.h"
#include "support/process_support.h"
#include "support/test_folders.h"
#include "support/test_http_server.h"
#include "support/test_paths.h"

namespace orvelle {
namespace {

using namespace std::chrono_literals;
using testing::TestHttpServer;

TestHttpServer::Reply jsonReply(int status, const Json& body) {
    TestHttpServer::Reply reply;
    reply.status = status;
    reply.body = dumpJson(body);
    return reply;
}

// The padded user id and the fractional expiry are deliberate: the tests expect "user-42" and
// 1766000000, so the session has to trim the one and drop the fraction of the other.
const Json kSignedInAnswer = Json{{"accessToken", "access-1"},  {"refreshToken", "refresh-1"},
                                  {"userId", " user-42 "},      {"email", "rider@example.com"},
                                  {"expiresAt", 1766000000.75}};

// Keeps only the nine permission bits. A file that cannot be examined gives 0, so a comparison
// with 0600 also fails for a missing file.
unsigned fileMode(const QString& path) {
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? (status.st_mode & 0777) : 0;
}

// A missing file reads as empty, the same as a file with no content; tests that need the
// difference check existence separately.
QByteArray fileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE needs a function that returns void, and on failure it leaves only this helper, not
// the calling test. The mode is set after writing, because the mode of a newly created file is
// narrowed by the process's umask.
void writeFile(const QString& path, const QByteArray& bytes, unsigned mode = 0644) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    ::chmod(QFile::encodeName(path).constData(), mode);
}

// A store whose saves fail, as a full disk or a read-only folder would make them.
class RefusingSessionStore final : public BillingSessionStore {
public:
    std::optional<QByteArray> load() override { return std::nullopt; }
    // The exception's text is what the user is expected to see, as the test of an unsaved session
    // checks.
    void save(const QByteArray&) override { throw std::runtime_error("Could not create file: disk full"); }
    void remove() override {}
};

class BillingStateTest : public ::testing::Test {
protected:
    BillingStateTest() {
        environment_.set("ORVELLE_API_BASE_URL", server_.baseUrl());
        // Never the developer's own keyring: these tests keep the session in the file store.
        environment_.set("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("unix:path=/nonexistent/orvelle-test-bus"));
        // Replies are read when a request arrives, on the server's side, so a test sets them
        // before it starts the operation that asks for them. Other paths, analytics among them,
        // get a default reply.
        server_.setHandler([this](const TestHttpServer::Request& request) {
            if (request.path == "/api/desktop/auth/login") {
                return loginReply_;
            }
            if (request.path == "/api/desktop/auth/refresh") {
                return refreshReply_;
            }
            return TestHttpServer::Reply{};
        });
        DesktopAnalyticsOptions analyticsOptions;
        analyticsOptions.flushDelay = 1h;  // every event stays in the queue for the checks
        analytics_ = std::make_unique<DesktopAnalytics>(clients_, analyticsOptions);
        const QFuture<void> ready = analytics_->initialize();
        EXPECT_TRUE(testing::waitUntil([&] { return ready.isFinished(); }));
    }

    QString sessionFile() const { return defaultBillingSessionFile(); }

    // By default the state uses the session file and the fixture's HTTP client. A client passed in
    // stays owned by the test and must outlive the state. The wait for restored() means that a
    // stored session has been taken up or rejected before the first check.
    std::unique_ptr<BillingState> makeState(std::unique_ptr<BillingSessionStore> store = nullptr,
                                            BillingHttp* http = nullptr) {
        BillingStateOptions options;
        options.store = store ? std::move(store) : std::make_unique<FileBillingSessionStore>(sessionFile());
        options.openUrl = desktopBrowser();
        auto state = std::make_unique<BillingState>(*analytics_, http ? *http : http_, std::move(options));
        testing::awaitFuture(state->restored());
        return state;
    }

    // Resets loginReply_ itself, so a test that needs another login answer must not set it before
    // calling this. The session file is written as part of the sign-in.
    std::unique_ptr<BillingState> signedIn() {
        auto state = makeState();
        loginReply_ = jsonReply(200, kSignedInAnswer);
        EXPECT_TRUE(testing::awaitFuture(state->login(QStringLiteral("rider@example.com"), QStringLiteral("pw"))));
        return state;
    }

    // Filters by path because other calls may reach the same server.
    std::vector<TestHttpServer::Request> requestsTo(const std::string& path) const {
        std::vector<TestHttpServer::Request> found;
        for (const auto& request : server_.requests()) {
            if (request.path == path) {
                found.push_back(request);
            }
        }
        return found;
    }

    // The queued usage events named `name`.
    std::vector<Json> events(const std::string& name) const {
        std::vector<Json> found;
        for (const Json& event : analytics_->queuedEvents()) {
            if (event.value("event", std::string()) == name) {
                found.push_back(event);
            }
        }
        return found;
    }

    // The folders and the environment come first, so they are in place before any model looks up a
    // path or an address, and are restored after the models are gone.
    testing::ScopedUserFolders folders_;
    testing::ScopedEnvironment environment_;
    TestHttpServer server_;
    HttpClientFactory clients_{testing::sourceFile(QStringLiteral("assets/certs/isrg_root_x1.pem"))};
    WebServiceBillingHttp http_{clients_};
    std::unique_ptr<DesktopAnalytics> analytics_;
    TestHttpServer::Reply loginReply_ = jsonReply(200, kSignedInAnswer);
    TestHttpServer::Reply refreshReply_ = jsonReply(200, Json{{"accessToken", "access-2"},
                                                              {"refreshToken", "refresh-2"},
                                                              {"userId", "user-42"}});
};

TEST_F(BillingStateTest, SigningInHoldsTheSessionStoresItPrivatelyAndTellsAnalyticsTheAccount) {
    auto state = makeState();
    int notices = 0;
    QObject::connect(state.get(), &BillingState::changed, [&] { ++notices; });
    EXPECT_FALSE(state->isSignedIn());

    // The address is sent trimmed, but the password keeps its spaces, since they may belong to it.
    const QFuture<bool> done = state->login(QStringLiteral("  rider@example.com \n"), QStringLiteral(" pw "));
    // The busy flag has to be set before login() returns, so that a second press in the same
    // moment sees it.
    EXPECT_TRUE(state->isBusy());
    ASSERT_TRUE(testing::awaitFuture(done));
    EXPECT_FALSE(state->isBusy());
    EXPECT_FALSE(state->errorMessage());
    // At least two notices are needed, one when the work starts and one when it ends; more are
    // allowed.
    EXPECT_GE(notices, 2);

    const auto logins = requestsTo("/api/desktop/auth/login");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].method, "POST");
    EXPECT_EQ(logins[0].header("accept"), "application/json");
    EXPECT_EQ(logins[0].header("content-type"), "application/json");
    EXPECT_EQ(Json::parse(logins[0].body), (Json{{"email", "rider@example.com"}, {"password", " pw "}}));

    ASSERT_TRUE(state->isSignedIn());
    EXPECT_EQ(state->accessToken(), QStringLiteral("access-1"));
    // The answer said 1766000000.75; the session holds whole seconds.
    EXPECT_EQ(state->session()->expiresAt, 1766000000);
    EXPECT_EQ(state->currentSession()->email, QStringLiteral("rider@example.com"));
    EXPECT_EQ(state->current().accessToken, QStringLiteral("access-1"));
    EXPECT_EQ(state->current().baseUrl, server_.baseUrl());

    // The file must hold exactly the session's own JSON, byte for byte, with nothing wrapped
    // around it.
    EXPECT_EQ(fileText(sessionFile()), QByteArray::fromStdString(dumpJson(state->session()->toJson())));
    EXPECT_EQ(fileMode(sessionFile()), 0600u);
    // No temporary file may remain, since it would be a second copy of the tokens.
    EXPECT_FALSE(QFileInfo::exists(sessionFile() + QStringLiteral(".tmp")));

    ASSERT_EQ(events("login_started").size(), 1u);
    const auto completed = events("login_completed");
    ASSERT_EQ(completed.size(), 1u);
    // Trimmed from " user-42 ", so the same account does not appear under two ids.
    EXPECT_EQ(completed[0].value("account_id", std::string()), "user-42");
    // No token reaches the usage events.
    EXPECT_EQ(dumpJson(Json(analytics_->queuedEvents())).find("access-1"), std::string::npos);
    // The whole queue is searched as text, so a token would be found in any field of any event.
    EXPECT_EQ(dumpJson(Json(analytics_->queuedEvents())).find("refresh-1"), std::string::npos);

    // The next start is signed in from the stored session.
    auto next = makeState();
    ASSERT_TRUE(next->isSignedIn());
    EXPECT_EQ(next->session()->toJson(), state->session()->toJson());
}

TEST_F(BillingStateTest, FailedSignInsShowTheirTextAndReportTheirClass) {
    struct Case {
        const char* name;
        TestHttpServer::Reply reply;
        QString expectedText;  // empty: the unreachable text of the login address
        std::string errorType;
        bool refusedConnection = false;
    };
    // An error object is shown as compact JSON, and an answer without an error gets a general text
    // with its status. A status of 200 is still a failure when the session in it has a wrong type.
    // The array case gives no expected text, so only its class is checked.
    const std::vector<Case> cases = {
        {"error string", jsonReply(401, Json{{"error", "Invalid email or password"}}),
         QStringLiteral("Invalid email or password"), "auth"},
        {"error object", jsonReply(403, Json{{"error", Json{{"code", "locked"}}}}),
         QStringLiteral("{\"code\":\"locked\"}"), "request_failed"},
        {"500 without error", jsonReply(500, Json{{"detail", "boom"}}), QStringLiteral("Request failed (500)"),
         "request_failed"},
        {"wrongly typed session", jsonReply(200, Json{{"accessToken", 7}}),
         QStringLiteral("Unexpected value type for \"accessToken\""), "request_failed"},
        {"answer not an object", jsonReply(200, Json::array({1})),
         QString(), "request_failed"},
        {"refused connection", TestHttpServer::Reply{}, QString(), "network", true},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Set before the state is made, so that the state works with the unreachable address from
        // its start. The end of the loop body puts the server's address back for the next case.
        if (testCase.refusedConnection) {
            environment_.set("ORVELLE_API_BASE_URL",
                             QStringLiteral("http://127.0.0.1:%1").arg(TestHttpServer::unusedPort()));
        }
        auto state = makeState();
        loginReply_ = testCase.reply;
        EXPECT_FALSE(testing::awaitFuture(state->login(QStringLiteral("a@b.c"), QStringLiteral("wrong"))));
        EXPECT_FALSE(state->isBusy());
        EXPECT_FALSE(state->isSignedIn());
        ASSERT_TRUE(state->errorMessage());
        if (testCase.refusedConnection) {
            EXPECT_EQ(*state->errorMessage(),
                      state->unreachableText(state->apiBaseUrl() + "/api/desktop/auth/login"));
            // The message should name the variable that sets the address, as a wrong setting is a
            // likely cause.
            EXPECT_TRUE(state->errorMessage()->contains(QStringLiteral("ORVELLE_API_BASE_URL")));
        } else if (!testCase.expectedText.isEmpty()) {
            EXPECT_EQ(*state->errorMessage(), testCase.expectedText);
        }
        const auto failed = events("login_failed");
        ASSERT_FALSE(failed.empty());
        // Events of earlier cases are still in the queue, so the last one belongs to this case.
        EXPECT_EQ(failed.back()["properties"].value("error_type", std::string()), testCase.errorType);
        EXPECT_EQ(failed.back()["properties"].value("recoverable", false), true);
        // A failed sign-in must not leave a file that the next start would try to read.
        EXPECT_FALSE(QFileInfo::exists(sessionFile()));
        environment_.set("ORVELLE_API_BASE_URL", server_.baseUrl());
    }
}

TEST_F(BillingStateTest, ASilentServiceEndsTheSignInAsUnreachable) {
    // The server takes the request and never answers until the test is over. The flag is shared
    // with the server's thread, which outlives this body until the fixture's server stops.
    const auto released = std::make_shared<std::atomic<bool>>(false);
    loginReply_ = jsonReply(200, kSignedInAnswer);
    loginReply_.beforeAnswer = [released] {
        while (!released->load()) {
            std::this_thread::sleep_for(5ms);
        }
    };
    // Declared before the client and the state, so it is destroyed after them: the server is let
    // go only once both are gone.
    struct Release {
        std::shared_ptr<std::atomic<bool>> flag;
        ~Release() { *flag = true; }  // also when an assertion ends the test early
    } release{released};
    // The limit of 200 ms lets the request give up while the server is still holding its answer.
    WebServiceBillingHttp impatient(clients_, BillingHttpTimeouts{10s, 200ms});
    auto state = makeState(nullptr, &impatient);
    const QFuture<bool> done = state->login(QStringLiteral("a@b.c"), QStringLiteral("pw"));
    EXPECT_TRUE(state->isBusy());
    // Waits by processing events instead of calling result() at once, which would block this
    // thread and with it any completion that needs the event loop.
    ASSERT_TRUE(testing::waitUntil([&] { return done.isFinished(); }));
    EXPECT_FALSE(done.result());
    // Separates a server that was reached but stayed silent from one that could not be reached;
    // both end with the same text.
    EXPECT_EQ(requestsTo("/api/desktop/auth/login").size(), 1u) << "the request reached the silent server";
    EXPECT_FALSE(state->isBusy());
    EXPECT_FALSE(state->isSignedIn());
    ASSERT_TRUE(state->errorMessage());
    EXPECT_EQ(*state->errorMessage(), state->unreachableText(server_.baseUrl() + "/api/desktop/auth/login"));
    EXPECT_EQ(events("login_failed").back()["properties"].value("error_type", std::string()), "network");
}

TEST_F(BillingStateTest, MissingCredentialsAskForThemWithoutARequest) {
    auto state = makeState();
    EXPECT_FALSE(testing::awaitFuture(state->login(QStringLiteral("   "), QStringLiteral("pw"))));
    EXPECT_EQ(state->errorMessage(), QStringLiteral("Enter your account email and password to continue."));
    // The first call fails on an address of spaces only, this one on a missing password, so each
    // field is checked on its own.
    EXPECT_FALSE(testing::awaitFuture(state->login(QStringLiteral("a@b.c"), QString())));
    EXPECT_TRUE(requestsTo("/api/desktop/auth/login").empty());
    // Nothing was attempted, so no start is reported that would lack a matching end.
    EXPECT_TRUE(events("login_started").empty());
}

TEST_F(BillingStateTest, AnAnswerWithoutAccessTokenSignsInForThisRunOnly) {
    auto state = makeState();
    // The answer is accepted although both tokens are missing: the state counts as signed in, with
    // an empty access token.
    loginReply_ = jsonReply(200, Json{{"userId", "u1"}});
    ASSERT_TRUE(testing::awaitFuture(state->login(QStringLiteral("a@b.c"), QStringLiteral("pw"))));
    EXPECT_TRUE(state->isSignedIn());
    EXPECT_EQ(state->accessToken(), QString());
    // A session without a refresh token is kept after a 401; the caller's retry fails on its own.
    testing::awaitFuture(state->handleUnauthorized());
    EXPECT_TRUE(state->isSignedIn());
    EXPECT_TRUE(requestsTo("/api/desktop/auth/refresh").empty());

    auto next = makeState();
    // The file was written, but a stored session without an access token is not taken up at the
    // next start, and it is not deleted either.
    EXPECT_FALSE(next->isSignedIn());
    EXPECT_TRUE(QFileInfo::exists(sessionFile()));
}

TEST_F(BillingStateTest, ASessionThatCannotBeSavedStaysSignedInAndShowsWhy) {
    auto state = makeState(std::make_unique<RefusingSessionStore>());
    // The sign-in itself succeeded, so the future gives true; the failed save shows only in the
    // error text and is not reported as a failed login.
    ASSERT_TRUE(testing::awaitFuture(state->login(QStringLiteral("a@b.c"), QStringLiteral("pw"))));
    EXPECT_TRUE(state->isSignedIn());
    EXPECT_FALSE(state->isBusy());
    EXPECT_EQ(state->errorMessage(), QStringLiteral("Could not create file: disk full"));
    EXPECT_EQ(events("login_completed").size(), 1u);
    EXPECT_TRUE(events("login_failed").empty());
}

TEST_F(BillingStateTest, ARenewalReplacesTheSessionAndTheTileRetryCarriesTheNewToken) {
    auto state = signedIn();
    TestHttpServer tiles;
    std::atomic<int> tileCalls{0};
    tiles.setHandler([&tileCalls](const TestHttpServer::Request&) {
        TestHttpServer::Reply reply;
        reply.contentType = "image/png";
        // The counter gives 401 to the first tile request and 200 to those after it, which forces
        // exactly one renewal and one retry.
        reply.status = tileCalls++ == 0 ? 401 : 200;
        reply.body = "tile";
        return reply;
    });
    // The tiles come from another server than the account: point the map's session there.
    environment_.set("ORVELLE_API_BASE_URL", tiles.baseUrl());
    // Reads the stored session again under the new address, so that the tile requests are sent to
    // the second server.
    testing::awaitFuture(state->restoreSession());
    ASSERT_TRUE(state->isSignedIn());
    // The refresh request goes to the tile server too now: let it answer like the account server.
    tiles.setHandler([this, &tileCalls](const TestHttpServer::Request& request) {
        if (request.path == "/api/desktop/auth/refresh") {
            return refreshReply_;
        }
        TestHttpServer::Reply reply;
        reply.contentType = "image/png";
        reply.status = tileCalls++ == 0 ? 401 : 200;
        reply.body = "tile";
        return reply;
    });

    WebServiceMapTileHttp http(clients_);
    MapApiUsageLogger usage(folders_.root() + QStringLiteral("/map_api_usage.jsonl"));
    HttpMapTileSource source(http, *state, usage);
    // This one call covers the whole path: a request refused with 401, a renewal through the
    // state, and a retry with the new token. The caller sees only the tile.
    const std::optional<QByteArray> tile =
        testing::awaitFuture(source.fetchTile(MapTileCoord{QStringLiteral("streets"), 3, 1, 2, 1}));
    ASSERT_TRUE(tile);
    EXPECT_EQ(*tile, QByteArray("tile"));

    std::vector<std::string> authorizations;
    std::vector<std::string> refreshBodies;
    // The refresh and analytics calls share this address, so they are sorted out and only the tile
    // requests' tokens remain, in order of arrival.
    for (const auto& request : tiles.requests()) {
        if (request.path == "/api/desktop/auth/refresh") {
            refreshBodies.push_back(request.body);
        } else if (request.path != "/api/desktop/analytics") {
            authorizations.push_back(request.header("authorization"));
        }
    }
    // The order shows that the old token was tried first and the new one only after the renewal.
    EXPECT_EQ(authorizations, (std::vector<std::string>{"Bearer access-1", "Bearer access-2"}));
    ASSERT_EQ(refreshBodies.size(), 1u);
    EXPECT_EQ(Json::parse(refreshBodies[0]), (Json{{"refreshToken", "refresh-1"}}));
    EXPECT_EQ(state->accessToken(), QStringLiteral("access-2"));
    EXPECT_FALSE(state->isBusy());
    EXPECT_EQ(fileMode(sessionFile()), 0600u);
    // The new session must also be on disk, or the next start would come up with the replaced
    // tokens.
    EXPECT_EQ(BillingSession::fromJson(Json::parse(fileText(sessionFile())))->accessToken,
              "access-2");
}

TEST_F(BillingStateTest, ARefusedRenewalSignsOutWithTheExpiryReasonAndForgetsTheStoredSession) {
    auto state = signedIn();
    ASSERT_TRUE(QFileInfo::exists(sessionFile()));
    // Refusing the refresh token itself leaves nothing to retry with, unlike a refused access
    // token.
    refreshReply_ = jsonReply(401, Json{{"error", "Refresh token revoked"}});
    testing::awaitFuture(state->handleUnauthorized());
    EXPECT_FALSE(state->isSignedIn());
    EXPECT_FALSE(state->isBusy());
    EXPECT_EQ(state->errorMessage(),
              QStringLiteral("Session expired. Please sign in again. (Refresh token revoked)"));
    // The removal may finish after the future does, so the test waits for the file to disappear.
    EXPECT_TRUE(testing::waitUntil([&] { return !QFileInfo::exists(sessionFile()); }));
    const auto logouts = events("logout_completed");
    ASSERT_EQ(logouts.size(), 1u);
    EXPECT_EQ(logouts[0]["properties"].value("reason", std::string()), "session_expired");
    // Reported before the account id is cleared; later events carry none.
    EXPECT_EQ(logouts[0].value("account_id", std::string()), "user-42");
    EXPECT_EQ(state->current().accessToken, QString());
}

TEST_F(BillingStateTest, ConcurrentRefusalsShareOneRenewal) {
    auto state = signedIn();
    std::atomic<bool> released{false};
    refreshReply_.beforeAnswer = [&released] {
        while (!released.load()) {
            std::this_thread::sleep_for(5ms);
        }
    };
    const QFuture<void> first = state->handleUnauthorized();
    // The first renewal must be under way at the server before the other calls are made; otherwise
    // they might run one after another and prove nothing about sharing.
    ASSERT_TRUE(testing::waitUntil([&] { return requestsTo("/api/desktop/auth/refresh").size() == 1; }));
    const QFuture<void> second = state->refresh();
    const QFuture<void> third = state->handleUnauthorized();
    // Released only after all three calls are made, so the second and third had to join a renewal
    // still in progress. Had each sent its own, the count below would be 3.
    released = true;
    testing::awaitFuture(first);
    testing::awaitFuture(second);
    testing::awaitFuture(third);
    EXPECT_EQ(requestsTo("/api/desktop/auth/refresh").size(), 1u);
    EXPECT_EQ(state->accessToken(), QStringLiteral("access-2"));
    EXPECT_FALSE(state->isBusy());
}

TEST_F(BillingStateTest, StoredSessionsThatAreNotUsableLeaveTheAppSignedOutAndStay) {
    struct Case {
        const char* name;
        std::optional<QByteArray> content;  // none: no file
        bool signedIn;
    };
    // Each unusable content fails for a different reason: no data, no fields, a wrong type, a
    // wrong top level, or a byte that is invalid in UTF-8. The last case shows that null for the
    // optional fields is accepted.
    const std::vector<Case> cases = {
        {"missing", std::nullopt, false},
        {"blank", QByteArray(" \n\t "), false},
        {"empty object", QByteArray("{}"), false},
        {"wrong types", QByteArray(R"({"accessToken": ["a"], "userId": "u"})"), false},
        {"not an object", QByteArray(R"(["access"])"), false},
        {"not UTF-8", QByteArray("{\"accessToken\": \"a\xff\"}"), false},
        {"legacy plain file", QByteArray(R"({"accessToken":"old","refreshToken":null,"userId":"u7","email":null,"expiresAt":null})"),
         true},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Each case starts without the file of the one before it, and the folder must exist before
        // writeFile() can create the new one.
        QFile::remove(sessionFile());
        QDir().mkpath(QFileInfo(sessionFile()).absolutePath());
        if (testCase.content) {
            writeFile(sessionFile(), *testCase.content);
        }
        auto state = makeState();
        EXPECT_EQ(state->isSignedIn(), testCase.signedIn);
        // An unusable file stays where it is: reading it must not delete it.
        EXPECT_EQ(QFileInfo::exists(sessionFile()), testCase.content.has_value());
        EXPECT_TRUE(requestsTo("/api/desktop/auth/login").empty());
    }
}

TEST_F(BillingStateTest, EverySaveLeavesAnOwnerOnlyFileEvenOverWiderLeftovers) {
    QDir().mkpath(QFileInfo(sessionFile()).absolutePath());
    // Writing over an existing file keeps its old permissions, so these wider modes would survive
    // a store that relied on the mode given at creation.
    writeFile(sessionFile(), "{}", 0644);
    writeFile(sessionFile() + QStringLiteral(".tmp"), "left over", 0666);
    auto state = signedIn();
    EXPECT_EQ(fileMode(sessionFile()), 0600u);
    // The default refresh answer succeeds, so this renews the session and makes a second save, now
    // over a file the store wrote itself.
    testing::awaitFuture(state->handleUnauthorized());
    EXPECT_EQ(state->accessToken(), QStringLiteral("access-2"));
    EXPECT_EQ(fileMode(sessionFile()), 0600u);
    EXPECT_FALSE(QFileInfo::exists(sessionFile() + QStringLiteral(".tmp")));
    testing::awaitFuture(state->logout());
    EXPECT_FALSE(QFileInfo::exists(sessionFile()));
    EXPECT_FALSE(state->errorMessage());
}

TEST_F(BillingStateTest, ErrorTextsFallIntoTheirAnalyticsClasses) {
    auto state = makeState();
    // "Invalid TLS state" shows the order of the checks: it contains words of both classes and
    // counts as "auth", so credentials are tested before the network. "TLS handshake failed" has
    // only the network part and becomes "network". Letter case is ignored, and an empty text gives
    // "unknown".
    const std::vector<std::pair<QString, std::string>> cases = {
        {QStringLiteral("Wrong PASSWORD"), "auth"},
        {QStringLiteral("Bad credentials"), "auth"},
        {QStringLiteral("Unauthorized"), "auth"},
        {QStringLiteral("Invalid TLS state"), "auth"},
        {state->unreachableText(QStringLiteral("https://orvelle.app/x")), "network"},
        {QStringLiteral("TLS handshake failed when calling https://x/."), "network"},
        {QStringLiteral("socket closed"), "network"},
        {QStringLiteral("Request failed (500)"), "request_failed"},
        {QString(), "unknown"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(BillingState::classifyError(text), expected) << text.toStdString();
    }
}

TEST_F(BillingStateTest, WebPagesOpenOnTheSiteWithTheAppMarkAndNowhereElse) {
    testing::RecordingUrlHandler handler;
    // The handler is a local object registered for the whole process, so it is unregistered at the
    // end of the test before it goes out of scope.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &handler, "open");
    auto state = makeState();
    const QString base = server_.baseUrl();
    struct Case {
        QString path;
        std::optional<QString> opened;  // none: refused
    };
    // The mark joins an existing query with "&", starts one with "?" where there is none, and
    // stays before a fragment. A path with two leading slashes names another host in URL rules, so
    // it is refused although it begins with a slash.
    const std::vector<Case> cases = {
        {QStringLiteral("/terms#ai-music"), base + QStringLiteral("/terms?from=app#ai-music")},
        {QStringLiteral("/docs/tips?lang=en"), base + QStringLiteral("/docs/tips?lang=en&from=app")},
        {QStringLiteral("x"), std::nullopt},
        {QStringLiteral("//evil.example/p"), std::nullopt},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.path.toStdString());
        // Emptied for each case, so that the count below speaks of this path alone.
        handler.opened.clear();
        const bool opened = testing::awaitFuture(state->openWebPath(testCase.path));
        EXPECT_EQ(opened, testCase.opened.has_value());
        if (testCase.opened) {
            ASSERT_EQ(handler.opened.size(), 1u);
            EXPECT_EQ(handler.opened[0].toString(), *testCase.opened);
        } else {
            EXPECT_TRUE(handler.opened.empty());
            EXPECT_EQ(state->lastErrorText(), QStringLiteral("Path must start with \"/\""));
        }
    }
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

}  // namespace
}  // namespace orvelle
