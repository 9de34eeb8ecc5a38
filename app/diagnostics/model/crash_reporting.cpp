/*
 * Turns the stored consent into running or stopped failure reporting and puts each outgoing event
 * through one gate. Starting builds the sender, the transport and the client, installs the hooks,
 * imports earlier native crashes and only then lets uploads begin; shutting down clears the flags
 * first and then takes the same parts apart. Caught, unhandled and test failures go through the
 * client, which calls beforeSendDiagnosticEvent before the transport; a terminating process calls
 * that gate itself and writes straight to the queue folder. The enabled and started flags guard
 * the capture paths, and the event counters are shared between threads under their own mutex.
 */
#include "diagnostics/model/crash_reporting.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <filesystem>
#include <string>
#include <system_error>

#include "channels/method_channel.h"
#include "channels/method_invocation.h"
#include "core/app_data_folders.h"
#include "core/atomic_file_write.h"
#include "core/build_version.h"
#include "core/json_write.h"
#include "core/state_error.h"
#include "core/work_cancelled.h"
#include "diagnostics/model/crash_report_address.h"
#include "diagnostics/model/crash_report_release.h"
#include "diagnostics/model/crash_reporting_files.h"
#include "diagnostics/model/diagnostic_event_sanitizer.h"
#include "diagnostics/model/diagnostic_http_sender.h"
#include "diagnostics/model/failure_errors.h"
#include "diagnostics/model/process_resident_memory.h"
#include "diagnostics/model/ui_responsiveness_monitor.h"

namespace orvelle {

namespace {

const QString startFailedText = QStringLiteral("Error reporting could not start. Editing is still available.");
const QString preferenceFailedText = QStringLiteral("Could not save the reporting preference. Please try again.");
const QString notSentText = QStringLiteral("Report was not sent. Check your connection or try after restarting.");
const QString captureFailedText = QStringLiteral("Report could not be sent. Editing is still available.");
// The mechanism of errors no handler caught: escaped from an event handler or uncaught.
constexpr const char* unhandledMechanism = "ui_framework";
constexpr const char* environmentName = "prod";

// A thrown text, number or flag has no identity worth remembering: the same text thrown twice is
// two failures.
bool isPlainValue(const std::exception_ptr& error) {
    // An exception_ptr can only be inspected by rethrowing it, so the catch clauses act as a type
    // switch. Types not listed end in the last clause and count as objects with an identity. The
    // pointer must not be null, which captureWithStack checks first.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception&) {
        return false;
    } catch (const std::string&) {
        return true;
    } catch (const char*) {
        return true;
    } catch (bool) {
        return true;
    } catch (int) {
        return true;
    } catch (long) {
        return true;
    } catch (long long) {
        return true;
    } catch (unsigned) {
        return true;
    } catch (double) {
        return true;
    } catch (...) {
        return false;
    }
}

// Rethrows like isPlainValue and so needs a non-null pointer too.
bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const WorkCancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

CrashReporting::CrashReporting(CrashReportingOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)), client_(this) {
    folder_ = options_.reportingFolder.isEmpty() ? appDataDirectory() : options_.reportingFolder;
    // Without a messenger the channel stays null, and invokeDiagnostics then answers a finished
    // future at once.
    if (options_.messenger) {
        diagnosticsChannel_ = std::make_unique<channels::MethodChannel>(
            *options_.messenger, channels::ChannelSide::application, "orvelle/diagnostics");
    }
}

CrashReporting::~CrashReporting() {
    dispose();
}

QString CrashReporting::queueDirectory() const {
    return folder_ + QStringLiteral("/diagnostic-queue");
}

QString CrashReporting::consentFile() const {
    return folder_ + QStringLiteral("/crash-reporting.json");
}

QString CrashReporting::checkpointFile() const {
    return folder_ + QStringLiteral("/native-crash-checkpoint.json");
}

QString CrashReporting::nativeDiagnosticsDirectory() const {
    return folder_ + QStringLiteral("/native-diagnostics");
}

QFuture<void> CrashReporting::initialize() {
    // Consent is read before anything starts, since both the choice of path and the before-send
    // gate depend on this flag.
    enabled_ = readCrashReportingConsent(consentFile());
    if (enabled_) {
        return start();
    }
    // With consent off, leftovers of earlier runs are removed even though nothing was started in
    // this one. A purge that fails is ignored, so the checkpoint file is still removed.
    return stop().then(this, [this] {
        try {
            DiagnosticQueue(queueDirectory()).purge();
        } catch (...) {
        }
        removeQuietly(checkpointFile());
    });
}

