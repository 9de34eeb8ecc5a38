/*
 * Derives an envelope endpoint and a key from the configured address once, then posts reports
 * there and settles each returned future when its reply finishes. The signal handlers of one
 * request share a heap-allocated SendFlight, which carries the promise and the flags that tell the
 * finished handler why the reply ended. Time-outs and close() both work by aborting the reply, so
 * a posted request is settled in that one handler. A request refused before posting is settled in
 * send itself.
 */
#include "diagnostics/model/diagnostic_http_sender.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QSslConfiguration>
#include <QTimer>

#include <optional>
#include <string_view>

#include "core/json_read.h"
#include "core/json_write.h"
#include "core/service_url.h"
#include "diagnostics/model/crash_report_address.h"
#include "diagnostics/model/failure_errors.h"

namespace orvelle {

namespace {

QUrl addressOf(const DiagnosticHttpSenderOptions& options) {
    return options.address.isEmpty() ? crashReportAddress() : parsedCrashReportAddress(options.address);
}

// Only the last path segment counts: the paths "/7" and "/a/7" both give "/api/7/envelope/". A
// non-empty address must have at least one segment, because last() may not be called on an empty
// list. The user info is not copied, so the key stays out of the endpoint.
QUrl endpointOf(const QUrl& address) {
    if (address.isEmpty()) {
        return QUrl();
    }
    const QStringList segments = address.path().split(u'/', Qt::SkipEmptyParts);
    QUrl endpoint;
    endpoint.setScheme(address.scheme());
    endpoint.setHost(address.host());
    endpoint.setPort(address.port());
    endpoint.setPath(QStringLiteral("/api/") + segments.last() + QStringLiteral("/envelope/"));
    return endpoint;
}

// The key is the user info up to its first ":".
std::string publicKeyOf(const QUrl& address) {
    return address.userName().toStdString();
}

// A header of the answer; none when it is absent or longer than the limit. The view lives as
// long as the reply.
std::optional<std::string_view> headerValue(const QNetworkReply& reply, const char* name) {
    // HTTP header names compare without regard to case. The first match decides: when its value is
    // too long the result is none, even if a later pair has the same name.
    for (const auto& [key, value] : reply.rawHeaderPairs()) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            if (static_cast<std::size_t>(value.size()) > diagnosticHeaderValueLimit) {
                return std::nullopt;
            }
            return std::string_view(value.constData(), static_cast<std::size_t>(value.size()));
        }
    }
    return std::nullopt;
}

// What one request in flight keeps besides its reply.
struct SendFlight {
    QPromise<DiagnosticResponse> promise;
    bool connected = false;
    bool timedOut = false;
};

}  // namespace

// The payload is serialised first because the item header states its length in bytes; the same
// string is then appended, so the stated length and the bytes sent agree.
std::string diagnosticEnvelopeBody(const Json& report) {
    const std::string payload = dumpJson(report);
    Json envelopeHeader = Json::object();
    envelopeHeader["event_id"] = jsonMember(report, "event_id");
    Json itemHeader = Json::object();
    itemHeader["type"] = "event";
    itemHeader["length"] = payload.size();
    std::string body = dumpJson(envelopeHeader);
    body += '\n';
    body += dumpJson(itemHeader);
    body += '\n';
    body += payload;
    return body;
}

// Delegates so that the address is read once and both endpoint_ and publicKey_ come from the same
// parsed URL.
DiagnosticHttpSender::DiagnosticHttpSender(DiagnosticHttpSenderOptions options)
    : DiagnosticHttpSender(addressOf(options), options) {}

DiagnosticHttpSender::DiagnosticHttpSender(const QUrl& address, const DiagnosticHttpSenderOptions& options)
    : endpoint_(endpointOf(address)),
      publicKey_(publicKeyOf(address)),
      now_(options.now),
      connectionTimeout_(options.connectionTimeout),
      abortTimeout_(options.abortTimeout),
      network_(std::make_unique<QNetworkAccessManager>()) {}

// Aborting while the members still exist ends pending futures with an exception; replies merely
// destroyed with network_ would drop their promises without a result or an error.
DiagnosticHttpSender::~DiagnosticHttpSender() {
    close();
}

