// The status answer's records, the version and error-class rules, and the check against a real
// update service: what it sends, what it keeps, and what a failed check leaves in place.
#include <QFile>
#include <QUrlQuery>

#include <atomic>
#include <thread>

#include "core/build_version.h"
#include "core/json_read.h"
#include "core/json_text.h"
#include "update_fixture.h"
#include "updates/model/update_status_url.h"

namespace orvelle {
namespace {

using testing::TestHttpServer;
using testing::UpdateStateTest;
using namespace std::chrono_literals;

// Lets go of a held answer; set once the test no longer waits for it.
const auto letGo = std::make_shared<std::atomic<bool>>(true);

// Parses and reads in one step, so a wrongly typed member surfaces here as a StrictReadError.
UpdateStatusSnapshot readStatus(const char* text) {
    return UpdateStatusSnapshot::fromJson(parseJsonText(text));
}

// Pins which oddities in an answer are tolerated and which reject it: the rows hold answers that
// still give a snapshot, the loop after them those that throw.
TEST(UpdateStatusSnapshot, ReadsTheAnswerAsTheTablesSay) {
    struct Row {
        const char* answer;
        std::function<void(const UpdateStatusSnapshot&)> check;
    };
    const std::vector<Row> rows = {
        {R"({})",
         [](const UpdateStatusSnapshot& s) {
             EXPECT_EQ(s.channel, QStringLiteral("beta"));
             EXPECT_EQ(s.platform, QString());
             EXPECT_FALSE(s.updateAvailable);
             EXPECT_FALSE(s.latestVersion);
             EXPECT_FALSE(s.installer);
             EXPECT_FALSE(s.releaseNotes);
             EXPECT_TRUE(s.featureGates.empty());
         }},
        {R"({"updateAvailable": "true", "channel": null, "currentVersion": null})",
         [](const UpdateStatusSnapshot& s) {
             EXPECT_FALSE(s.updateAvailable) << "only the literal true counts";
             // A null member counts as a missing one, so the channel falls back to the same
             // default as in the empty answer.
             EXPECT_EQ(s.channel, QStringLiteral("beta"));
         }},
        {R"({"updateAvailable": true, "latestVersion": "1.3.0", "channel": "prod", "platform": "linux",
             "publishedAt": "2026-12-01T10:00:00Z", "installer": "not an object", "releaseNotes": [1]})",
         [](const UpdateStatusSnapshot& s) {
             EXPECT_TRUE(s.updateAvailable);
             EXPECT_EQ(s.latestVersion, QStringLiteral("1.3.0"));
             EXPECT_EQ(s.platform, QStringLiteral("linux"));
             EXPECT_EQ(s.publishedAt, QStringLiteral("2026-12-01T10:00:00Z"));
             // A string where the installer object belongs, or a list in place of the release
             // notes, drops that part alone; the rest of the answer is still read.
             EXPECT_FALSE(s.installer);
             EXPECT_FALSE(s.releaseNotes);
         }},
        {R"({"installer": {"downloadUrl": "https://x.test/a.run", "sha256": "ABCdef", "sizeBytes": 12},
             "releaseNotes": {"title": "Big", "bullets": ["  one ", "", 3, "two", null], "markdown": null}})",
         [](const UpdateStatusSnapshot& s) {
             ASSERT_TRUE(s.installer);
             // The answer names no file, so a fixed name steps in. The digest is lowered to
             // `abcdef`, the case that QByteArray::toHex also produces.
             EXPECT_EQ(s.installer->fileName, QStringLiteral("orvelle-update-installer"));
             EXPECT_EQ(s.installer->sha256, QStringLiteral("abcdef"));
             EXPECT_EQ(s.installer->sizeBytes, 12);
             ASSERT_TRUE(s.releaseNotes);
             EXPECT_EQ(s.releaseNotes->title, QStringLiteral("Big"));
             // Five entries become two: "  one " is trimmed, while the empty string, the number
             // and the null are left out.
             EXPECT_EQ(s.releaseNotes->bullets, (std::vector<QString>{QStringLiteral("one"), QStringLiteral("two")}));
             EXPECT_EQ(s.releaseNotes->markdown, QString());
         }},
        {R"({"featureGates": [{"feature": "exportComposite", "blocked": true}, {"feature": "warpDrive", "blocked": true},
             "text", {"feature": "telemetryRepair", "blocked": "yes", "reason": 5},
             {"feature": "exportOverlayFiles", "blocked": true, "reason": "Old"},
             {"feature": "exportOverlayFiles", "blocked": false}]})",
         [](const UpdateStatusSnapshot& s) {
             // Six entries leave two gates. `warpDrive` is no known feature, "text" is no object,
             // the `telemetryRepair` entry has members of the wrong type, and the two
             // `exportOverlayFiles` entries share one key.
             ASSERT_EQ(s.featureGates.size(), 2u) << "unknown features and unreadable gates are skipped";
             EXPECT_TRUE(s.featureGates.at(UpdateFeature::exportComposite).blocked);
             EXPECT_FALSE(s.featureGates.at(UpdateFeature::exportOverlayFiles).blocked) << "the later gate wins";
             EXPECT_FALSE(s.featureGates.count(UpdateFeature::telemetryRepair));
         }},
        {R"({"featureGates": {"feature": "exportComposite", "blocked": true}})",
         [](const UpdateStatusSnapshot& s) { EXPECT_TRUE(s.featureGates.empty()); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.answer);
        row.check(readStatus(row.answer));
    }
    // A member that is present with the wrong type throws instead of taking its default. Inside an
    // installer object this rejects the whole answer, whereas an installer that is no object at
    // all is merely dropped.
    for (const char* wrong : {R"({"channel": 3})", R"({"latestVersion": 1.3})", R"({"checkedAt": false})",
                              R"({"installer": {"sizeBytes": "12"}})", R"({"installer": {"downloadUrl": []}})",
                              R"({"releaseNotes": {"title": 1}})", R"({"releaseNotes": {"changelogUrl": {}}})"}) {
        EXPECT_THROW(readStatus(wrong), StrictReadError) << wrong;
    }
    // Read on its own, a gate with an unknown feature throws; the snapshot skips such an entry
    // instead. Names are case-sensitive: the capital E is enough to make this one unknown.
    EXPECT_THROW(UpdateFeatureGate::fromJson(parseJsonText(R"({"feature": "ExportComposite"})")),
                 std::invalid_argument);
}

