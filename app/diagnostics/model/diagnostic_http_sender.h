#pragma once

#include <QFuture>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <string>

#include "core/json.h"
#include "diagnostics/model/diagnostic_queue.h"
#include "diagnostics/model/diagnostic_response.h"

class QNetworkAccessManager;

namespace orvelle {

struct DiagnosticHttpSenderOptions {
    QString address;  // the crash-report address (DSN); empty: crashReportAddress()
    DiagnosticClock now;  // for answers that name a date; empty: the system clock
    std::chrono::milliseconds connectionTimeout{10000};
    std::chrono::milliseconds abortTimeout{12000};  // from the moment the connection is made
};

// Delivers one report at a time to the crash-report service as an envelope of one event item,
// and tells the caller the status and the wait the service asks for. The service is outside this
// system: the client trusts the system's root certificates only (not the web service's extra
// root) and follows no redirect, so a report never goes anywhere but the configured address.
//
// The endpoint and the key are fixed at construction. UI thread only (the thread that made it).
class DiagnosticHttpSender {
public:
    explicit DiagnosticHttpSender(DiagnosticHttpSenderOptions options = {});
    ~DiagnosticHttpSender();
    DiagnosticHttpSender(const DiagnosticHttpSender&) = delete;
    DiagnosticHttpSender& operator=(const DiagnosticHttpSender&) = delete;

    // Posts `report` and answers once the whole answer has arrived (its body is read and
    // dropped). Fails with NetworkError when no answer came, and with TimeoutError when the
    // connection took longer than the connection time-out or the answer longer than the abort
    // time-out.
    QFuture<DiagnosticResponse> send(const Json& report);

    // Cuts the connections: requests in flight fail, and so does every later send.
    void close();

    // "<scheme>://<host>[:port]/api/<project id>/envelope/", or empty for an unusable address.
    const QUrl& endpoint() const { return endpoint_; }

private:
    DiagnosticHttpSender(const QUrl& address, const DiagnosticHttpSenderOptions& options);

    const QUrl endpoint_;
    const std::string publicKey_;  // a credential: never logged
    DiagnosticClock now_;
    std::chrono::milliseconds connectionTimeout_;
    std::chrono::milliseconds abortTimeout_;
    std::unique_ptr<QNetworkAccessManager> network_;
    bool closed_ = false;
};

// The request body for `report`: the envelope header {"event_id": ...}, a line feed, the item
// header {"type": "event", "length": <payload bytes>}, a line feed and the report's JSON text.
std::string diagnosticEnvelopeBody(const Json& report);

}  // namespace orvelle
