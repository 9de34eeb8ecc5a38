#include "main/model/http_client.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <string>

#include "core/work_cancelled.h"
#include "diagnostics/model/failure_errors.h"
#include "main/model/http_client_factory.h"
#include "support/event_loop.h"
#include "support/test_folders.h"
#include "support/test_http_server.h"
#include "support/test_paths.h"

namespace orvelle {
namespace {

using testing::TestHttpServer;
using namespace std::chrono_literals;

// The download's response, or the text of what it failed with.
struct DownloadOutcome {
    int status = 0;
    std::string error;
};

DownloadOutcome awaitDownload(QFuture<HttpResponse> future) {
    EXPECT_TRUE(testing::waitUntil([&] { return future.isFinished(); }));
    try {
        return {future.result().statusCode, {}};
    } catch (const std::exception& error) {
        return {0, error.what()};
    }
}

QByteArray downloadedBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class HttpClientDownloadTest : public ::testing::Test {
protected:
    QFuture<HttpResponse> download(qint64 maxBytes = 1000) {
        HttpRequest request;
        request.url = QUrl(server_.baseUrl() + QStringLiteral("/file"));
        request.bodyTimeout = 1s;
        request.responseTimeout = 1s;
        return client_->downloadToFile(request, target(), maxBytes);
    }
    QString target() const { return folder_.file(QStringLiteral("track.mp3")); }

    TestHttpServer server_;
    testing::TempFolder folder_;
    HttpClientFactory clients_{testing::sourceFile(QStringLiteral("assets/certs/isrg_root_x1.pem"))};
    std::unique_ptr<HttpClient> client_ = clients_.createHttpClient(2s);
};

TEST_F(HttpClientDownloadTest, StoresOnlyAWholeBody) {
    const struct {
        const char* name;
        TestHttpServer::Reply reply;
        qint64 maxBytes;
        int status;         // 0: fails
        const char* bytes;  // what the target holds afterwards
    } table[] = {
        {"whole", {200, "abcdef", "audio/mpeg"}, 1000, 200, "abcdef"},
        {"chunked", {200, "ghijkl", "audio/mpeg", {}, 0ms, false, true}, 1000, 200, "ghijkl"},
        {"over the cap", {200, std::string(2000, 'x'), "audio/mpeg"}, 1000, 0, "ghijkl"},
        {"chunked over the cap", {200, std::string(2000, 'y'), "audio/mpeg", {}, 0ms, false, true}, 1000, 0, "ghijkl"},
        {"cut after the head", {200, "", "audio/mpeg", {}, 0ms, true}, 1000, 0, "ghijkl"},
        {"refused", {403, "denied", "text/plain"}, 1000, 403, "ghijkl"},
        {"silent", {200, "late", "audio/mpeg", {}, 1500ms}, 1000, 0, "ghijkl"},
    };
    for (const auto& entry : table) {
        SCOPED_TRACE(entry.name);
        server_.enqueue(entry.reply);
        const DownloadOutcome outcome = awaitDownload(download(entry.maxBytes));
        EXPECT_EQ(outcome.status, entry.status) << outcome.error;
        EXPECT_EQ(downloadedBytes(target()), QByteArray(entry.bytes));
        EXPECT_FALSE(QFileInfo::exists(target() + QStringLiteral(".tmp")));
    }
    EXPECT_EQ(QFileInfo(target()).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
}

TEST_F(HttpClientDownloadTest, NeverWritesThroughALinkAtTheSibling) {
    const QString outside = folder_.file(QStringLiteral("outside.txt"));
    QFile file(outside);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep");
    file.close();
    ASSERT_TRUE(QFile::link(outside, target() + QStringLiteral(".tmp")));
    server_.enqueue({200, "fresh", "audio/mpeg"});
    EXPECT_EQ(awaitDownload(download()).status, 200);
    EXPECT_EQ(downloadedBytes(target()), QByteArray("fresh"));
    EXPECT_EQ(downloadedBytes(outside), QByteArray("keep"));
}

TEST_F(HttpClientDownloadTest, AStreamStopsWhenTheSinkSaysSo) {
    TestHttpServer::Reply reply{200, std::string(300 * 1024, 'z'), "text/plain"};
    reply.chunked = true;
    server_.enqueue(reply);
    HttpRequest request;
    request.url = QUrl(server_.baseUrl() + QStringLiteral("/stream"));
    qsizetype received = 0;
    int pieces = 0;
    auto streamed = client_->sendStreamed(request, [&](const HttpResponse& head, QByteArrayView chunk) {
        EXPECT_EQ(head.statusCode, 200);
        received += chunk.size();
        ++pieces;
        return false;
    });
    EXPECT_TRUE(testing::waitUntil([&] { return streamed.isFinished(); }));
    EXPECT_THROW(streamed.waitForFinished(), WorkCancelled);
    EXPECT_EQ(pieces, 1);
    EXPECT_GT(received, 0);
}

}  // namespace
}  // namespace orvelle