TEST(UpdateState, NormalizesVersionsAndClassifiesErrors) {
    // Exactly three numeric parts are needed. Outer spaces, leading zeros and a suffix after `-`
    // or `+` are removed, so "1.4.2+57" gives "1.4.2"; "1.2.3beta" has no such separator and is
    // refused. The first part of "99999999999.0.0" does not fit a 32-bit integer and gives no
    // version.
    const std::vector<std::pair<const char*, std::optional<QString>>> versions = {
        {"1.02.3", QStringLiteral("1.2.3")},
        {"1.4.2+57", QStringLiteral("1.4.2")},
        {" 2.0.0-beta.1 ", QStringLiteral("2.0.0")},
        {"1.2", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"v1.2.3", std::nullopt},
        {"1.2.3beta", std::nullopt},
        {"99999999999.0.0", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, normalized] : versions) {
        EXPECT_EQ(UpdateState::normalizeVersion(QString::fromUtf8(text)), normalized) << text;
    }
    // The class is derived from the message text alone, so rewording a message shown to the user
    // can move it to another class in the failure events.
    const std::vector<std::pair<const char*, const char*>> classes = {
        {"Could not reach the update service. Check your connection and try again.", "network"},
        {"Socket closed", "network"},
        {"Installer checksum verification failed. Please try again.", "checksum"},
        {"Installer size is missing for this release.", "missing_payload"},
        {"Update service returned HTTP 503. Please try again.", "request_failed"},
        {"", "unknown"},
    };
    for (const auto& [text, errorClass] : classes) {
        EXPECT_EQ(UpdateState::classifyError(QString::fromUtf8(text)), QString::fromUtf8(errorClass)) << text;
    }
}

