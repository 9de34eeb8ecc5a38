#pragma once

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "diagnostics/model/crash_report_client.h"
#include "diagnostics/model/diagnostic_activity_tracker.h"
#include "diagnostics/model/durable_diagnostic_transport.h"
#include "diagnostics/model/failure_tags.h"
#include "diagnostics/model/failure_taxonomy.h"
#include "diagnostics/model/native_crash_evidence.h"
#include "diagnostics/model/responsiveness_detector.h"
#include "diagnostics/model/ui_responsiveness_monitor.h"
#include "diagnostics/model/unhandled_error_hooks.h"

namespace orvelle {

namespace channels {
class ChannelMessenger;
class MethodChannel;
}

class DiagnosticHttpSender;

struct CrashReportingOptions {
    QString reportingFolder;  // holds the consent file, the queue and the native folder; empty: appDataDirectory()
    // The program's side of "orvelle/diagnostics" (native crash capture); none: capture stays off.
    channels::ChannelMessenger* messenger = nullptr;
    NativeCrashEvidenceOptions osCrashes;
    ResponsivenessThresholds watcher;
    // Posts one report; empty: a DiagnosticHttpSender on crashReportAddress().
    DiagnosticSend send;
    DurableDiagnosticTransportOptions transport;
    // The application's lifecycle, from the UI toolkit: whether it is active now, and a way to hear
    // of changes (the answer ends the observation when called). Empty: always active.
    std::function<bool()> applicationActive;
    std::function<std::function<void()>(std::function<void(bool active)>)> observeLifecycle;
};

// The one object through which the application reports failures to the outside crash-report
// service, with the user's consent (on unless turned off, kept in "crash-reporting.json").
// It starts the client, the durable queue and its sender, installs the error hooks, arms the
// program's native crash capture and imports the records of earlier crashes, tracks long-running
// activities, and after the first frame starts the UI responsiveness monitor and imports the
// crashes only the system saw. Every failure inside it is swallowed; the worst outcome is a status
// text on the card.
//
// The entry owns the one instance and hands it to every model. A default-made object reports
// nothing until initialize (tests of other areas use it so). UI thread only, except the terminate
// hook, which writes its report from the ending thread.
class CrashReporting : public QObject {
    Q_OBJECT

public:
    static constexpr int maxEventsPerProcess = 50;
    static constexpr int maxEventsPerKey = 5;
    static constexpr std::size_t largestEventBytes = 262144;
    static constexpr std::size_t maxOsCrashEvents = 5;

    explicit CrashReporting(CrashReportingOptions options = {}, QObject* parent = nullptr);
    ~CrashReporting() override;
    CrashReporting(const CrashReporting&) = delete;
    CrashReporting& operator=(const CrashReporting&) = delete;

    // Reads the stored consent and starts reporting, or stops it and deletes what it had queued.
    virtual QFuture<void> initialize();
    QFuture<void> start();
    QFuture<void> stop();
    // The card's switch: stores the choice and starts or shuts reporting down. Ignored while busy.
    QFuture<void> setEnabled(bool enabled);
    // Captures a test error while started and not busy; the outcome lands in statusMessage.
    QFuture<void> sendTestReport();
    // Ends everything the object runs; also done on destruction.
    void dispose();

    bool enabled() const { return enabled_; }
    bool busy() const { return busy_; }
    bool started() const { return started_; }
    const std::optional<QString>& statusMessage() const { return statusMessage_; }

    // Called once after the first frame of the studio has been drawn: observes the application's
    // lifecycle and starts the monitor and the import of the system's crash records.
    virtual void onFirstFrame();

    // Reports a caught failure under `operation`, with optional context tags, duration and exit
    // code of a child process, in the background. Never throws; ignores WorkCancelled; reports an
    // error object once however many layers catch it. Does nothing unless reporting is enabled and
    // started. A C++ exception does not carry the stack it was thrown from, so the report carries
    // the stack of this call, which runs in the handler that caught it; `stackTrace` is not read.
    // A UI stall, which has no stack of its own, is reported without one.
    virtual void captureFailure(std::exception_ptr error, const std::string& stackTrace, FailureOperation operation,
                                const FailureTags& contextTags = {}, std::optional<int64_t> durationMs = std::nullopt,
                                std::optional<int64_t> exitCode = std::nullopt);

