/*
 * Sends queued crash reports in upload passes that hop through the event loop. uploadPending()
 * takes the folder lock and lists the files, sendNext() starts one send and returns, and the
 * answer or the time-out calls judge(), which either calls sendNext() again or ends the pass.
 * pass_ and uploading_ are set together in uploadPending() and cleared together in finishPass(),
 * so a path that ends a pass without finishPass() would block later passes. closed_ is checked
 * between steps, because close() can be called while a send is outstanding.
 */
#include "diagnostics/model/durable_diagnostic_transport.h"

#include <QDateTime>
#include <QFile>
#include <QPromise>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <exception>

#include <unistd.h>

#include "core/atomic_file_write.h"
#include "core/file_bytes.h"
#include "core/iso_date_time.h"
#include "core/json_text.h"
#include "diagnostics/model/diagnostic_event_sanitizer.h"

namespace orvelle {

namespace {

const QString uploadLockName = QStringLiteral("upload.lock");
const QString retryFileName = QStringLiteral("retry-until");

template <typename T>
QFuture<T> readyAnswer(T value) {
    return QtFuture::makeReadyFuture(std::move(value));
}

// Carries the error inside a finished future, so the caller meets it when reading the result, not
// as an exception thrown by the call itself.
QFuture<std::string> failedEnvelopeFuture(std::exception_ptr error) {
    QPromise<std::string> promise;
    promise.start();
    promise.setException(std::move(error));
    promise.finish();
    return promise.future();
}

// The UTC spec makes Qt append "Z": 0 becomes "1970-01-01T00:00:00.000Z". Without it, the text
// would be read back as a time in another zone.
std::string utcIsoText(int64_t epochMs) {
    return QDateTime::fromMSecsSinceEpoch(epochMs, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
}

}  // namespace

// Lives from uploadPending() to finishPass(). The lock is held all that time, also while an answer
// is awaited, and `next` is the index of the first file not yet tried.
struct DurableDiagnosticTransport::Pass {
    std::unique_ptr<DiagnosticQueueLock> lock;
    QStringList files;
    qsizetype next = 0;
    QPromise<void> done;
};

DurableDiagnosticTransport::DurableDiagnosticTransport(DiagnosticQueue queue, DiagnosticSend sender,
                                                       DurableDiagnosticTransportOptions options, QObject* parent)
    : QObject(parent),
      queue_(std::move(queue)),
      sender_(std::move(sender)),
      options_(std::move(options)),
      uploadDone_(QtFuture::makeReadyFuture()) {
    if (!options_.sanitize) {
        options_.sanitize = sanitizeDiagnosticEvent;
    }
}

// A promise destroyed unfinished cancels its future, so a running pass is finished here for those
// still waiting on it.
DurableDiagnosticTransport::~DurableDiagnosticTransport() {
    if (pass_) {
        finishPass();
    }
}

void DurableDiagnosticTransport::startUploads() {
    if (!uploadTimer_) {
        uploadTimer_ = new QTimer(this);
        uploadTimer_->setInterval(options_.uploadPeriod);
        connect(uploadTimer_, &QTimer::timeout, this, [this] { uploadPending(); });
        uploadTimer_->start();
    }
    // The timer first fires after a whole period, so reports left from an earlier run would
    // otherwise wait that long.
    uploadPending();
}

QFuture<bool> DurableDiagnosticTransport::enqueue(const Json& event) {
    if (closed_) {
        return readyAnswer(false);
    }
    bool written = false;
    try {
        written = queue_.write(event);
    } catch (...) {
        written = false;  // a report that cannot be queued is lost; the caller learns it here
    }
    if (!closed_) {
        uploadPending();
    }
    return readyAnswer(written);
}

QFuture<std::string> DurableDiagnosticTransport::sendEnvelope(const DiagnosticEnvelope& envelope) {
    if (closed_) {
        return readyAnswer(std::string(allZeroEventId));
    }
    for (const DiagnosticEnvelopeItem& item : envelope.items) {
        // The size is checked before parsing, so an oversized payload costs no parse and cannot
        // make the call fail.
        if (item.type != "event" || item.payload.size() > DiagnosticQueue::largestReportBytes) {
            continue;
        }
        Json event;
        try {
            // The JSON reader refuses ill-formed UTF-8 as it reads the text.
            event = parseJsonText(item.payload);
        } catch (...) {
            return failedEnvelopeFuture(std::current_exception());
        }
        if (!event.is_object()) {
            continue;
        }
        // result() does not block, since enqueue() only returns finished futures. When the write
        // fails, the loop goes on to the next item.
        if (enqueue(sanitizeDiagnosticEvent(event)).result()) {
            return readyAnswer(envelope.eventId);
        }
    }
    return readyAnswer(std::string(allZeroEventId));
}

QFuture<void> DurableDiagnosticTransport::uploadPending() {
    if (closed_ || uploading_ || queue_.nowMs() < retryUntilMs_) {
        return QtFuture::makeReadyFuture();
    }
    // Set before any work, so that a nested call returns at once instead of replacing pass_.
    uploading_ = true;
    pass_ = std::make_unique<Pass>();
    pass_->done.start();
    uploadDone_ = pass_->done.future();
    // The pass can end inside this call, for example with no files, and a continuation could then
    // start another pass that replaces uploadDone_. This copy still belongs to the pass started
    // here.
    const QFuture<void> ended = uploadDone_;
    try {
        createFolders(queue_.directory());
        // Held elsewhere: another process is uploading, and this pass has nothing to do.
        pass_->lock = std::make_unique<DiagnosticQueueLock>(queue_.filePath(uploadLockName));
        if (retryFileDefersPass()) {
            finishPass();
            return ended;
        }
        pass_->files = queue_.pendingFiles();
    } catch (...) {
        finishPass();
        return ended;
    }
    sendNext();
    return ended;
}

bool DurableDiagnosticTransport::retryFileDefersPass() {
    if (retryFileLoaded_) {
        return false;
    }
    // Set before reading, so the file is consulted once, in the first pass that gets the lock,
    // even if reading fails. After that retryUntilMs_ alone decides.
    retryFileLoaded_ = true;
    try {
        const auto bytes = readSmallFileBytes(queue_.filePath(retryFileName), largestRetryFileBytes);
        if (!bytes) {
            return false;
        }
        const auto untilMs = isoDateTimeToEpochMs(QByteArray::fromStdString(*bytes).trimmed().toStdString());
        const int64_t nowMs = queue_.nowMs();
        // A time 24 hours or more ahead is ignored, so a file written under a wrong clock cannot
        // stop uploads for days. The longest service wait still fits: 86400 s read back 1 ms later
        // is 86399999 ms ahead.
        if (untilMs && *untilMs > nowMs && *untilMs < nowMs + retryHorizonMs) {
            retryUntilMs_ = *untilMs;
            return true;
        }
    } catch (...) {
        // An unreadable wait is no wait.
    }
    return false;
}

void DurableDiagnosticTransport::sendNext() {
    try {
        while (!closed_ && pass_->next < pass_->files.size()) {
            // The index moves on before the send, so a file is tried at most once in a pass.
            const QString file = pass_->files[pass_->next++];
            if (undeletable_.contains(file)) {
                continue;
            }
            const std::optional<Json> report = queue_.readEvent(file);
            if (closed_) {
                break;
            }
            if (!report) {
                removeReport(file);  // unreadable, oversized, too old or no JSON object
                continue;
            }
            // enqueue() hands events to the queue as given, so this step is what covers reports
            // that did not come through sendEnvelope().
            const Json sanitized = options_.sanitize(*report);
            QFuture<DiagnosticResponse> sent;
            try {
                sent = sender_(sanitized);
            } catch (...) {
                judge(file, DiagnosticResponse{});
                return;
            }
            // Whichever comes first, the answer or the time-out, is judged; the other is ignored.
            auto settled = std::make_shared<bool>(false);
            // `this` as context drops the timer and the continuation below when the transport is
            // destroyed.
            QTimer::singleShot(options_.sendTimeout, this, [this, settled, file] {
                if (!*settled) {
                    *settled = true;
                    judge(file, DiagnosticResponse{});
                }
            });
            // Taking the future instead of its value lets this run for a failed send too; result()
            // then rethrows the error.
            sent.then(this, [this, settled, file](QFuture<DiagnosticResponse> finished) {
                if (*settled) {
                    return;
                }
                *settled = true;
                DiagnosticResponse response;
                try {
                    response = finished.result();
                } catch (...) {
                    response = DiagnosticResponse{};  // no answer: status 0
                }
                judge(file, response);
            });
            // The pass stays open here: judge() continues or ends it.
            return;
        }
    } catch (...) {
    }
    finishPass();
}

void DurableDiagnosticTransport::judge(const QString& file, const DiagnosticResponse& response) {
    if (closed_) {
        finishPass();  // closed while sending: the report stays for a later transport
        return;
    }
    const bool settledForGood = response.isSuccess() || response.isPermanentRejection();
    if (settledForGood) {
        removeReport(file);
        consecutiveFailures_ = 0;
    }
    // A 200 that asks for 60 s deletes the report and still pauses; a 500 without a wait keeps the
    // report and pauses for 30 s.
    if (!settledForGood || response.retryAfter) {
        // The wait is written before finishPass() releases the lock, so two passes do not write
        // the file at the same time.
        backOff(response.retryAfter);
        finishPass();
        return;
    }
    sendNext();
}

void DurableDiagnosticTransport::backOff(const std::optional<std::chrono::seconds>& retryAfter) {
    // The step stays within 1 to 8, which also bounds the shift below: step 1 gives 30 s, step 3
    // gives 30 * 4 = 120 s, step 8 gives 30 * 128 = 3840 s. A wait named by the service still
    // counts as a step.
    consecutiveFailures_ = std::min(std::max(consecutiveFailures_ + 1, 1), longestBackOffStep);
    const std::chrono::milliseconds delay =
        retryAfter ? std::chrono::milliseconds(*retryAfter) : backOffBase * (1 << (consecutiveFailures_ - 1));
    retryUntilMs_ = queue_.nowMs() + delay.count();
    try {
        replaceFileAtomically(queue_.filePath(retryFileName), QByteArray::fromStdString(utcIsoText(retryUntilMs_)));
    } catch (...) {
        // Other processes then only wait for their own failures.
    }
}

void DurableDiagnosticTransport::removeReport(const QString& file) {
    // A file that is already gone counts as deleted.
    if (::unlink(QFile::encodeName(file).constData()) != 0 && errno != ENOENT) {
        undeletable_.insert(file);
    }
}

void DurableDiagnosticTransport::finishPass() {
    // The state is cleared and the lock released before the future finishes, because a
    // continuation may purge the folder or start a new pass at once. Without a running pass this
    // does nothing.
    std::unique_ptr<Pass> pass = std::move(pass_);
    uploading_ = false;
    if (pass) {
        pass->lock.reset();
        pass->done.finish();
    }
}

QFuture<void> DurableDiagnosticTransport::close(DiagnosticQueuePurge purge) {
    closed_ = true;
    if (uploadTimer_) {
        uploadTimer_->stop();
    }
    const auto purgeIfAsked = [this, purge] {
        if (purge == DiagnosticQueuePurge::purge) {
            try {
                queue_.purge();
            } catch (...) {
            }
        }
    };
    if (!uploading_) {
        purgeIfAsked();
        return QtFuture::makeReadyFuture();
    }
    // Purging waits for the running pass, so the folder is not deleted under its lock; an
    // outstanding send delays this by at most the send time-out.
    return uploadDone_.then(this, purgeIfAsked);
}

}  // namespace orvelle
