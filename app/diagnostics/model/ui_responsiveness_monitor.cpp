/*
 * Runs a timer on a second thread that pings the UI thread and judges how long each answer takes.
 * Once its thread is running, the watcher announces itself with a handshake, and the monitor
 * replies with the current pause state and activity; pings can start only after that. A ping goes
 * to the UI thread as a queued call, and the answer comes back the same way with fresh context
 * tags. A stall is handed to the UI thread, while a hang is written to the queue from the
 * watcher's own thread.
 */
#include "diagnostics/model/ui_responsiveness_monitor.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <string>

#include "core/utc_timestamp_text.h"
#include "diagnostics/model/diagnostic_queue.h"
#include "diagnostics/model/random_event_id.h"

namespace orvelle {

namespace {

FailureTags providedContext(const std::function<FailureTags()>& provider) {
    try {
        return provider ? sanitizeContextTags(provider()) : FailureTags{};
    } catch (...) {
        return {};  // a failing provider still gets its ping answered
    }
}

// The hang report: the template with a fresh id, the time, and the hang's tags over its own.
// Every error loses the report silently; the episode still counts as reported.
void writeHangReport(const QString& queueDirectory, const Json& hangTemplate, int64_t hangMs,
                     const FailureTags& contextTags, const FailureTags& activityTags, int64_t activityAgeMs) {
    try {
        Json report = hangTemplate;
        report["event_id"] = randomEventId();
        report["timestamp"] = utcTimestampText(std::chrono::system_clock::now()).toStdString();
        Json tags = hangTemplate.contains("tags") && hangTemplate["tags"].is_object() ? hangTemplate["tags"]
                                                                                      : Json::object();
        tags["stall_duration_ms"] = std::to_string(hangMs);
        for (const auto& [key, value] : contextTags) {
            tags[key] = value;
        }
        // Written after the context tags, so the activity's value wins where both have the same
        // key.
        for (const auto& [key, value] : activityTags) {
            tags[key] = value;
        }
        if (!activityTags.empty()) {
            tags["activity_age_ms"] = std::to_string(activityAgeMs);
        }
        report["tags"] = std::move(tags);
        // The queue's write takes "write.lock" without waiting and honours its capacity.
        DiagnosticQueue(queueDirectory).write(report);
    } catch (...) {
    }
}

}  // namespace

// The watcher side: lives on its own thread, made and destroyed there. It sees the UI side only
// through queued calls on `monitor`, which outlives the thread (stopWatcher joins it).
class UiResponsivenessMonitor::Watcher : public QObject {
public:
    // The timer ticks from the start, but the detector begins paused, so no ping leaves before the
    // handshake's reply has set the pause state.
    Watcher(UiResponsivenessMonitor* monitor, int generation, const UiResponsivenessMonitorOptions& options)
        : monitor_(monitor),
          generation_(generation),
          queueDirectory_(options.queueDirectory),
          hangTemplate_(options.hangEventTemplate),
          detector_(options.thresholds) {
        clock_.start();
        timer_.setInterval(static_cast<int>(options.thresholds.tickMs));
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
        timer_.start();
    }

    void setPaused(bool paused) { detector_.setPaused(paused); }

    void setActivity(const FailureTags& activity) {
        activityTags_ = sanitizeContextTags(activity);
        activityAtMs_ = clock_.elapsed();
    }

    void answer(int64_t sequence, const FailureTags& context) {
        // A stall carries the context of the answer before it and the activities at its end.
        FailureTags stallTags = contextTags_;
        mergeFailureTags(stallTags, activityTags_);
        contextTags_ = sanitizeContextTags(context);
        if (const auto stallMs = detector_.answer(sequence, clock_.elapsed())) {
            QMetaObject::invokeMethod(
                monitor_,
                [monitor = monitor_, generation = generation_, stallMs = *stallMs, stallTags] {
                    monitor->onStallReport(generation, stallMs, stallTags);
                },
                Qt::QueuedConnection);
        }
    }

private:
    // The detector's tick runs before checkHang, so a gap has already discarded the old ping
    // before its age is judged. With the defaults, a ping sent at 2000 is reported at the first
    // tick from 32000 on.
    void tick() {
        const int64_t now = clock_.elapsed();
        if (const auto sequence = detector_.tick(now)) {
            QMetaObject::invokeMethod(
                monitor_,
                [monitor = monitor_, generation = generation_, sequence = *sequence] {
                    monitor->onPing(generation, sequence);
                },
                Qt::QueuedConnection);
        }
        // checkHang comes first in the condition, so it marks the episode as reported even with no
        // queue or template, and a late answer then gives no stall.
        if (const auto hangMs = detector_.checkHang(now); hangMs && !queueDirectory_.isEmpty() && hangTemplate_) {
            writeHangReport(queueDirectory_, *hangTemplate_, *hangMs, contextTags_, activityTags_,
                            clock_.elapsed() - activityAtMs_);
        }
    }