QFuture<void> CrashReporting::start() {
    // A second call while running, or a call after dispose, does nothing and counts as finished.
    if (started_ || disposed_) {
        return QtFuture::makeReadyFuture();
    }
    try {
        // What a failed start left behind is not reused.
        delete transport_.data();
        // The transport has to go before the sender, because its send function holds a raw pointer
        // to the sender.
        sender_.reset();
        const std::string release = crashReportRelease();
        DiagnosticSend send = options_.send;
        if (!send) {
            sender_ = std::make_unique<DiagnosticHttpSender>();
            // The raw pointer is borrowed from sender_, so the sender must stay alive for as long
            // as the transport may call this function.
            send = [sender = sender_.get()](const Json& report) { return sender->send(report); };
        }
        transport_ = new DurableDiagnosticTransport(DiagnosticQueue(queueDirectory()), std::move(send),
                                                    options_.transport, this);
        // The event for a UI hang is prepared and sanitised once here, so that it is ready through
        // hangEventTemplate() without being built during the hang itself.
        Json hang = Json::object();
        hang["platform"] = "native";
        hang["level"] = "error";
        hang["release"] = release;
        hang["dist"] = applicationBuildNumber();
        hang["environment"] = environmentName;
        hang["tags"] = Json{{"failure_operation", "uiUnresponsive"}, {"hang_state", "unrecovered"}};
        hang["exception"] = Json{
            {"values", Json::array({Json{{"type", "UiUnresponsive"},
                                         {"mechanism", Json{{"type", "watchdog"}, {"handled", false}}}}})}};
        hangEventTemplate_ = sanitizeDiagnosticEvent(hang);

        CrashReportClientOptions client;
        client.address = crashReportAddress().toString();
        client.release = release;
        client.dist = applicationBuildNumber();
        client.environment = environmentName;
        client.beforeSend = [this](const Json& event) { return beforeSendDiagnosticEvent(event); };
        // The captured QPointer turns null when the transport is deleted. A capture that arrives
        // after that gets the all-zero id, which sendTestReport shows as not sent.
        client.transport = [transport = transport_](const DiagnosticEnvelope& envelope) {
            return transport ? transport->sendEnvelope(envelope)
                             : QtFuture::makeReadyFuture(std::string(DurableDiagnosticTransport::allZeroEventId));
        };
        client_.start(std::move(client));
        // The hooks go in before started_ is set, so an error they deliver in between is ignored
        // by the started check in their handlers.
        installErrorHooks();
        started_ = true;
        // Uploads wait until the import has finished. The flag and the pointer are tested again
        // because shutDown or dispose may have run in the meantime.
        return importNativeCrashes(release).then(this, [this] {
            if (transport_ && started_) {
                transport_->startUploads();
            }
            startMonitorIfReady();
        });
    } catch (...) {
        // A failed start is not passed on as an error: the caller gets a finished future and the
        // card a text. Parts already built stay until the next start or shutDown removes them.
        started_ = false;
        statusMessage_ = startFailedText;
        return QtFuture::makeReadyFuture();
    }
}

QFuture<void> CrashReporting::stop() {
    // The native folder is removed only after the stop call has been answered or has failed, as
    // invokeDiagnostics ends normally in both cases.
    return invokeDiagnostics("stop", std::nullopt).then(this, [this] {
        // remove_all takes links as links: a link planted in place of the folder (or inside it)
        // goes, and nothing it points to is reached. Errors are ignored.
        const std::filesystem::path native(QFile::encodeName(nativeDiagnosticsDirectory()).toStdString());
        // The error_code overload reports failures through this variable instead of throwing, so a
        // missing or locked folder does not fail the returned future.
        std::error_code ignored;
        std::filesystem::remove_all(native, ignored);
    });
}

QFuture<void> CrashReporting::invokeDiagnostics(const std::string& method, const std::optional<std::string>& release) {
    if (!diagnosticsChannel_) {
        return QtFuture::makeReadyFuture();
    }
    // For a call without a release, such as "stop", the arguments stay a default-made value.
    channels::EncodableValue arguments;
    if (release) {
        arguments = channels::EncodableMap{{"directory", nativeDiagnosticsDirectory().toStdString()},
                                           {"release", *release},
                                           {"environment", std::string(environmentName)}};
    }
    try {
        // The answer is not used, and an error reply changes nothing here.
        return channels::invokeMethodForReply(*diagnosticsChannel_, method, std::move(arguments))
            .then([](QFuture<channels::EncodableValue> reply) {
                // The reply is already finished here, so this does not block. It rethrows a stored
                // error, and swallowing that error lets the continuations of stop run.
                try {
                    reply.waitForFinished();
                } catch (...) {
                }
            });
    } catch (...) {
        return QtFuture::makeReadyFuture();
    }
}

