#include "diagnostics/model/diagnostic_http_sender.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include <future>
#include <string>
#include <vector>

#include "diagnostics/diagnostic_queue_fixtures.h"
#include "diagnostics/model/crash_report_address.h"
#include "diagnostics/model/failure_errors.h"
#include "support/event_loop.h"
#include "support/test_folders.h"
#include "support/test_http_server.h"

namespace orvelle {
namespace {

constexpr const char* senderTestKey = "0123456789abcdef0123456789abcdef";

QString loopbackAddress(const testing::TestHttpServer& server) {
    return QStringLiteral("http://%1@127.0.0.1:%2/4508123456789012").arg(senderTestKey).arg(server.port());
}

// The finished future's response, or the failure's message.
struct SendOutcome {
    std::optional<DiagnosticResponse> response;
    std::string failure;
};

SendOutcome sendAndWait(DiagnosticHttpSender& sender, const Json& report) {
    QFuture<DiagnosticResponse> sent = sender.send(report);
    EXPECT_TRUE(testing::waitUntil([&] { return sent.isFinished(); }));
    SendOutcome outcome;
    try {
        outcome.response = sent.result();
    } catch (const std::exception& error) {
        outcome.failure = error.what();
    }
    return outcome;
}

std::vector<QString>& capturedWarnings() {
    static std::vector<QString> warnings;
    return warnings;
}

void captureWarning(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtWarningMsg) {
        capturedWarnings().push_back(message);
    }
}

TEST(DiagnosticHttpSender, PostsOneEnvelopeWithOneEventItem) {
    testing::TestHttpServer server;
    DiagnosticHttpSender sender({.address = loopbackAddress(server)});
    const Json report = testing::queueReportOfSize('a', 1000);
    const std::string payload = report.dump();
    ASSERT_EQ(payload.size(), 1000u);

    const SendOutcome outcome = sendAndWait(sender, report);
    ASSERT_TRUE(outcome.response) << outcome.failure;
    EXPECT_EQ(outcome.response->statusCode, 204);
    EXPECT_EQ(outcome.response->retryAfter, std::nullopt);

    ASSERT_EQ(server.requestCount(), 1u);
    const auto request = server.requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/4508123456789012/envelope/");
    EXPECT_EQ(request.query, "");
    EXPECT_EQ(request.header("content-type"), "application/x-sentry-envelope");
    EXPECT_EQ(request.header("x-sentry-auth"), std::string("Sentry sentry_version=7,sentry_key=") + senderTestKey);
    EXPECT_FALSE(request.hasHeader("authorization"));
    const std::string expectedHead =
        "{\"event_id\":\"" + std::string(32, 'a') + "\"}\n{\"type\":\"event\",\"length\":1000}\n";
    EXPECT_EQ(request.body, expectedHead + payload);
    EXPECT_EQ(request.body.back(), payload.back());
}

TEST(DiagnosticHttpSender, TheEndpointComesFromTheAddressWithoutKeyOrQuery) {
    const struct {
        QString address;
        QString endpoint;
    } cases[] = {
        {QStringLiteral("https://%1@crash.example.com/4508123456789012").arg(senderTestKey),
         QStringLiteral("https://crash.example.com/api/4508123456789012/envelope/")},
        {QStringLiteral("https://%1:secret@crash.example.com:8443/prefix/77/?x=1").arg(senderTestKey),
         QStringLiteral("https://crash.example.com:8443/api/77/envelope/")},
        {QStringLiteral("http://%1@crash.example.com/77").arg(senderTestKey), QString()},
        {QStringLiteral("https://crash.example.com/77"), QString()},
        {QStringLiteral("https://%1@crash.example.com/").arg(senderTestKey), QString()},
        {QStringLiteral("https://ABCDEF0123456789ABCDEF0123456789@crash.example.com/77"), QString()},
    };
    for (const auto& testCase : cases) {
        const DiagnosticHttpSender sender({.address = testCase.address});
        EXPECT_EQ(sender.endpoint().toString(), testCase.endpoint) << testCase.address.toStdString();
    }
    EXPECT_EQ(DiagnosticHttpSender().endpoint().host(), builtInCrashReportAddress().host());
}

TEST(DiagnosticHttpSender, TheAddressAndKeyComeFromTheSettingAndTheKeyIsNeverLogged) {
    testing::TestHttpServer server;
    testing::ScopedEnvironment environment;
    environment.set(crashReportUrlVariable, loopbackAddress(server));
    DiagnosticHttpSender sender;
    ASSERT_TRUE(sendAndWait(sender, testing::queueReport('b')).response);
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests().front().header("x-sentry-auth"),
              std::string("Sentry sentry_version=7,sentry_key=") + senderTestKey);

