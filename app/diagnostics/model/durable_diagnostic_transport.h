#pragma once

#include <QFuture>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/json.h"
#include "diagnostics/model/diagnostic_queue.h"
#include "diagnostics/model/diagnostic_response.h"

class QTimer;

namespace orvelle {

class DiagnosticQueueLock;

// Posts one report; fails when no answer came (DiagnosticHttpSender::send).
using DiagnosticSend = std::function<QFuture<DiagnosticResponse>(const Json& report)>;

// One item of an envelope the crash-report client would send: its header type ("event",
// "attachment", ...) and its payload bytes.
struct DiagnosticEnvelopeItem {
    std::string type;
    std::string payload;
};

struct DiagnosticEnvelope {
    std::string eventId;
    std::vector<DiagnosticEnvelopeItem> items;
};

// Whether closing the transport also deletes the queue folder.
enum class DiagnosticQueuePurge { keep, purge };

struct DurableDiagnosticTransportOptions {
    std::function<Json(const Json&)> sanitize;  // applied to every report read back; empty: sanitizeDiagnosticEvent
    std::chrono::milliseconds uploadPeriod{30000};
    std::chrono::milliseconds sendTimeout{15000};  // around each whole send
};

// The only way crash reports leave the process: every report is written to the queue first and
// sent later by an upload pass, one report at a time, so that it survives crashes, hangs, a
// missing network and restarts. Accepted (2xx) and permanently refused (400, 413, 422) reports are
// deleted; anything else, and every answer that asks for a wait, backs off (30 s doubling up to
// 3840 s, or the service's wait) for every process sharing the folder, through "retry-until".
//
// A report file that cannot be deleted is skipped for the rest of this process: the listing
// order never changes, so stopping at it would keep every later report from being sent.
//
// UI thread only: every call, every timer and every continuation runs on the thread that made it.
// Writes run at once, in call order, on the calling thread. Time (back-off, report ages) comes
// from the queue's clock.
class DurableDiagnosticTransport : public QObject {
    Q_OBJECT

public:
    static constexpr int longestBackOffStep = 8;
    static constexpr std::chrono::seconds backOffBase{30};
    static constexpr std::size_t largestRetryFileBytes = 99;
    static constexpr int64_t retryHorizonMs = 24LL * 3600 * 1000;

    DurableDiagnosticTransport(DiagnosticQueue queue, DiagnosticSend sender,
                               DurableDiagnosticTransportOptions options = {}, QObject* parent = nullptr);
    ~DurableDiagnosticTransport() override;

    // Starts the periodic upload trigger (once) and runs a pass now, without waiting for it.
    void startUploads();

    // Writes `event` to the queue; true when it was written. Then starts a pass (not awaited)
    // unless closed. Never fails.
    QFuture<bool> enqueue(const Json& event);

    // The crash-report client's transport hook: sanitises and queues the envelope's first event
    // item that can be queued and answers the envelope's id, or the all-zero id when none was
    // queued or the transport is closed. Fails only for an event item that is not UTF-8 JSON.
    QFuture<std::string> sendEnvelope(const DiagnosticEnvelope& envelope);

    // One upload pass; finishes when it ends. Returns at once when closed, while a pass runs in
    // this process, or before the back-off has passed.
    QFuture<void> uploadPending();

    // Accepts nothing more and runs no more passes; finishes once the running pass has ended
    // (its last answer is not judged, so that report stays queued) and, when asked, the queue
    // folder has been deleted (its errors are ignored).
    QFuture<void> close(DiagnosticQueuePurge purge = DiagnosticQueuePurge::keep);

    static constexpr const char* allZeroEventId = "00000000000000000000000000000000";

    const DiagnosticQueue& queue() const { return queue_; }
    bool isClosed() const { return closed_; }
    bool isUploading() const { return uploading_; }
    int consecutiveFailures() const { return consecutiveFailures_; }
    // Unix milliseconds before which no pass sends.
    int64_t retryUntilMs() const { return retryUntilMs_; }

private:
    struct Pass;

    void sendNext();
    void judge(const QString& file, const DiagnosticResponse& response);
    void backOff(const std::optional<std::chrono::seconds>& retryAfter);
    bool retryFileDefersPass();
    // Deletes a report; one that cannot be deleted is remembered and skipped from then on.
    void removeReport(const QString& file);
    void finishPass();

    DiagnosticQueue queue_;
    DiagnosticSend sender_;
    DurableDiagnosticTransportOptions options_;
    bool closed_ = false;
    bool uploading_ = false;
    QTimer* uploadTimer_ = nullptr;  // child of this object
    int consecutiveFailures_ = 0;
    int64_t retryUntilMs_ = 0;
    bool retryFileLoaded_ = false;
    std::unique_ptr<Pass> pass_;  // the running pass
    QFuture<void> uploadDone_;    // finishes when the current or last pass ends
    QSet<QString> undeletable_;
};

}  // namespace orvelle