// Base, channel and version go in raw, and the builder has to escape the two query values itself.
// Unescaped, the `&` and `=` in "be ta&x=1" would start a parameter `x`, and the `#` in
// "1.2.0+7#n" would cut the query off as a fragment.
TEST(UpdateStatusUrl, TheQueryValuesAreEncodedEachOnItsOwn) {
    const struct {
        const char* base;
        const char* channel;
        const char* version;
        const char* url;
    } rows[] = {
        {"https://orvelle.app", "prod", "1.2.0",
         "https://orvelle.app/api/desktop/updates/status?platform=linux&channel=prod&currentVersion=1.2.0"},
        {"https://orvelle.app/", "prod", "1.2.0",
         "https://orvelle.app/api/desktop/updates/status?platform=linux&channel=prod&currentVersion=1.2.0"},
        {"http://127.0.0.1:8080", "be ta&x=1", "1.2.0+7#n",
         "http://127.0.0.1:8080/api/desktop/updates/status?platform=linux&channel=be%20ta%26x%3D1&"
         "currentVersion=1.2.0%2B7%23n"},
    };
    for (const auto& row : rows) {
        const QUrl url = updateStatusUrl(QString::fromUtf8(row.base), QString::fromUtf8(row.channel),
                                         QString::fromUtf8(row.version));
        // FullyEncoded keeps the percent escapes visible; a decoded form would hide whether `+`
        // was really sent as `%2B`.
        EXPECT_EQ(url.toString(QUrl::FullyEncoded).toStdString(), row.url) << row.channel;
        // The way back: splitting the query and decoding each value must give exactly the strings
        // that went in.
        const QUrlQuery query(url);
        EXPECT_EQ(query.queryItemValue(QStringLiteral("channel"), QUrl::FullyDecoded).toStdString(), row.channel);
        EXPECT_EQ(query.queryItemValue(QStringLiteral("currentVersion"), QUrl::FullyDecoded).toStdString(),
                  row.version);
    }
}

TEST_F(UpdateStateTest, ACheckAsksTheServiceAndKeepsItsAnswer) {
    answerStatus({{"updateAvailable", true},
                  {"latestVersion", "1.3.0"},
                  {"channel", "prod"},
                  {"platform", "linux"},
                  {"featureGates", Json::array({{{"feature", "exportComposite"}, {"blocked", true}},
                                                {{"feature", "nope"}, {"blocked", true}}})}});
    UpdateStateOptions given = options();
    // Normalized before use: the leading zero goes and `+7` is cut, so the request,
    // `currentVersion()` and both events below say 1.2.0.
    given.packageVersion = QStringLiteral("1.02.0+7");
    UpdateState& state = startedState(given);

    ASSERT_EQ(server_.requestCount(), 1u);
    const TestHttpServer::Request request = server_.requests().front();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/api/desktop/updates/status?platform=linux&channel=prod&currentVersion=1.2.0");
    EXPECT_EQ(request.header("accept"), "application/json");
    EXPECT_FALSE(request.hasHeader("authorization"));

    EXPECT_EQ(state.currentVersion(), QStringLiteral("1.2.0"));
    ASSERT_TRUE(state.status());
    EXPECT_TRUE(state.featureGate(UpdateFeature::exportComposite).blocked);
    // A feature the answer does not mention still yields a gate: unblocked, and carrying the
    // feature that was asked for. Callers need no separate case for a missing entry.
    EXPECT_FALSE(state.featureGate(UpdateFeature::telemetryRepair).blocked);
    EXPECT_EQ(state.featureGate(UpdateFeature::telemetryRepair).feature, UpdateFeature::telemetryRepair);
    EXPECT_FALSE(state.isChecking());
    EXPECT_FALSE(state.errorMessage());
    EXPECT_TRUE(state.isCheckTimerActive());
    EXPECT_EQ(onlyEvent("update_check_completed"),
              (Json{{"update_available", true}, {"latest_version", "1.3.0"}, {"current_version", "1.2.0"},
                    {"channel", "prod"}}));
    // An answer with an update gives this second event beside the completed one, without the
    // `update_available` member.
    EXPECT_EQ(onlyEvent("update_available_seen"),
              (Json{{"latest_version", "1.3.0"}, {"current_version", "1.2.0"}, {"channel", "prod"}}));
}