QFuture<void> CrashReporting::shutDown() {
    // Both flags drop before any asynchronous step, so new captures are refused while the rest is
    // still being taken down.
    enabled_ = false;
    started_ = false;
    if (monitor_) {
        monitor_->stopWatcher();
        delete monitor_.data();
    }
    // Raising the generation makes a crash-record import that still carries the old number no
    // longer current.
    ++scanGeneration_;
    return stop().then(this, [this] {
        if (sender_) {
            sender_->close();
        }
        // Consent has been withdrawn, so the transport is closed with the purge choice, unlike in
        // dispose, which passes none.
        QFuture<void> closed = transport_ ? transport_->close(DiagnosticQueuePurge::purge) : QtFuture::makeReadyFuture();
        return closed.then(this, [this](QFuture<void> ended) {
            try {
                ended.waitForFinished();
            } catch (...) {
            }
            // Deleted only after the close has ended, and before the sender its send function
            // points to.
            delete transport_.data();
            sender_.reset();
            removeQuietly(checkpointFile());
            hooks_.uninstall();
            client_.close();
        });
    }).unwrap();
}

QFuture<void> CrashReporting::setEnabled(bool value) {
    // The busy flag lets one card action run at a time. It stays set across all the steps below
    // until finishAction clears it.
    if (busy_) {
        return QtFuture::makeReadyFuture();
    }
    busy_ = true;
    statusMessage_.reset();
    emit changed();
    // Turning off takes reporting down before the choice is written, so even when the write fails
    // nothing more is captured in this run.
    QFuture<void> shutdown = value ? QtFuture::makeReadyFuture() : shutDown();
    return shutdown
        .then(this,
              [this, value] {
                  try {
                      createFolders(folder_);
                      writeCrashReportingConsent(consentFile(), value);
                  } catch (...) {
                      // The choice was not stored, so enabled_ is left as it is and start is not
                      // called.
                      statusMessage_ = preferenceFailedText;
                      return QtFuture::makeReadyFuture();
                  }
                  enabled_ = value;
                  return value ? start() : QtFuture::makeReadyFuture();
              })
        .unwrap()
        .then(this, [this](QFuture<void> ended) {
            // Taking the future itself rather than its value makes this step run after a failure
            // too. Otherwise an error would skip finishAction and leave the switch busy.
            try {
                ended.waitForFinished();
            } catch (...) {
                statusMessage_ = preferenceFailedText;
            }
            finishAction();
        });
}

void CrashReporting::finishAction() {
    // Cleared before the signal, so that a listener reading busy() sees the finished state.
    busy_ = false;
    emit changed();
}

QFuture<void> CrashReporting::sendTestReport() {
    if (!started_ || busy_) {
        return QtFuture::makeReadyFuture();
    }
    busy_ = true;
    statusMessage_.reset();
    emit changed();
    QFuture<std::string> captured;
    try {
        // Goes to the client directly instead of through captureFailure, because the event id is
        // needed for the status text. The event still passes the before-send gate and counts
        // towards its limits.
        captured = client_.captureException(
            {std::make_exception_ptr(StateError("Orvelle integration test")), "generic", true}, captureCurrentStack());
    } catch (...) {
        statusMessage_ = captureFailedText;
        finishAction();
        return QtFuture::makeReadyFuture();
    }
    return captured.then(this, [this](QFuture<std::string> answer) {
        try {
            // Rethrows a failed capture, which the catch below turns into a status text, so
            // finishAction runs either way.
            const std::string id = answer.result();
            statusMessage_ = id == CrashReportClient::emptyEventId
                                 ? notSentText
                                 : QStringLiteral("Report ID: %1. Saved for delivery; check Sentry to confirm receipt.")
                                       .arg(QString::fromStdString(id));
        } catch (...) {
            statusMessage_ = captureFailedText;
        }
        finishAction();
    });
}