    // Not https to another host, no key, or plain http off the machine: the built-in address.
    for (const QString& invalid : {QStringLiteral("http://%1@crash.example.com/77").arg(senderTestKey),
                                   QStringLiteral("https://crash.example.com/77"), QStringLiteral("not a url")}) {
        environment.set(crashReportUrlVariable, invalid);
        capturedWarnings().clear();
        const QtMessageHandler previous = qInstallMessageHandler(captureWarning);
        const QUrl address = crashReportAddress();
        qInstallMessageHandler(previous);
        EXPECT_EQ(address, builtInCrashReportAddress()) << invalid.toStdString();
        ASSERT_EQ(capturedWarnings().size(), 1u) << invalid.toStdString();
        EXPECT_FALSE(capturedWarnings().front().contains(QString::fromLatin1(senderTestKey)));
        EXPECT_FALSE(capturedWarnings().front().contains(builtInCrashReportAddress().userName()));
    }
    EXPECT_EQ(builtInCrashReportAddress().userName(), QStringLiteral("c1d3e8f0a2b4c6d8e0f1a3b5c7d9e2f4"));
}

TEST(DiagnosticHttpSender, ARedirectIsReturnedAndNotFollowed) {
    testing::TestHttpServer server;
    testing::TestHttpServer elsewhere;
    server.enqueue({.status = 307, .headers = {{"Location", elsewhere.baseUrl().toStdString() + "/api/1/envelope/"}}});
    DiagnosticHttpSender sender({.address = loopbackAddress(server)});
    const SendOutcome outcome = sendAndWait(sender, testing::queueReport('c'));
    ASSERT_TRUE(outcome.response) << outcome.failure;
    EXPECT_EQ(outcome.response->statusCode, 307);
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(elsewhere.requestCount(), 0u);
}