// "1.2" has only two parts and so no normalized form. The request then carries 0.0.0 rather than
// the raw text or no version at all.
TEST_F(UpdateStateTest, AnUnreadablePackageVersionSendsTheStartingOne) {
    answerStatus(Json::object());
    UpdateStateOptions given = options();
    given.packageVersion = QStringLiteral("1.2");
    startedState(given);
    ASSERT_EQ(server_.requestCount(), 1u);
    EXPECT_EQ(server_.requests().front().target,
              "/api/desktop/updates/status?platform=linux&channel=prod&currentVersion=0.0.0");
}

TEST_F(UpdateStateTest, TheStatusAddressIsTheServicesOriginWithItsQueryEncoded) {
    answerStatus(Json::object());
    struct Row {
        QString base;
        QString packageVersion;
        std::string target;
    };
    // Taken from the build so that the last row needs no edit at each release. It is compared as
    // it stands, so it must already be in normalized form: a build version of "1.02.0" would be
    // sent as 1.2.0 and fail the row.
    const std::string running = applicationVersion();
    const std::vector<Row> rows = {
        {server_.baseUrl(), QStringLiteral("1.2.0"),
         "/api/desktop/updates/status?platform=linux&channel=prod&currentVersion=1.2.0"},
        // A base with its trailing slash still names the origin: no empty path segment.
        {server_.baseUrl() + QStringLiteral("/"), QStringLiteral("1.2.0"),
         "/api/desktop/updates/status?platform=linux&channel=prod&currentVersion=1.2.0"},
        // No version given: the build's own, the one analytics and the update card name too.
        {server_.baseUrl(), QString(),
         "/api/desktop/updates/status?platform=linux&channel=prod&currentVersion=" + running},
    };
    for (const Row& row : rows) {
        // The server counts requests across all rows, so each row checks for one more than before
        // it started.
        const std::size_t before = server_.requestCount();
        // Set ahead of `options()` and `startedState()`, so the row's address is in place before
        // the state is built and checks.
        baseUrl_ = row.base;
        UpdateStateOptions given = options();
        given.packageVersion = row.packageVersion;
        UpdateState& state = startedState(given);
        ASSERT_EQ(server_.requestCount(), before + 1) << row.base.toStdString();
        EXPECT_EQ(server_.requests().back().target, row.target) << row.base.toStdString();
        EXPECT_FALSE(state.errorMessage()) << row.base.toStdString();
    }
    baseUrl_.clear();
    // 0.0.0 is also what an unreadable version turns into, so with that build version the last row
    // could pass without the real one having been read.
    EXPECT_NE(running, "0.0.0") << "the build names no version";
}

