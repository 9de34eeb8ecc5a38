#pragma once

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslConfiguration>
#include <QUrl>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

namespace orvelle {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// The largest response body a client accepts; a longer one fails the request (NetworkError)
// instead of growing without bound in memory.
inline constexpr qint64 kMaxResponseBodyBytes = 16 * 1024 * 1024;

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;  // names as given; "authorization" marks the request as authorised
    QByteArray body;
    // Once connected: the longest wait for the response head, then for the whole body.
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
    ~HttpClient() override;

    QFuture<HttpResponse> send(const HttpRequest& request);

    // Aborts every request in flight (their futures fail with NetworkError); later sends fail.
    void close();

    std::optional<std::chrono::milliseconds> connectionTimeout() const { return connectionTimeout_; }
    const QSslConfiguration& securityContext() const { return securityContext_; }

private:
    QSslConfiguration securityContext_;
    std::optional<std::chrono::milliseconds> connectionTimeout_;
    QNetworkAccessManager* network_;  // owned through the QObject tree
    bool closed_ = false;
};

}  // namespace orvelle
