#include "main/model/http_client.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QPromise>
#include <QSslCertificate>

#include <string>

#include "diagnostics/model/failure_errors.h"
#include "main/model/api_base_url.h"
#include "main/model/http_client_factory.h"
#include "support/event_loop.h"
#include "support/test_folders.h"
#include "support/test_http_server.h"
#include "support/test_paths.h"

namespace orvelle {
namespace {

using testing::TestHttpServer;
using namespace std::chrono_literals;

QString certificateAsset() {
    return testing::sourceFile(QStringLiteral("assets/certs/isrg_root_x1.pem"));
}

// Waits for the request and gives its response, or rethrows what it failed with.
HttpResponse await(QFuture<HttpResponse> future) {
    EXPECT_TRUE(testing::waitUntil([&] { return future.isFinished(); }, 10000));
    return future.result();
}

HttpRequest get(const QString& url, HttpHeaders headers = {}) {
    HttpRequest request;
    request.url = QUrl(url);
    request.headers = std::move(headers);
    return request;
}

TEST(ApiBaseUrl, UsesAnAllowedOverrideAndFallsBackToTheBuiltInAddress) {
    testing::ScopedEnvironment environment;
    environment.unset(apiBaseUrlVariable);
    EXPECT_EQ(defaultApiBaseUrl(), builtInApiBaseUrl());
    EXPECT_TRUE(builtInApiBaseUrl().startsWith(QStringLiteral("https://")));
    EXPECT_FALSE(builtInApiBaseUrl().endsWith(QLatin1Char('/')));

    const struct {
        const char* value;
        const char* expected;  // empty: the built-in address
    } table[] = {
        {"http://127.0.0.1:8123", "http://127.0.0.1:8123"},
        {" http://localhost:9000/ ", "http://localhost:9000"},
        {"http://[::1]:80", "http://[::1]:80"},
        {"https://staging.example.com", "https://staging.example.com"},
        {"http://staging.example.com", ""},  // plain http across the network
        {"http://127.0.0.1.example.com", ""},
        {"https://example.com/api", ""},
        {"https://user:secret@example.com", ""},
        {"https://example.com?x=1", ""},
        {"ftp://127.0.0.1", ""},
        {"not a url", ""},
    };
    for (const auto& row : table) {
        environment.set(apiBaseUrlVariable, QString::fromUtf8(row.value));
        const QString expected = *row.expected ? QString::fromUtf8(row.expected) : builtInApiBaseUrl();
        EXPECT_EQ(defaultApiBaseUrl(), expected) << row.value;
    }
}

TEST(HttpClientFactory, SharesOneSecurityContextWithTheBundledRoot) {
    HttpClientFactory factory(certificateAsset());
    const auto first = factory.createHttpClient();
    const auto second = factory.createHttpClient(5s);
    EXPECT_EQ(factory.securityContextBuilds(), 1);
    EXPECT_EQ(first->connectionTimeout(), std::nullopt);
    EXPECT_EQ(second->connectionTimeout(), 5000ms);

    QFile file(certificateAsset());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QSslCertificate> bundled = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    ASSERT_EQ(bundled.size(), 1);
    const QList<QSslCertificate> roots = first->securityContext().caCertificates();
    EXPECT_TRUE(roots.contains(bundled.front()));
    EXPECT_EQ(roots, second->securityContext().caCertificates());
    for (const QSslCertificate& system : QSslConfiguration::systemCaCertificates()) {
        EXPECT_TRUE(roots.contains(system));
    }
}

TEST(HttpClientFactory, WorksWithoutTheCertificateAsset) {
    testing::TempFolder folder;
    QFile garbage(folder.file(QStringLiteral("garbage.pem")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n");
    garbage.close();
    for (const QString& path : {folder.file(QStringLiteral("missing.pem")), garbage.fileName()}) {
        EXPECT_EQ(buildSecurityContext(path).caCertificates(), QSslConfiguration::systemCaCertificates());
    }

    TestHttpServer server;
    server.enqueue({.status = 200, .body = R"({"ok":true})"});
    HttpClientFactory factory(folder.file(QStringLiteral("missing.pem")));
    const auto client = factory.createHttpClient();
    const HttpResponse response = await(client->send(get(server.baseUrl() + QStringLiteral("/ping"))));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.body, R"({"ok":true})");
}

TEST(HttpClientFactory, TrustsTheRootFromTheAssetFileAndNoOtherUnknownOne) {
    // A self-signed root for 127.0.0.1 that no system store knows.
    testing::TempFolder folder;
    QProcess openssl;
    openssl.start(
        QStringLiteral("openssl"),
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
         QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
         QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
         QStringLiteral("-keyout"), folder.file(QStringLiteral("key.pem")), QStringLiteral("-out"),
         folder.file(QStringLiteral("root.pem"))});
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
        GTEST_SKIP() << "openssl could not make a test certificate";
    }
    TestHttpServer server(folder.file(QStringLiteral("root.pem")), folder.file(QStringLiteral("key.pem")));
    server.setHandler(
        [](const TestHttpServer::Request&) { return TestHttpServer::Reply{.status = 200, .body = "ok"}; });
    const QString url = server.baseUrl() + QStringLiteral("/secure");