QFuture<DiagnosticResponse> DiagnosticHttpSender::send(const Json& report) {
    auto flight = std::make_shared<SendFlight>();
    flight->promise.start();
    QFuture<DiagnosticResponse> future = flight->promise.future();
    if (closed_ || !isAllowedServiceUrl(endpoint_)) {
        // A refused send hands back a future that is already finished with the exception, so
        // callers learn of it the same way as of a failed delivery.
        flight->promise.setException(std::make_exception_ptr(
            NetworkError(closed_ ? "The crash-report sender is closed" : "No usable crash-report address")));
        flight->promise.finish();
        return future;
    }
    QNetworkRequest request(endpoint_);
    request.setSslConfiguration(QSslConfiguration::defaultConfiguration());
    // A redirect therefore comes back as an ordinary answer: a 302 reaches the caller as
    // statusCode 302.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-sentry-envelope"));
    request.setRawHeader("X-Sentry-Auth", QByteArray("Sentry sentry_version=7,sentry_key=") + publicKey_.c_str());
    const std::string body = diagnosticEnvelopeBody(report);
    QNetworkReply* reply = network_->post(request, QByteArray(body.data(), static_cast<qsizetype>(body.size())));

    // One timer: the connection time-out until the request is on its way, then the abort time-out
    // for the whole answer.
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    timer->start(connectionTimeout_);
    QObject::connect(timer, &QTimer::timeout, reply, [flight, reply] {
        // Set before abort(), which finishes the reply with a cancellation error; the finished
        // handler needs the flag to tell a time-out from close().
        flight->timedOut = true;
        reply->abort();
    });
    const auto connected = [flight, timer, abort = abortTimeout_] {
        // Several signals report that the request is under way, some repeatedly. Only the first
        // may restart the timer, or each upload step would push the abort time-out back. With the
        // default limits, a connection made after 3 s allows the answer until 15 s after the
        // start.
        if (!flight->connected) {
            flight->connected = true;
            timer->start(abort);
        }
    };
    // This signal belongs to a TLS handshake; the two below cover requests that have no handshake
    // of their own.
    QObject::connect(reply, &QNetworkReply::encrypted, reply, connected);
    QObject::connect(reply, &QNetworkReply::requestSent, reply, connected);
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [connected](qint64 sent, qint64) {
        if (sent > 0) {
            connected();
        }
    });
    // The body is drained as it comes, so that the connection can be reused; nothing of it is kept.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply] { reply->skip(reply->bytesAvailable()); });
    const DiagnosticClock now = now_;
    QObject::connect(reply, &QNetworkReply::finished, reply, [flight, reply, timer, now] {
        timer->stop();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QNetworkReply::NetworkError error = reply->error();
        // Tested before the status, so that a time-out in the middle of an answer counts as a
        // time-out even when the status line had arrived.
        if (flight->timedOut) {
            flight->promise.setException(std::make_exception_ptr(
                TimeoutError(flight->connected ? "The crash-report service did not answer in time"
                                               : "Could not connect to the crash-report service in time")));
        } else if (status.isValid() && status.toInt() > 0 && (error == QNetworkReply::NoError || error >= 200)) {
            // Qt numbers errors that stem from an HTTP answer from 200 up, so a 503 lands here and
            // is reported by its status. Lower numbers are network and proxy errors: a connection
            // cut after the status line goes to the branch below.
            DiagnosticResponse response;
            response.statusCode = status.toInt();
            response.retryAfter = diagnosticRetryDelay(response.statusCode, headerValue(*reply, "retry-after"),
                                                       headerValue(*reply, "x-sentry-rate-limits"),
                                                       now ? now() : QDateTime::currentMSecsSinceEpoch());
            flight->promise.addResult(response);
        } else {
            flight->promise.setException(
                std::make_exception_ptr(NetworkError("The crash report was not delivered: " +
                                                     reply->errorString().toStdString())));
        }
        flight->promise.finish();
        // Deletion waits for the event loop because this handler runs inside one of the reply's
        // own signals.
        reply->deleteLater();
    });
    return future;
}

void DiagnosticHttpSender::close() {
    // Set before the aborts, so that code which reacts to a failed future by sending again is
    // refused.
    closed_ = true;
    for (QNetworkReply* reply : network_->findChildren<QNetworkReply*>()) {
        // Finished replies may still be children here while they wait for their deferred deletion.
        if (reply->isRunning()) {
            reply->abort();
        }
    }
}

}  // namespace orvelle