TEST(DiagnosticHttpSender, TheWaitComesFromTheAnswersHeaders) {
    testing::TestHttpServer server;
    const testing::ManualClock clock;
    DiagnosticHttpSender sender({.address = loopbackAddress(server), .now = clock.function()});
    const QString inFiveMinutes = QLocale::c().toString(
        QDateTime::fromMSecsSinceEpoch(testing::queueTestStartMs + 300000, QTimeZone::utc()),
        QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    const struct {
        int status;
        std::vector<std::pair<std::string, std::string>> headers;
        std::optional<int> seconds;
    } cases[] = {
        {429, {}, 60},
        {200, {{"Retry-After", "120"}}, 120},
        {200, {{"Retry-After", inFiveMinutes.toStdString()}}, 300},
        {200, {{"X-Sentry-Rate-Limits", "30:transaction, 90:error;default, 10::organization"}}, 90},
        {200, {{"Retry-After", std::string(5000, '9')}}, std::nullopt},
    };
    for (const auto& testCase : cases) {
        server.enqueue({.status = testCase.status, .headers = testCase.headers});
        const SendOutcome outcome = sendAndWait(sender, testing::queueReport('d'));
        ASSERT_TRUE(outcome.response) << outcome.failure;
        EXPECT_EQ(outcome.response->statusCode, testCase.status);
        const std::optional<int> seconds =
            outcome.response->retryAfter ? std::optional<int>(outcome.response->retryAfter->count()) : std::nullopt;
        EXPECT_EQ(seconds, testCase.seconds) << testCase.status;
    }
}

TEST(DiagnosticHttpSender, NoAnswerAndAClosedSenderFail) {
    DiagnosticHttpSender nobody({.address = QStringLiteral("http://%1@127.0.0.1:%2/77")
                                                .arg(senderTestKey)
                                                .arg(testing::TestHttpServer::unusedPort())});
    const SendOutcome refused = sendAndWait(nobody, testing::queueReport('e'));
    EXPECT_FALSE(refused.response);
    EXPECT_EQ(refused.failure.find(senderTestKey), std::string::npos);

    testing::TestHttpServer server;
    DiagnosticHttpSender sender({.address = loopbackAddress(server)});
    sender.close();
    EXPECT_FALSE(sendAndWait(sender, testing::queueReport('e')).response);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST(DiagnosticHttpSender, AnAnswerThatNeverComesIsAbortedAsATimeOut) {
    testing::TestHttpServer server;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    server.setHandler([released](const testing::TestHttpServer::Request&) {
        released.wait();
        return testing::TestHttpServer::Reply{.status = 200};
    });
    // A short abort time so the test does not sit out the real one; the server never answers
    // before it.
    DiagnosticHttpSender sender({.address = loopbackAddress(server), .abortTimeout = std::chrono::milliseconds(300)});
    QFuture<DiagnosticResponse> sent = sender.send(testing::queueReport('f'));
    EXPECT_TRUE(testing::waitUntil([&] { return sent.isFinished(); }));
    EXPECT_THROW(sent.result(), TimeoutError);
    release.set_value();
}

TEST(DiagnosticRetryDelay, RateLimitsAndRetryAfterGiveTheLongestWaitWithinItsBounds) {
    constexpr int64_t nowMs = testing::queueTestStartMs;
    const std::string inFiveMinutes = "Sat, 19 Dec 2026 09:05:00 GMT";
    const std::string anHourAgo = "Sat, 19 Dec 2026 08:00:00 GMT";
    const struct {
        int status;
        std::optional<std::string> retryAfter;
        std::optional<std::string> rateLimits;
        std::optional<int> seconds;
    } cases[] = {
        {429, std::nullopt, std::nullopt, 60},
        {500, std::nullopt, std::nullopt, std::nullopt},
        {200, "120", std::nullopt, 120},
        {503, "120", std::nullopt, 120},
        {200, "0", std::nullopt, std::nullopt},
        {200, "soon", std::nullopt, 60},
        {200, "", std::nullopt, 60},
        {429, "2.5", std::nullopt, 3},
        {200, inFiveMinutes, std::nullopt, 300},
        {200, anHourAgo, std::nullopt, std::nullopt},
        {200, anHourAgo, "45:error", 45},
        {200, std::nullopt, "30:transaction, 90:error;default, 10::organization", 90},
        {200, std::nullopt, "200000:error", 86400},
        {200, std::nullopt, "0.5:error", 1},
        {200, std::nullopt, "500:transaction;session", std::nullopt},
        {200, std::nullopt, "x:error, :error, 12, 7:", 7},
        {200, std::nullopt, "inf:error", 86400},
        {200, std::nullopt, "nan:error", std::nullopt},
        {200, "-5", "-9:error", std::nullopt},
        {429, "1e9", std::nullopt, 86400},
    };
    for (const auto& testCase : cases) {
        const auto delay = diagnosticRetryDelay(
            testCase.status, testCase.retryAfter ? std::optional<std::string_view>(*testCase.retryAfter) : std::nullopt,
            testCase.rateLimits ? std::optional<std::string_view>(*testCase.rateLimits) : std::nullopt, nowMs);
        const std::optional<int> seconds = delay ? std::optional<int>(delay->count()) : std::nullopt;
        EXPECT_EQ(seconds, testCase.seconds)
            << testCase.status << " " << testCase.retryAfter.value_or("-") << " " << testCase.rateLimits.value_or("-");
    }
}

}  // namespace
}  // namespace orvelle
