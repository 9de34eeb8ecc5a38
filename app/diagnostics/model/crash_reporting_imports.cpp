// The evidence crash reporting imports: native crash records of earlier runs (at every start)
// and the crashes only the system saw (after the first frame), and the UI monitor it starts then.
#include "diagnostics/model/crash_reporting.h"

#include <QDateTime>

#include <chrono>

#include "core/atomic_file_write.h"
#include "diagnostics/model/crash_reporting_files.h"
#include "diagnostics/model/failure_errors.h"
#include "diagnostics/model/native_crash_files.h"
#include "diagnostics/model/random_event_id.h"
#include "diagnostics/model/ui_responsiveness_monitor.h"

namespace orvelle {

namespace {

int64_t nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

Json osCrashEvent(const FailureTags& row) {
    Json tags = failureTagsToJson(row);
    tags["failure_operation"] = "nativeCrash";
    const auto version = row.find("native_app_version");
    Json event = Json::object();
    event["platform"] = "native";
    event["release"] = "orvelle-native@" + (version != row.end() ? version->second : std::string("unknown"));
    event["event_id"] = randomEventId();
    event["tags"] = std::move(tags);
    event["exception"] = Json{
        {"values", Json::array({Json{{"type", "NativeProcessFailure"},
                                     {"value", "OS-reported application crash"},
                                     {"mechanism", Json{{"type", "os_crash_record"}, {"handled", false}}}}})}};
    return event;
}

}  // namespace

// Hands importNativeCrashFiles its steps as callbacks. Only when that call answers true is the
// "start" diagnostics call made with `release`; otherwise the future returned is already finished.
QFuture<void> CrashReporting::importNativeCrashes(const std::string& release) {
    NativeCrashImportSteps steps;
    steps.enqueue = [this](const Json& event) {
        // The transport writes at once on this thread, so its answer is there on return.
        return transport_ && transport_->enqueue(event).result();
    };
    // Asked through a callback, not passed as a value, so that an answer given during the import
    // reflects consent withdrawn since it began.
    steps.stillEnabled = [this] { return enabled_.load() && transport_; };
    steps.nowMs = nowMs;
    if (!importNativeCrashFiles(nativeDiagnosticsDirectory(), steps)) {
        return QtFuture::makeReadyFuture();
    }
    return invokeDiagnostics("start", release);
}

// A scan remembers the generation it was started with. Once startMonitorIfReady raises the
// counter, or reporting stops or is turned off, older scans see false here and give up.
bool CrashReporting::isCurrent(int64_t generation) const {
    return enabled_ && started_ && scanGeneration_ == generation;
}

QFuture<void> CrashReporting::importOsCrashRecords(int64_t generation) {
    try {
        const int64_t now = nowMs();
        const std::optional<int64_t> previous = readNativeCrashCheckpoint(checkpointFile());
        if (!isCurrent(generation)) {
            return QtFuture::makeReadyFuture();
        }
        createFolders(folder_);
        // The checkpoint moves to `now` before anything is collected. If the write throws, nothing
        // is imported, so the same records are not sent again at each start; if collecting fails
        // later, that span is not tried again.
        writeNativeCrashCheckpoint(checkpointFile(), now);
        if (!isCurrent(generation)) {
            // With reporting turned off the new checkpoint goes too. The next scan then finds none
            // and imports nothing, so crashes from the time it was off stay unreported.
            if (!enabled_) {
                removeQuietly(checkpointFile());
            }
            return QtFuture::makeReadyFuture();
        }
        // A first run (or an unreadable checkpoint) and a clock moved back import nothing older.
        if (!previous || *previous > now) {
            return QtFuture::makeReadyFuture();
        }
        // The later of the two times wins: with a checkpoint at 3000 and a lookback start of 5000,
        // collecting begins at 5000.
        const int64_t since = std::max(*previous, NativeCrashEvidence::lookbackStart(now));
        // Naming `this` as context runs the continuation on this object's thread and drops it if
        // the object is destroyed first. Taking the future itself, not its value, lets result()
        // rethrow a failed collection inside the try.
        return NativeCrashEvidence(options_.osCrashes)
            .collect(since)
            .then(this, [this, generation](QFuture<std::vector<FailureTags>> collected) {
                try {
                    const std::vector<FailureTags> rows = collected.result();
                    for (std::size_t index = 0; index < rows.size() && index < maxOsCrashEvents; ++index) {
                        if (!isCurrent(generation)) {
                            return;
                        }
                        client_.captureEvent(osCrashEvent(rows[index]));
                    }
                } catch (...) {
                }
            });
    } catch (...) {
        return QtFuture::makeReadyFuture();
    }
}

void CrashReporting::onFirstFrame() {
    // The lifecycle is read and observed only on the first call; later calls merely try to start
    // the monitor again.
    if (!firstFrameSeen_) {
        active_ = options_.applicationActive ? options_.applicationActive() : true;
        if (options_.observeLifecycle) {
            endLifecycleObservation_ = options_.observeLifecycle([self = QPointer<CrashReporting>(this)](bool active) {
                if (self) {
                    self->setLifecycleActive(active);
                }
            });
        }
    }
    firstFrameSeen_ = true;
    startMonitorIfReady();
}

void CrashReporting::setLifecycleActive(bool active) {
    // Kept even without a monitor, because startMonitorIfReady applies it to the one it creates.
    active_ = active;
    if (monitor_) {
        monitor_->setPaused(!active);
    }
}

void CrashReporting::startMonitorIfReady() {
    if (!firstFrameSeen_ || !started_ || !enabled_ || monitor_ || disposed_) {
        return;
    }
    UiResponsivenessMonitorOptions monitorOptions;
    monitorOptions.onStall = [this](int64_t stallMs) {
        // The stalled code is long gone by the time its late answer arrives: the report carries
        // no stack rather than the stack of the handler that noticed it.
        captureWithStack(std::make_exception_ptr(UiUnresponsive()), CapturedStack{}, FailureOperation::uiUnresponsive,
                         monitor_ ? monitor_->lastStallTags() : FailureTags{}, stallMs, std::nullopt);
    };
    monitorOptions.contextProvider = [this] {
        FailureTags tags;
        for (const auto& [key, value] : diagnosticContext()) {
            tags[key] = value;
        }
        return tags;
    };
    monitorOptions.hangEventTemplate = hangEventTemplate_;
    monitorOptions.queueDirectory = queueDirectory();
    monitorOptions.thresholds = options_.watcher;
    monitor_ = new UiResponsivenessMonitor(std::move(monitorOptions), this);
    // The monitor gets the current activities and pause state before its watcher starts, so it
    // does not begin with neither known.
    monitor_->updateActivity(activities_.snapshot());
    monitor_->setPaused(!active_);
    monitor_->startWatcher();
    importOsCrashRecords(++scanGeneration_);
}

}  // namespace orvelle