    // Marks `activity` as running until the returned function is called (once; later calls do
    // nothing), so that a report names what was running.
    [[nodiscard]] virtual std::function<void()> beginActivity(DiagnosticActivity activity);
    FailureTags activitySnapshot() const { return activities_.snapshot(); }

    // The ordered text pairs a report carries about the shown screen.
    using DiagnosticContext = std::vector<std::pair<std::string, std::string>>;
    using DiagnosticContextProvider = std::function<DiagnosticContext()>;
    // One provider slot, held with the token of whoever set it, so that a screen that goes away
    // clears its own provider and leaves a newer screen's in place. UI thread.
    void setDiagnosticContextProvider(const void* owner, DiagnosticContextProvider provider);
    // Empties the slot only while `owner` holds it.
    void clearDiagnosticContextProvider(const void* owner);
    bool hasDiagnosticContextProvider() const { return static_cast<bool>(contextProvider_); }
    const void* diagnosticContextOwner() const { return contextOwner_; }
    // The provider's context now; empty without one.
    DiagnosticContext diagnosticContext() const;

    // The client's before-send hook: drops events while disabled, past 50 in this process or 5
    // of one kind, or over 256 KiB; otherwise answers the sanitised event with the process's
    // memory. Thread-safe.
    std::optional<Json> beforeSendDiagnosticEvent(const Json& event);

    // Imports the native crash records of earlier runs, then arms native capture for this run.
    QFuture<void> importNativeCrashes(const std::string& release);
    QString nativeDiagnosticsDirectory() const;
    // Imports the crashes the system recorded since the checkpoint; `generation` must stay current.
    QFuture<void> importOsCrashRecords(int64_t generation);

    const QString& reportingFolder() const { return folder_; }
    QString queueDirectory() const;
    QString consentFile() const;
    QString checkpointFile() const;
    UiResponsivenessMonitor* monitor() const { return monitor_.data(); }
    DurableDiagnosticTransport* transport() const { return transport_.data(); }
    const Json& hangEventTemplate() const { return hangEventTemplate_; }
    const CrashReportClient& client() const { return client_; }

signals:
    void changed();

private:
    // captureFailure with the stack the report carries given (an empty one for a UI stall).
    void captureWithStack(std::exception_ptr error, const CapturedStack& stack, FailureOperation operation,
                          const FailureTags& contextTags, std::optional<int64_t> durationMs,
                          std::optional<int64_t> exitCode);
    void installErrorHooks();
    void captureUnhandled(std::exception_ptr error);
    void reportTermination(std::exception_ptr error);
    bool rememberReported(const std::exception_ptr& error);
    void startMonitorIfReady();
    void setLifecycleActive(bool active);
    QFuture<void> shutDown();
    QFuture<void> invokeDiagnostics(const std::string& method, const std::optional<std::string>& release);
    void finishAction();
    bool isCurrent(int64_t generation) const;

    CrashReportingOptions options_;
    QString folder_;
    std::unique_ptr<channels::MethodChannel> diagnosticsChannel_;
    // Read by the terminate hook on any thread, so atomic.
    std::atomic<bool> enabled_{false};
    std::atomic<bool> started_{false};
    bool busy_ = false;
    std::optional<QString> statusMessage_;

    std::mutex limitsMutex_;  // guards the two fields below (the before-send hook runs anywhere)
    int sentEventCount_ = 0;
    std::map<std::string, int> eventCounts_;

    // The error objects reported last, held so that their identity stays theirs: a bounded ring,
    // since an exception object cannot be watched weakly.
    std::array<std::exception_ptr, 64> reportedErrors_;
    std::size_t nextReported_ = 0;

    DiagnosticActivityTracker activities_;
    CrashReportClient client_;
    std::unique_ptr<DiagnosticHttpSender> sender_;
    QPointer<DurableDiagnosticTransport> transport_;  // child of this object
    QPointer<UiResponsivenessMonitor> monitor_;       // child of this object
    UnhandledErrorHooks hooks_;
    Json hangEventTemplate_;
    bool firstFrameSeen_ = false;
    bool active_ = true;
    std::function<void()> endLifecycleObservation_;
    int64_t scanGeneration_ = 0;
    bool disposed_ = false;

    const void* contextOwner_ = nullptr;
    DiagnosticContextProvider contextProvider_;
};

}  // namespace orvelle