    UiResponsivenessMonitor* monitor_;
    const int generation_;
    const QString queueDirectory_;
    const std::optional<Json> hangTemplate_;
    // CLOCK_MONOTONIC: it stands still while the machine is suspended.
    QElapsedTimer clock_;
    QTimer timer_;
    ResponsivenessDetector detector_;
    FailureTags activityTags_;
    // The context from the last answered ping: a stuck UI thread cannot supply newer tags for a
    // hang report.
    FailureTags contextTags_;
    int64_t activityAtMs_ = 0;
};

class UiResponsivenessMonitor::WatcherThread : public QThread {
public:
    WatcherThread(UiResponsivenessMonitor* monitor, int generation, UiResponsivenessMonitorOptions options)
        : monitor_(monitor), generation_(generation), options_(std::move(options)) {}

    void run() override {
        // Built here rather than in the constructor, which runs on the UI thread, so that the
        // watcher and its timer belong to this thread. It lives until exec returns.
        Watcher watcher(monitor_, generation_, options_);
        QMetaObject::invokeMethod(
            monitor_,
            [monitor = monitor_, generation = generation_, watcher = &watcher] {
                monitor->onHandshake(generation, watcher);
            },
            Qt::QueuedConnection);
        exec();
    }

private:
    UiResponsivenessMonitor* monitor_;
    const int generation_;
    const UiResponsivenessMonitorOptions options_;
};

UiResponsivenessMonitor::UiResponsivenessMonitor(UiResponsivenessMonitorOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {}

UiResponsivenessMonitor::~UiResponsivenessMonitor() {
    stopWatcher();
}

void UiResponsivenessMonitor::startWatcher() {
    if (thread_) {
        return;
    }
    ++generation_;
    thread_ = new WatcherThread(this, generation_, options_);
    thread_->setObjectName(QStringLiteral("ui-watcher"));
    thread_->start();
}

// The number changes and the pointer is cleared before the thread ends, so messages still queued
// from the old watcher are dropped and nothing new is sent to it. wait blocks the UI thread, but
// the watcher cannot be waiting for it in return, since its calls to the monitor are queued.
void UiResponsivenessMonitor::stopWatcher() {
    ++generation_;
    watcher_ = nullptr;
    if (thread_) {
        // A quit before the thread's loop has begun still ends it: exec returns at once.
        thread_->quit();
        thread_->wait();
        delete thread_;
        thread_ = nullptr;
    }
}

template <typename Message>
void UiResponsivenessMonitor::sendToWatcher(Message message) {
    // Before the handshake the message is dropped; onHandshake sends the stored pause state and
    // activity instead.
    if (watcher_) {
        QMetaObject::invokeMethod(watcher_, std::move(message), Qt::QueuedConnection);
    }
}

void UiResponsivenessMonitor::setPaused(bool paused) {
    paused_ = paused;
    // The lambda runs on the watcher's thread, so it carries a copy of the pointer instead of
    // reading the monitor's fields there.
    Watcher* watcher = watcher_;
    sendToWatcher([watcher, paused] { watcher->setPaused(paused); });
}

void UiResponsivenessMonitor::updateActivity(const FailureTags& activity) {
    activity_ = sanitizeContextTags(activity);
    Watcher* watcher = watcher_;
    sendToWatcher([watcher, activity = activity_] { watcher->setActivity(activity); });
}

void UiResponsivenessMonitor::onHandshake(int generation, Watcher* watcher) {
    if (generation != generation_) {
        return;
    }
    // Set first, as sendToWatcher drops messages while it is null.
    watcher_ = watcher;
    sendToWatcher([watcher, paused = paused_] { watcher->setPaused(paused); });
    sendToWatcher([watcher, activity = activity_] { watcher->setActivity(activity); });
}

// The delay before the UI thread gets to run this is part of what the watcher measures. The
// context provider runs here too, so its time counts towards the wait.
void UiResponsivenessMonitor::onPing(int generation, int64_t sequence) {
    if (generation != generation_) {
        return;
    }
    ++pingsAnswered_;
    Watcher* watcher = watcher_;
    sendToWatcher([watcher, sequence, tags = providedContext(options_.contextProvider)] {
        watcher->answer(sequence, tags);
    });
}

void UiResponsivenessMonitor::onStallReport(int generation, int64_t stallMs, const FailureTags& tags) {
    if (generation != generation_) {
        return;
    }
    // Stored before the callback so that onStall can read it through lastStallTags; it is kept
    // even while paused, when the callback is skipped.
    lastStallTags_ = sanitizeContextTags(tags);
    if (!paused_ && options_.onStall) {
        options_.onStall(stallMs);
    }
}

}  // namespace orvelle