    HttpClientFactory bundledOnly(certificateAsset());
    EXPECT_THROW(await(bundledOnly.createHttpClient()->send(get(url))), TlsHandshakeError);

    HttpClientFactory withTestRoot(folder.file(QStringLiteral("root.pem")));
    EXPECT_EQ(await(withTestRoot.createHttpClient()->send(get(url))).body, "ok");
}

class HttpClientTest : public ::testing::Test {
protected:
    TestHttpServer server_;
    HttpClientFactory factory_{certificateAsset()};
    std::unique_ptr<HttpClient> client_ = factory_.createHttpClient(2s);
};

TEST_F(HttpClientTest, EveryHttpStatusIsAResponse) {
    server_.enqueue({.status = 503, .body = "busy"});
    server_.enqueue({.status = 400, .body = R"({"error":"bad"})"});
    HttpRequest post = get(server_.baseUrl() + QStringLiteral("/api/x?y=1"), {{"content-type", "application/json"}});
    post.method = "POST";
    post.body = R"({"a":1})";
    EXPECT_EQ(await(client_->send(post)).statusCode, 503);
    const HttpResponse refused = await(client_->send(get(server_.baseUrl() + QStringLiteral("/api/x"))));
    EXPECT_EQ(refused.statusCode, 400);
    EXPECT_EQ(refused.body, R"({"error":"bad"})");
    EXPECT_FALSE(refused.isSuccess());

    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/api/x");
    EXPECT_EQ(requests[0].query, "y=1");
    EXPECT_EQ(requests[0].body, R"({"a":1})");
    EXPECT_EQ(requests[0].header("content-length"), "7");
    EXPECT_EQ(requests[1].method, "GET");
}

TEST_F(HttpClientTest, FailuresWithoutAnAnswerAreTypedErrors) {
    HttpRequest slow = get(server_.baseUrl() + QStringLiteral("/slow"));
    slow.method = "POST";
    slow.body = "{}";
    slow.responseTimeout = 200ms;
    server_.enqueue({.status = 200, .body = "late", .delay = 1000ms});
    EXPECT_THROW(await(client_->send(slow)), TimeoutError);

    server_.enqueue({.status = 200, .dropConnection = true});
    EXPECT_THROW(await(client_->send(get(server_.baseUrl() + QStringLiteral("/drop")))), NetworkError);

    const QString nobody = QStringLiteral("http://127.0.0.1:%1/").arg(TestHttpServer::unusedPort());
    EXPECT_THROW(await(client_->send(get(nobody))), NetworkError);

    // Plain http leaves the machine never; nothing is even attempted.
    EXPECT_THROW(await(client_->send(get(QStringLiteral("http://example.com/")))), NetworkError);
}

TEST_F(HttpClientTest, TheConnectionTimeOutStopsOnceTheRequestIsSent) {
    // Connected at once, answered after three times the connection time-out.
    std::unique_ptr<HttpClient> quickToConnect = factory_.createHttpClient(300ms);
    server_.enqueue({.status = 200, .body = "late", .delay = 900ms});
    EXPECT_EQ(await(quickToConnect->send(get(server_.baseUrl() + QStringLiteral("/slow")))).body, "late");
}

TEST_F(HttpClientTest, ABodyOverTheLimitFailsTheRequest) {
    struct Case {
        const char* name;
        qint64 bodyBytes;
        bool declaresLength;
        bool accepted;
    };
    const Case cases[] = {
        {"at the limit", kMaxResponseBodyBytes, true, true},
        {"one byte over", kMaxResponseBodyBytes + 1, true, false},
        {"over, sent in chunks", kMaxResponseBodyBytes + 1, false, false},
    };
    for (const Case& c : cases) {
        // Sent as it is (the server compresses only text types).
        TestHttpServer::Reply reply{.status = 200,
                                    .body = std::string(static_cast<std::size_t>(c.bodyBytes), 'x'),
                                    .contentType = "application/octet-stream"};
        reply.chunked = !c.declaresLength;
        server_.enqueue(std::move(reply));
        QFuture<HttpResponse> answer = client_->send(get(server_.baseUrl() + QStringLiteral("/big")));
        if (c.accepted) {
            EXPECT_EQ(await(answer).body.size(), c.bodyBytes) << c.name;
            continue;
        }
        try {
            await(answer);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const NetworkError& failure) {
            EXPECT_STREQ(failure.what(), "The response body is larger than 16 MiB") << c.name;
        }
    }
}

TEST_F(HttpClientTest, ClosingAbortsWhatIsInFlight) {
    server_.enqueue({.status = 200, .delay = 1000ms});
    QFuture<HttpResponse> pending = client_->send(get(server_.baseUrl() + QStringLiteral("/wait")));
    ASSERT_TRUE(testing::waitUntil([&] { return server_.requestCount() == 1; }));
    client_->close();
    EXPECT_THROW(await(pending), NetworkError);
    EXPECT_THROW(await(client_->send(get(server_.baseUrl()))), NetworkError);
}

TEST_F(HttpClientTest, RequestsSentBeforeTheTrustedRootsAreReadGoOutOnceTheyAre) {
    // The roots, still being read: nothing reaches the server until they are there, and a client
    // closed meanwhile fails its waiting request at once.
    QPromise<QSslConfiguration> roots;
    roots.start();
    HttpClient client(roots.future(), 2s);
    HttpClient closed(roots.future(), 2s);
    server_.enqueue({.status = 200, .body = "after the roots"});
    QFuture<HttpResponse> early = client.send(get(server_.baseUrl() + QStringLiteral("/early")));
    QFuture<HttpResponse> abandoned = closed.send(get(server_.baseUrl() + QStringLiteral("/abandoned")));
    testing::drainEvents();
    EXPECT_FALSE(early.isFinished());
    EXPECT_EQ(server_.requestCount(), 0u);
    closed.close();
    ASSERT_TRUE(abandoned.isFinished()) << "closing waited for the roots";
    EXPECT_THROW(abandoned.result(), NetworkError);

    roots.addResult(buildSecurityContext(certificateAsset()));
    roots.finish();
    EXPECT_EQ(await(early).body, "after the roots");
    ASSERT_EQ(server_.requestCount(), 1u) << "the closed client's request went out";
    EXPECT_EQ(server_.requests().front().path, "/early");
}

TEST_F(HttpClientTest, AuthorisedRequestsFollowRedirectsOnlyWithinTheirOrigin) {
    TestHttpServer elsewhere;
    elsewhere.enqueue({.status = 200, .body = "moved"});
    const std::string away = elsewhere.baseUrl().toStdString() + "/landing";
    const HttpHeaders bearer{{"authorization", "Bearer secret-token"}};

    // Same origin: followed, with the token.
    server_.enqueue({.status = 302, .headers = {{"Location", "/next"}}});
    server_.enqueue({.status = 200, .body = "here"});
    EXPECT_EQ(await(client_->send(get(server_.baseUrl() + QStringLiteral("/start"), bearer))).body, "here");
    ASSERT_EQ(server_.requestCount(), 2u);
    EXPECT_EQ(server_.requests()[1].header("authorization"), "Bearer secret-token");

    // Another origin: refused, and the token never reaches it.
    server_.enqueue({.status = 302, .headers = {{"Location", away}}});
    EXPECT_THROW(await(client_->send(get(server_.baseUrl() + QStringLiteral("/start"), bearer))), NetworkError);
    EXPECT_EQ(elsewhere.requestCount(), 0u);

    // Without a token, a redirect to another origin is followed.
    server_.enqueue({.status = 302, .headers = {{"Location", away}}});
    EXPECT_EQ(await(client_->send(get(server_.baseUrl() + QStringLiteral("/start")))).body, "moved");
    ASSERT_EQ(elsewhere.requestCount(), 1u);
    EXPECT_FALSE(elsewhere.requests()[0].hasHeader("authorization"));
}

}  // namespace
}  // namespace orvelle