std::optional<Json> CrashReporting::beforeSendDiagnosticEvent(const Json& event) {
    if (!enabled_) {
        return std::nullopt;
    }
    {
        // A cheap early exit that spares the sanitising once the process limit is reached. The
        // lock is released during the slow work, so the limit is tested again below.
        const std::lock_guard lock(limitsMutex_);
        if (sentEventCount_ >= maxEventsPerProcess) {
            return std::nullopt;
        }
    }
    Json sanitized = sanitizeDiagnosticEvent(event);
    Json& tags = sanitized["tags"];
    const std::string layer = tags.value("capture_layer", std::string());
    if (layer != "native_stack" && layer != "os_crash_record") {
        try {
            // Whole mebibytes, rounded down and kept within 0 to 1048576: 157286400 bytes give
            // "150". If the reading fails, the event goes out without this tag.
            const int64_t megabytes = processResidentBytes() / 1048576;
            tags["process_rss_mb"] = std::to_string(std::min<int64_t>(std::max<int64_t>(megabytes, 0), 1048576));
        } catch (...) {
        }
    }
    // Measurements that differ from one event to the next are left out of the key. Otherwise the
    // same failure at 150 and at 151 MB would count as two kinds, and the limit of 5 per kind
    // would not hold.
    Json keyTags = tags;
    keyTags.erase("process_rss_mb");
    keyTags.erase("stall_duration_ms");
    const Json& what = sanitized.contains("exception") ? sanitized["exception"] : sanitized["message"];
    const std::string key = dumpJson(Json::array({std::move(keyTags), what}));
    // Measured after the memory tag was added; exactly 262144 bytes still pass. An event that is
    // too large returns before counting and uses up none of the limits.
    if (dumpJson(sanitized).size() > largestEventBytes) {
        return std::nullopt;
    }
    // Test and increment happen under one lock. With 49 events sent, two threads may both pass the
    // early check, but only the first to get here is let through as number 50.
    const std::lock_guard lock(limitsMutex_);
    int& count = eventCounts_[key];
    if (count >= maxEventsPerKey || sentEventCount_ >= maxEventsPerProcess) {
        return std::nullopt;
    }
    ++count;
    ++sentEventCount_;
    return sanitized;
}

bool CrashReporting::rememberReported(const std::exception_ptr& error) {
    // Pointers are equal only when they refer to the same exception object, so two separate errors
    // with the same text are both reported. Slots not yet filled are null and skipped.
    for (const std::exception_ptr& reported : reportedErrors_) {
        if (reported && reported == error) {
            return false;
        }
    }
    reportedErrors_[nextReported_] = error;
    // Wraps from 63 to 0, so the 65th error takes the place of the first, which would then be
    // reported again.
    nextReported_ = (nextReported_ + 1) % reportedErrors_.size();
    return true;
}

void CrashReporting::captureFailure(std::exception_ptr error, const std::string&, FailureOperation operation,
                                    const FailureTags& contextTags, std::optional<int64_t> durationMs,
                                    std::optional<int64_t> exitCode) {
    captureWithStack(std::move(error), captureCurrentStack(), operation, contextTags, durationMs, exitCode);
}

void CrashReporting::captureWithStack(std::exception_ptr error, const CapturedStack& stack, FailureOperation operation,
                                      const FailureTags& contextTags, std::optional<int64_t> durationMs,
                                      std::optional<int64_t> exitCode) {
    try {
        // The null test must come before isCancellation, which rethrows the pointer.
        if (!enabled_ || !started_ || !error || isCancellation(error)) {
            return;
        }
        // The error is remembered before it is handed over, so one that the before-send gate later
        // drops is not tried again by an outer layer.
        if (!isPlainValue(error) && !rememberReported(error)) {
            return;
        }
        FailureTags tags = activities_.snapshot();
        mergeFailureTags(tags, sanitizeContextTags(contextTags));
        const FailureTags details = failureDetailTags(error);
        // The scope function borrows local variables by reference, so it relies on being called
        // before captureException returns. Tags are set in order and a later one wins: for a key
        // in both sets, the activity and context value replaces the one from the error details.
        client_.captureException({error, "operation", true}, stack,
                                 [&](CrashReportScope& scope) {
                                     scope.setTag("failure_operation", std::string(failureOperationName(operation)));
                                     for (const auto& [key, value] : details) {
                                         scope.setTag(key, value);
                                     }
                                     for (const auto& [key, value] : tags) {
                                         scope.setTag(key, value);
                                     }
                                     if (exitCode) {
                                         scope.setTag("child_exit_code", std::to_string(*exitCode));
                                     }
                                     if (durationMs) {
                                         scope.setTag("stall_duration_ms", std::to_string(*durationMs));
                                     }
                                 });
    } catch (...) {
        // Reporting never disturbs editing.
    }
}