// Each failure is arranged twice, once for a first check and once after a good one. Every
// `arrange` must therefore be repeatable, and a queued reply serves just one check.
TEST_F(UpdateStateTest, FailedChecksGiveTheirTextsAndKeepTheLastStatus) {
    struct Row {
        const char* name;
        std::function<void()> arrange;
        const char* text;
        const char* errorType;
        UpdateHttpTimeouts timeouts{};
    };
    // The list, the bad UTF-8 and the wrong type share one text, although they fail at different
    // points: the byte 0xFF never occurs in valid UTF-8, while `{"channel": 7}` is sound JSON that
    // the strict reader refuses.
    const std::vector<Row> rows = {
        {"503", [this] { server_.enqueue(testing::jsonReply(503, "{}")); },
         "Update service returned HTTP 503. Please try again.", "request_failed"},
        {"a JSON list", [this] { server_.enqueue(testing::jsonReply(200, "[1, 2]")); },
         "The update service returned an invalid response. Please try again.", "request_failed"},
        {"not UTF-8", [this] { server_.enqueue(testing::jsonReply(200, "{\"latestVersion\": \"1.\xff\"}")); },
         "The update service returned an invalid response. Please try again.", "request_failed"},
        {"a member of the wrong type", [this] { server_.enqueue(testing::jsonReply(200, R"({"channel": 7})")); },
         "The update service returned an invalid response. Please try again.", "request_failed"},
        {"a refused connection",
         [this] { baseUrl_ = QStringLiteral("http://127.0.0.1:%1").arg(TestHttpServer::unusedPort()); },
         "Could not reach the update service. Check your connection and try again.", "network"},
        {"a slow answer",
         [this] {
             // Held until the check has given up, then let go.
             TestHttpServer::Reply slow = testing::jsonReply(200, "{}");
             // Polls the flag every 25 ms, at most 800 times, so the server thread is free after
             // about 20 seconds even if nobody raises it. The 1500 ms limit of this row runs out
             // long before. The captured shared pointer keeps the flag alive as long as the reply.
             slow.beforeAnswer = [release = letGo] {
                 for (int waited = 0; waited < 800 && !*release; ++waited) {
                     std::this_thread::sleep_for(25ms);
                 }
             };
             server_.enqueue(slow);
         },
         "The update service took too long to respond. Please try again.", "request_failed",
         UpdateHttpTimeouts{1500ms, 10'000ms, 60'000ms}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The previous row's state goes first, before the address, the timeouts and the crash list
        // it worked with are changed.
        state_.reset();
        baseUrl_.clear();
        useTimeouts(row.timeouts);
        // The standing answer, used whenever no queued reply is waiting. Its update and blocked
        // gate are what the second half expects to survive a failed check.
        answerStatus({{"updateAvailable", true},
                      {"latestVersion", "1.3.0"},
                      {"featureGates", Json::array({{{"feature", "telemetryRepair"}, {"blocked", true}}})}});
        // Crash reports are cleared for each row, so their count below is absolute; the events
        // keep piling up and are compared with the number noted here.
        crash_.reports.clear();
        const std::size_t failuresBefore = events("operation_failed").size();

        *letGo = false;
        // The flag was lowered just before, so a slow reply is held from now on, and it is raised
        // only once the check has given up.
        row.arrange();
        UpdateState& first = startedState();
        *letGo = true;
        EXPECT_EQ(first.errorMessage(), QString::fromUtf8(row.text));
        EXPECT_FALSE(first.status()) << "a first check that failed holds nothing";
        EXPECT_FALSE(first.featureGate(UpdateFeature::telemetryRepair).blocked);
        // A failed first check still leaves the timer running, so the state goes on checking
        // without a restart.
        EXPECT_TRUE(first.isCheckTimerActive());

        // A check that fails after a good one keeps what was last known.
        baseUrl_.clear();
        UpdateState& second = startedState();
        ASSERT_TRUE(second.status());
        *letGo = false;
        // The refused-connection row changes `baseUrl_` while `second` already exists. Its next
        // check must see the new address, so the state has to look the address up for each check
        // and not keep the one from its construction.
        row.arrange();
        testing::awaitFuture(second.start());
        *letGo = true;
        EXPECT_EQ(second.errorMessage(), QString::fromUtf8(row.text));
        ASSERT_TRUE(second.status());
        EXPECT_TRUE(second.status()->updateAvailable);
        EXPECT_TRUE(second.featureGate(UpdateFeature::telemetryRepair).blocked);

        const std::vector<Json> failures = events("operation_failed");
        // Two failed checks, two events: the good check between them adds none.
        ASSERT_EQ(failures.size(), failuresBefore + 2);
        EXPECT_EQ(propertiesOf(failures.back()),
                  (Json{{"operation", "update_check"}, {"error_type", row.errorType}, {"recoverable", true}}));
        ASSERT_EQ(crash_.reports.size(), 2u);
        EXPECT_EQ(crash_.reports.back().operation, FailureOperation::update);
    }
}

TEST_F(UpdateStateTest, OverlappingChecksCollapseIntoTheRunningOne) {
    answerStatus({{"updateAvailable", false}});
    // Only this queued reply names a latest version; the standing answer does not. The delay keeps
    // the first check open while the second call is made.
    TestHttpServer::Reply slow = testing::jsonReply(200, R"({"latestVersion": "1.2.0"})");
    slow.delay = 300ms;
    server_.enqueue(slow);
    UpdateState& state = makeState();
    int changes = 0;
    // Connected before the first check, so the signal for its start is counted too.
    QObject::connect(&state, &UpdateState::changed, [&] { ++changes; });
    const QFuture<void> first = state.checkNow();
    EXPECT_TRUE(state.isChecking());
    const QFuture<void> second = state.checkNow();
    // Waits on the second future only; the first must be finished by then, as both stand for the
    // same check.
    testing::awaitFuture(second);
    EXPECT_TRUE(first.isFinished()) << "a caller during a check waits for that check";
    EXPECT_EQ(server_.requestCount(), 1u);
    ASSERT_TRUE(state.status());
    // Proves that the queued reply was the one kept. A second request would have got the standing
    // answer, which has no version.
    EXPECT_EQ(state.status()->latestVersion, QStringLiteral("1.2.0"));
    EXPECT_EQ(changes, 2) << "checking, then done";
}

TEST_F(UpdateStateTest, TheSeenReleaseNotesAreRememberedInTheStateFile) {
    const QString stateFile = options().stateFile;
    // The file is taken as a whole or not at all: in the second row the wrongly typed
    // `dismissedVersion` also discards a seen version that is valid by itself.
    const std::vector<std::pair<const char*, std::optional<QString>>> files = {
        {R"({"dismissedVersion": "1.1.0", "lastSeenWhatsNewVersion": "1.2.0"})", QStringLiteral("1.2.0")},
        {R"({"dismissedVersion": 3, "lastSeenWhatsNewVersion": "1.2.0"})", std::nullopt},
        {"not json", std::nullopt},
        {"   ", std::nullopt},
        {"[]", std::nullopt},
    };
    // Release notes for 1.2.0 are on offer throughout, so whether they show depends only on what
    // the state file remembers.
    answerStatus({{"latestVersion", "1.2.0"}, {"releaseNotes", {{"title", "New"}}}});
    for (const auto& [text, seen] : files) {
        SCOPED_TRACE(text);
        QDir().mkpath(QFileInfo(stateFile).path());
        QFile file(stateFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        // Closed before the state starts, so the text is on disk when the state reads it.
        file.close();
        UpdateState& state = startedState();
        EXPECT_EQ(state.lastSeenWhatsNewVersion(), seen);
        EXPECT_EQ(state.shouldShowWhatsNew(), !seen);
    }
    // From here on there is no state file at all, the case of a first launch.
    QFile::remove(stateFile);
    UpdateState& fresh = startedState();
    EXPECT_TRUE(fresh.shouldShowWhatsNew());
    // Records the latest version, 1.2.0, as seen and writes it at once: the file is read back
    // below with no further step. A dismissed version that was never set is stored as an explicit
    // null.
    fresh.markWhatsNewSeen();
    EXPECT_FALSE(fresh.shouldShowWhatsNew());
    QFile written(stateFile);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(parseJsonText(written.readAll().toStdString()),
              (Json{{"dismissedVersion", nullptr}, {"lastSeenWhatsNewVersion", "1.2.0"}}));
    // No temporary file may stay behind next to the state file after a write.
    EXPECT_FALSE(QFile::exists(stateFile + QStringLiteral(".tmp")));
}

}  // namespace
}  // namespace orvelle
