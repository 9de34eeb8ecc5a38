#pragma once

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPromise>
#include <QSslConfiguration>
#include <QUrl>

#include <QByteArrayView>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace orvelle {

class FileDescriptor;

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// The largest response body a client accepts; a longer one fails the request (NetworkError)
// instead of growing without bound in memory.
inline constexpr qint64 kMaxResponseBodyBytes = 16 * 1024 * 1024;

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;  // names as given; "authorization" marks the request as authorised
    QByteArray body;
    // Once connected: the longest wait for the response head, then for the whole body. For the
    // streamed forms the body limit is the longest silence between two pieces of the body.
    std::optional<std::chrono::milliseconds> responseTimeout;
    std::optional<std::chrono::milliseconds> bodyTimeout;
};

struct HttpResponse {
    int statusCode = 0;
    HttpHeaders headers;
    QByteArray body;

    bool isSuccess() const { return statusCode >= 200 && statusCode <= 299; }
};

// One web-service client: requests over its own connection pool with the shared TLS
// configuration. Every answer with an HTTP status, 4xx and 5xx included, is a response; the
// future fails only when no usable answer arrived: NetworkError (refused, reset, dropped,
// closed, refused redirect, disallowed address, a body over kMaxResponseBodyBytes),
// TlsHandshakeError, TimeoutError. The connection time-out covers connecting only: it stops
// once the request has been sent.
//
// Redirects are followed only to an allowed address, and for a request that carries an
// "authorization" header only within the same origin, so the token never leaves the host it
// was meant for.
//
// UI thread only (the thread that created it). close() aborts what is in flight; destroying
// the client closes it.
class HttpClient : public QObject {
    Q_OBJECT

public:
    HttpClient(const QSslConfiguration& securityContext, std::optional<std::chrono::milliseconds> connectionTimeout,
               QObject* parent = nullptr);
    // The same with a security context still being built (the trusted roots read on a worker):
    // a request sent before it is ready starts once it is, and close() fails it at once.
    HttpClient(QFuture<QSslConfiguration> securityContext, std::optional<std::chrono::milliseconds> connectionTimeout,
               QObject* parent = nullptr);
    ~HttpClient() override;

    QFuture<HttpResponse> send(const HttpRequest& request);

    // One piece of a streamed body as it arrived, with the answer's status and headers (`head`
    // has no body). Answering false stops the request, which then fails with WorkCancelled; a
    // sink that throws fails it with that error.
    using ChunkSink = std::function<bool(const HttpResponse& head, QByteArrayView chunk)>;

    // send() without buffering: every piece of the body, 4xx and 5xx included, goes to `sink` as
    // it arrives, and the response holds no body. No size cap; the sink sets its own.
    QFuture<HttpResponse> sendStreamed(const HttpRequest& request, ChunkSink sink);

    // A 2xx body stored at `path`: written to the sibling "<path>.tmp" (a stale one is removed
    // first; created new with O_EXCL|O_NOFOLLOW, mode 0600), flushed, and renamed over `path`
    // only once the whole body has arrived (the stated length when the server gives one). Any
    // failure removes the sibling and leaves `path` as it was. A body over `maxBytes` fails with
    // NetworkError. Another status resolves with that status, its body dropped, nothing written.
    // `hooks` look at a 2xx body as it is stored; an error either throws fails the download the
    // same way, with that error.
    struct DownloadHooks {
        // Each piece as it arrived, before it is written.
        std::function<void(const HttpResponse& head, QByteArrayView chunk)> onChunk;
        // Once the whole body is in the sibling, before it is flushed and renamed (the file is
        // still open: its mode can be set, its bytes read).
        std::function<void(FileDescriptor& file, qint64 written)> beforeCommit;
    };
    QFuture<HttpResponse> downloadToFile(const HttpRequest& request, const QString& path, qint64 maxBytes,
                                         DownloadHooks hooks = {});

    // Aborts every request in flight (their futures fail with NetworkError); later sends fail.
    void close();

    std::optional<std::chrono::milliseconds> connectionTimeout() const { return connectionTimeout_; }
    // Waits for the context when it is still being built.
    QSslConfiguration securityContext() const;

private:
    QFuture<HttpResponse> start(const HttpRequest& request, ChunkSink sink);
    QFuture<HttpResponse> startNow(const HttpRequest& request, ChunkSink sink);

    QFuture<QSslConfiguration> securityContext_;
    // Requests waiting for the security context.
    std::vector<std::shared_ptr<QPromise<HttpResponse>>> waiting_;
    std::optional<std::chrono::milliseconds> connectionTimeout_;
    QNetworkAccessManager* network_;  // owned through the QObject tree
    bool closed_ = false;
};

}  // namespace orvelle