void CrashReporting::installErrorHooks() {
    hooks_.install(
        [this](std::exception_ptr error) {
            // Event handlers of worker threads' loops throw there; the report is made here.
            if (QThread::currentThread() == thread()) {
                captureUnhandled(error);
            } else {
                // The queued call moves the error to this object's thread, where the client has to
                // be used; the lambda's copy of the pointer keeps the exception alive until then.
                QMetaObject::invokeMethod(this, [this, error] { captureUnhandled(error); }, Qt::QueuedConnection);
            }
        },
        [this](std::exception_ptr error) { reportTermination(error); });
}

void CrashReporting::captureUnhandled(std::exception_ptr error) {
    try {
        if (!enabled_ || !started_) {
            return;
        }
        const FailureTags details = failureDetailTags(error);
        // Marked as not handled, and sent without the activity tags and the repeat check of
        // captureWithStack.
        client_.captureException({error, unhandledMechanism, false}, captureCurrentStack(),
                                 [&](CrashReportScope& scope) {
                                     for (const auto& [key, value] : details) {
                                         scope.setTag(key, value);
                                     }
                                 });
    } catch (...) {
    }
}

void CrashReporting::reportTermination(std::exception_ptr error) {
    // The process ends when this returns, so the report is written here and now.
    try {
        // This can run on any thread, which is why both flags are atomic.
        if (!enabled_ || !started_) {
            return;
        }
        const std::optional<Json> event = client_.terminationEvent({error, unhandledMechanism, false},
                                                                   captureCurrentStack(), failureDetailTags(error));
        if (!event) {
            return;
        }
        // The client's hook does not run on this path, so the gate is called by hand to apply the
        // same consent, sanitising and limits.
        if (const std::optional<Json> kept = beforeSendDiagnosticEvent(*event)) {
            // Written straight into the folder the transport works on, since no event loop will
            // run again to carry a normal capture; a transport opened there in a later run shares
            // that queue.
            DiagnosticQueue(queueDirectory()).write(*kept);
        }
    } catch (...) {
    }
}

std::function<void()> CrashReporting::beginActivity(DiagnosticActivity activity) {
    const int64_t id = activities_.begin(activity);
    if (monitor_) {
        // The monitor holds its own copy of the activity tags, so it is given a new snapshot at
        // each begin and end.
        monitor_->updateActivity(activities_.snapshot());
    }
    QPointer<CrashReporting> self(this);
    // The guarded pointer makes a call after this object's destruction do nothing, and the flag
    // does the same for a second call.
    return [self, id, ended = false]() mutable {
        if (ended || !self) {
            return;
        }
        ended = true;
        self->activities_.end(id);
        if (self->monitor_) {
            self->monitor_->updateActivity(self->activities_.snapshot());
        }
    };
}

void CrashReporting::setDiagnosticContextProvider(const void* owner, DiagnosticContextProvider provider) {
    // Setting an empty provider also clears the owner, so the slot does not look held when there
    // is nothing to call.
    contextOwner_ = provider ? owner : nullptr;
    contextProvider_ = std::move(provider);
}

void CrashReporting::clearDiagnosticContextProvider(const void* owner) {
    // If screen B has set its provider before screen A clears its own, the owner is B and A's call
    // changes nothing.
    if (contextOwner_ == owner) {
        contextOwner_ = nullptr;
        contextProvider_ = {};
    }
}

CrashReporting::DiagnosticContext CrashReporting::diagnosticContext() const {
    return contextProvider_ ? contextProvider_() : DiagnosticContext{};
}

void CrashReporting::dispose() {
    if (disposed_) {
        return;
    }
    // Set first, so that a repeated call returns at once and start refuses to run from here on,
    // even from a setEnabled step still waiting.
    disposed_ = true;
    ++scanGeneration_;
    if (monitor_) {
        monitor_->stopWatcher();
    }
    if (sender_) {
        sender_->close();
    }
    if (transport_) {
        // The result is not waited for, as this also runs from the destructor.
        transport_->close();
    }
    if (endLifecycleObservation_) {
        // Ends the observation, so that no lifecycle change is delivered to this object
        // afterwards.
        endLifecycleObservation_();
        endLifecycleObservation_ = {};
    }
    hooks_.uninstall();
    client_.close();
    enabled_ = false;
    started_ = false;
    // The program takes its channels away after the application is detached.
    diagnosticsChannel_.reset();
}

}  // namespace orvelle
