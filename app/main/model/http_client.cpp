/*
 * Runs web-service requests over one QNetworkAccessManager and reports their outcome through
 * futures. The public calls meet in start(), which refuses a closed client or a disallowed address
 * and parks the request while the TLS configuration is unfinished; startNow() then creates the
 * reply. The reply's signals share one RequestFlight, whose single timer moves through connecting,
 * waiting and reading. Ending a request from this side means storing the reason in the flight and
 * then aborting, because the finished handler is what settles the promise. Downloads are a
 * streamed request whose sink fills a temporary file, renamed at the end.
 */
#include "main/model/http_client.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QTimer>

#include <fcntl.h>

#include <algorithm>
#include <memory>
#include <string>

#include "core/atomic_file_write.h"
#include "core/file_descriptor.h"
#include "diagnostics/model/failure_errors.h"
#include "main/model/api_base_url.h"
#include "util/model/future_outcome.h"
#include "util/model/work_cancellation.h"

namespace orvelle {

namespace {

// The future is already finished with the error when it is returned, so a refusal reaches the
// caller by the same route as a network failure and not as a throw.
QFuture<HttpResponse> failedFuture(std::exception_ptr error) {
    QPromise<HttpResponse> promise;
    promise.start();
    promise.setException(std::move(error));
    promise.finish();
    return promise.future();
}

// A port left out counts as the scheme's default, so an https address without a port and the same
// one with port 443 match, while http and https on one host differ.
bool sameOrigin(const QUrl& left, const QUrl& right) {
    return left.scheme().compare(right.scheme(), Qt::CaseInsensitive) == 0 &&
           left.host().compare(right.host(), Qt::CaseInsensitive) == 0 &&
           left.port(left.scheme() == QStringLiteral("https") ? 443 : 80) ==
               right.port(right.scheme() == QStringLiteral("https") ? 443 : 80);
}

// HTTP header names ignore case, so "Authorization" counts too. The answer decides whether
// redirects are confined to the first origin.
bool carriesAuthorization(const HttpHeaders& headers) {
    for (const auto& [name, value] : headers) {
        if (name.compare("authorization", Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

// Errors of the connection itself (network and proxy layers, below HTTP): no usable answer.
bool isConnectionError(QNetworkReply::NetworkError error) {
    // Qt numbers the errors of the network and proxy layers below 200 and those of the HTTP answer
    // above it: a 404 arrives as ContentNotFoundError (203) and so still counts as an answer.
    return error != QNetworkReply::NoError && static_cast<int>(error) < 200;
}

std::exception_ptr oversizedBodyError() {
    return std::make_exception_ptr(NetworkError("The response body is larger than " +
                                                std::to_string(kMaxResponseBodyBytes / (1024 * 1024)) + " MiB"));
}

// What one request in flight keeps besides its reply. Lives as long as the reply's lambdas.
struct RequestFlight {
    QPromise<HttpResponse> promise;
    QTimer* timer = nullptr;  // child of the reply
    // Serves both as the state that the handlers compare and as the end of the time-out message,
    // as in "Timed out while connecting". Changing a text means changing its comparisons.
    const char* phase = "connecting";
    std::exception_ptr failure;  // set when this side ended the request (time-out, redirect)
    HttpClient::ChunkSink sink;  // streamed forms only
    std::optional<HttpResponse> head;  // streamed forms: status and headers once known
};

HttpResponse responseHead(QNetworkReply* reply) {
    HttpResponse head;
    head.statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    for (const auto& header : reply->rawHeaderPairs()) {
        head.headers.append(header);
    }
    return head;
}

// Hands what the reply holds to the flight's sink; false once the flight has failed.
bool deliverChunks(RequestFlight& flight, QNetworkReply* reply) {
    // Aborting leads to the finished handler, which may call this once more; the check keeps a
    // sink that stopped or threw from being called again.
    if (flight.failure) {
        return false;
    }
    // Taken once, before the empty check below, so that an answer without a body has its head
    // recorded too.
    if (!flight.head) {
        flight.head = responseHead(reply);
    }
    const QByteArray chunk = reply->readAll();
    if (chunk.isEmpty()) {
        return true;
    }
    try {
        if (!flight.sink(*flight.head, chunk)) {
            flight.failure = std::make_exception_ptr(WorkCancelled());
        }
    } catch (...) {
        // The sink runs inside a Qt signal handler, which an exception must not leave; it is kept
        // here and becomes the failure of the future.
        flight.failure = std::current_exception();
    }
    return !flight.failure;
}

// The download's temporary sibling: removed on every way out unless it was renamed into place.
struct DownloadFile {
    QString path;
    QString temporaryPath;
    qint64 maxBytes = 0;
    qint64 written = 0;
    std::unique_ptr<FileDescriptor> file;
    HttpClient::DownloadHooks hooks;
    bool committed = false;

    ~DownloadFile() {
        file.reset();
        if (!committed && !temporaryPath.isEmpty()) {
            removeQuietly(temporaryPath);
        }
    }

    void open() {
        removeQuietly(temporaryPath);  // a sibling left by a cut connection
        // O_EXCL fails if the name has been taken again since the removal, so the bytes go only
        // into a file created here.
        file = std::make_unique<FileDescriptor>(temporaryPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    }

    void write(QByteArrayView chunk) {
        // Compares with the room left, which avoids overflowing a sum. With maxBytes 1000 and 900
        // written, a piece of 100 passes and one of 101 throws before any of it is stored.
        if (chunk.size() > maxBytes - written) {
            throw NetworkError("The download is larger than " + std::to_string(maxBytes) + " bytes");
        }
        if (!file) {
            open();
        }
        file->writeAll(std::string_view(chunk.data(), static_cast<size_t>(chunk.size())));
        written += chunk.size();
    }

    void write(const HttpResponse& head, QByteArrayView chunk) {
        // The hook sees the piece first, so if it throws, that piece is not written.
        if (hooks.onChunk) {
            hooks.onChunk(head, chunk);
        }
        write(chunk);
    }

    // Runs after the request has succeeded. The steps up to the rename may throw freely: `path` is
    // still untouched and the destructor removes the sibling.
    void commit(const HttpResponse& head) {
        for (const auto& [name, value] : head.headers) {
            if (name.compare("content-length", Qt::CaseInsensitive) == 0) {
                bool ok = false;
                const qint64 stated = value.trimmed().toLongLong(&ok);
                // A missing or unreadable length skips the check. With 500 stated and 480 written
                // the download fails here, before the rename.
                if (ok && stated != written) {
                    throw NetworkError("The download ended after " + std::to_string(written) + " of " +
                                       std::to_string(stated) + " bytes");
                }
            }
        }
        // An empty body never reached write(), so the file is created here; the rename needs one
        // even for zero bytes.
        if (!file) {
            open();
        }
        if (hooks.beforeCommit) {
            hooks.beforeCommit(*file, written);
        }
        // The content is synced before the rename, so that after a crash `path` does not name a
        // file whose bytes never reached the disk.
        file->sync();
        file->close();
        file.reset();
        renameFile(temporaryPath, path);
        // From here the temporary name is gone, and the destructor must not remove anything.
        committed = true;
        // The rename is a change to the folder, so the folder is synced as well. A bare file name
        // gives -1 and a file directly under the root gives 0; both skip this.
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        if (slash > 0) {
            syncFolder(path.left(slash));
        }
    }
};

// Starts a phase and replaces the limit of the one before. Stopping first matters when `limit` is
// empty: the old countdown would otherwise run on into the new phase.
void arm(RequestFlight& flight, const char* phase, std::optional<std::chrono::milliseconds> limit) {
    flight.phase = phase;
    flight.timer->stop();
    if (limit) {
        flight.timer->start(*limit);
    }
}

}  // namespace

// Wraps the finished configuration in a ready future, so start() goes straight on to startNow().
HttpClient::HttpClient(const QSslConfiguration& securityContext,
                       std::optional<std::chrono::milliseconds> connectionTimeout, QObject* parent)
    : HttpClient(QtFuture::makeReadyFuture(securityContext), connectionTimeout, parent) {}

HttpClient::HttpClient(QFuture<QSslConfiguration> securityContext,
                       std::optional<std::chrono::milliseconds> connectionTimeout, QObject* parent)
    : QObject(parent),
      securityContext_(std::move(securityContext)),
      connectionTimeout_(connectionTimeout),
      network_(new QNetworkAccessManager(this)) {}

QSslConfiguration HttpClient::securityContext() const {
    // The copy shares its state with the member and, unlike it, may be waited on in a const
    // method. The wait blocks the calling thread.
    QFuture<QSslConfiguration> context = securityContext_;
    context.waitForFinished();
    return context.result();
}

HttpClient::~HttpClient() {
    close();
}

// May be called again, as the destructor does: the waiting list is then empty and no reply is
// running.
void HttpClient::close() {
    // Set first, so that a send made by code reacting to the failures below is refused.
    closed_ = true;
    std::vector<std::shared_ptr<QPromise<HttpResponse>>> waiting;
    // Emptying the member before settling tells the continuations in start() that their promise is
    // already dealt with.
    waiting.swap(waiting_);
    for (const auto& promise : waiting) {
        promise->setException(std::make_exception_ptr(NetworkError("The web-service client is closed")));
        promise->finish();
    }
    // The manager is the parent of its replies. Aborting one runs its finished handler, which
    // settles the future.
    for (QNetworkReply* reply : network_->findChildren<QNetworkReply*>()) {
        if (reply->isRunning()) {
            reply->abort();
        }
    }
}

QFuture<HttpResponse> HttpClient::send(const HttpRequest& request) {
    return start(request, nullptr);
}

QFuture<HttpResponse> HttpClient::sendStreamed(const HttpRequest& request, ChunkSink sink) {
    return start(request, std::move(sink));
}

QFuture<HttpResponse> HttpClient::downloadToFile(const HttpRequest& request, const QString& path, qint64 maxBytes,
                                                 DownloadHooks hooks) {
    auto download = std::make_shared<DownloadFile>();
    download->path = path;
    download->temporaryPath = path + QStringLiteral(".tmp");
    download->maxBytes = maxBytes;
    download->hooks = std::move(hooks);
    QFuture<HttpResponse> streamed = start(request, [download](const HttpResponse& head, QByteArrayView chunk) {
        if (head.isSuccess()) {
            download->write(head, chunk);
        }
        return true;  // another status: its body is read and dropped
    });
    // A promise of its own, because the end of the streamed request is not yet the end of the
    // download: the caller hears of success only after commit().
    auto promise = std::make_shared<QPromise<HttpResponse>>();
    promise->start();
    whenFutureEnds<HttpResponse>(streamed, this, [download, promise](QFuture<HttpResponse> done) {
        try {
            HttpResponse head = takeFutureValue(std::move(done));
            if (head.isSuccess()) {
                download->commit(head);
            }
            promise->addResult(std::move(head));
        } catch (...) {
            // An error from commit(), the beforeCommit hook included, replaces the response that
            // had already arrived.
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return promise->future();
}

QFuture<HttpResponse> HttpClient::start(const HttpRequest& request, ChunkSink sink) {
    if (closed_) {
        return failedFuture(std::make_exception_ptr(NetworkError("The web-service client is closed")));
    }
    // Checked before queueing, so a refused address fails at once even while the configuration is
    // pending. toDisplayString() leaves a password out of the message.
    if (!isAllowedServiceUrl(request.url)) {
        return failedFuture(std::make_exception_ptr(
            NetworkError("Refused web-service address " + request.url.toDisplayString().toStdString())));
    }
    if (securityContext_.isFinished()) {
        return startNow(request, std::move(sink));
    }
    // The trusted roots are still being read: the request goes out once they are, and the UI
    // thread never waits for them.
    auto promise = std::make_shared<QPromise<HttpResponse>>();
    promise->start();
    // The pointer itself is the key by which the continuation finds its entry again.
    waiting_.push_back(promise);
    whenFutureEnds<QSslConfiguration>(
        securityContext_, this, [this, request, sink = std::move(sink), promise](QFuture<QSslConfiguration>) mutable {
            const auto waiting = std::find(waiting_.begin(), waiting_.end(), promise);
            if (waiting == waiting_.end()) {
                return;  // failed by close()
            }
            // Removed before the request starts, so close() cannot settle this promise a second
            // time; from now on it reaches the request through its reply.
            waiting_.erase(waiting);
            whenFutureEnds<HttpResponse>(startNow(request, std::move(sink)), this,
                                         [promise](QFuture<HttpResponse> done) {
                                             settlePromiseFrom(*promise, std::move(done));
                                         });
        });
    return promise->future();
}

QFuture<HttpResponse> HttpClient::startNow(const HttpRequest& request, ChunkSink sink) {
    // Checked here too, since a request can come through the queue some time after start() looked.
    if (closed_) {
        return failedFuture(std::make_exception_ptr(NetworkError("The web-service client is closed")));
    }
    QNetworkRequest networkRequest(request.url);
    for (const auto& [name, value] : request.headers) {
        networkRequest.setRawHeader(name, value);
    }
    // Does not block: start() comes here only once the configuration future has finished.
    networkRequest.setSslConfiguration(securityContext_.result());
    // With this policy Qt holds a redirect until redirectAllowed() is emitted, which gives the
    // redirected handler below its say.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);

    // Without a body, no upload device: Qt reports requestSent only for requests without one.
    QNetworkReply* reply = nullptr;
    if (request.body.isEmpty()) {
        if (request.method != "GET" && request.method != "HEAD") {
            networkRequest.setHeader(QNetworkRequest::ContentLengthHeader, 0);
        }
        reply = network_->sendCustomRequest(networkRequest, request.method);
    } else {
        reply = network_->sendCustomRequest(networkRequest, request.method, request.body);
    }
    auto flight = std::make_shared<RequestFlight>();
    flight->sink = std::move(sink);
    // Asked of the flight and not of the parameter, which has just been moved from.
    const bool streamed = static_cast<bool>(flight->sink);
    flight->promise.start();
    QFuture<HttpResponse> future = flight->promise.future();
    // As a child of the reply the timer is deleted with it, so it cannot fire on a reply that is
    // gone.
    flight->timer = new QTimer(reply);
    flight->timer->setSingleShot(true);
    arm(*flight, "connecting", connectionTimeout_);

    // The first address of the request: in a chain of redirects the later targets are compared
    // with this one, not with the previous hop.
    const QUrl origin = request.url;
    const bool authorised = carriesAuthorization(request.headers);
    const auto responseTimeout = request.responseTimeout;
    const auto bodyTimeout = request.bodyTimeout;

    QObject::connect(flight->timer, &QTimer::timeout, reply, [flight, reply] {
        // The failure is stored before abort(), which can emit finished before it returns; that
        // handler would otherwise report a plain cancellation.
        flight->failure = std::make_exception_ptr(TimeoutError(std::string("Timed out while ") + flight->phase));
        reply->abort();
    });
    // The connection time-out limits connecting only: once the request is on its way (sent, or
    // for a request with a body its first bytes written, or the TLS handshake done), a slow
    // answer is the response time-out's business.
    const auto connected = [flight, responseTimeout] {
        // Several signals lead here for one request. Only the first may act: a later one would
        // restart the response limit or take the phase back from reading the body.
        if (std::string_view(flight->phase) == "connecting") {
            arm(*flight, "waiting for the response", responseTimeout);
        }
    };
    QObject::connect(reply, &QNetworkReply::encrypted, reply, connected);
    QObject::connect(reply, &QNetworkReply::requestSent, reply, connected);
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [connected](qint64 bytesSent, qint64) {
        // A report of zero bytes does not show that there is a connection.
        if (bytesSent > 0) {
            connected();
        }
    });
    const auto refuseOversizedBody = [flight, reply] {
        flight->failure = oversizedBodyError();
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply,
                     [flight, reply, bodyTimeout, refuseOversizedBody, streamed] {
        // The signal can come more than once for one answer; the check keeps a repeat from
        // extending the body limit.
        if (std::string_view(flight->phase) != "reading the response body") {
            arm(*flight, "reading the response body", bodyTimeout);
        }
        if (streamed) {
            return;  // the sink keeps its own cap
        }
        const QVariant declaredLength = reply->header(QNetworkRequest::ContentLengthHeader);
        // Refuses by the stated length, before the body is collected. Exactly 16 MiB is still
        // accepted.
        if (declaredLength.isValid() && declaredLength.toLongLong() > kMaxResponseBodyBytes) {
            refuseOversizedBody();
        }
    });
    if (streamed) {
        // Each piece restarts the body limit: a stream may last, a silent one may not.
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [flight, reply, bodyTimeout] {
            arm(*flight, "reading the response body", bodyTimeout);
            if (!deliverChunks(*flight, reply)) {
                reply->abort();
            }
        });
    } else {
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                         [flight, refuseOversizedBody](qint64 bytesReceived, qint64) {
                             // Covers bodies that state no length or a wrong one. The failure
                             // check avoids a second abort for a request that is already ending.
                             if (bytesReceived > kMaxResponseBodyBytes && !flight->failure) {
                                 refuseOversizedBody();
                             }
                         });
    }
    // A local copy, so that the lambda below captures the value and not the client.
    const auto connectionTimeout = connectionTimeout_;
    QObject::connect(reply, &QNetworkReply::redirected, reply, [=](const QUrl& target) {
        if (!isAllowedServiceUrl(target) || (authorised && !sameOrigin(origin, target))) {
            // Path and query are cut from the message, as they may carry private values.
            flight->failure = std::make_exception_ptr(
                NetworkError("Refused redirect to " +
                             target.adjusted(QUrl::RemovePath | QUrl::RemoveQuery).toDisplayString().toStdString()));
            reply->abort();
            return;
        }
        // The target may need a new connection, so the phase goes back to connecting; without
        // that, connected() would ignore the signals of the next hop.
        arm(*flight, "connecting", connectionTimeout);
        emit reply->redirectAllowed();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [flight, reply, streamed] {
        flight->timer->stop();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QNetworkReply::NetworkError error = reply->error();
        // A status alone is not enough: a 200 whose connection drops halfway has one, yet also
        // RemoteHostClosedError, and must fail rather than pass as a short body.
        const bool answered = status.isValid() && status.toInt() > 0 && !isConnectionError(error);
        if (streamed && answered) {
            // Hands over what is still unread at the end. It can set the failure, so it has to
            // come before the check below.
            deliverChunks(*flight, reply);
        }
        // Takes precedence over Qt's error, which after an abort from this side says only that the
        // operation was cancelled.
        if (flight->failure) {
            flight->promise.setException(flight->failure);
        } else if (answered && streamed) {
            flight->promise.addResult(flight->head ? *flight->head : responseHead(reply));
        } else if (answered) {
            HttpResponse response;
            response.statusCode = status.toInt();
            for (const auto& header : reply->rawHeaderPairs()) {
                response.headers.append(header);
            }
            // One byte beyond the limit is requested, so a body that is too long shows itself
            // without being read whole.
            response.body = reply->read(kMaxResponseBodyBytes + 1);
            if (response.body.size() > kMaxResponseBodyBytes) {
                flight->promise.setException(oversizedBodyError());
            } else {
                flight->promise.addResult(std::move(response));
            }
        } else if (error == QNetworkReply::SslHandshakeFailedError) {
            flight->promise.setException(
                std::make_exception_ptr(TlsHandshakeError(reply->errorString().toStdString())));
        } else if (error == QNetworkReply::TimeoutError) {
            flight->promise.setException(std::make_exception_ptr(TimeoutError(reply->errorString().toStdString())));
        } else if (error == QNetworkReply::OperationCanceledError) {
            // The other aborts here store a failure first, so this is where a request stopped by
            // close() ends.
            flight->promise.setException(std::make_exception_ptr(NetworkError("The request was cancelled")));
        } else {
            flight->promise.setException(std::make_exception_ptr(NetworkError(reply->errorString().toStdString())));
        }
        flight->promise.finish();
        // The reply is still emitting this signal, so it cannot be deleted directly. Its deletion
        // also releases the lambdas that keep the flight alive.
        reply->deleteLater();
    });
    return future;
}

}  // namespace orvelle
