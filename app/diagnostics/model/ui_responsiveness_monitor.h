#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/json.h"
#include "diagnostics/model/failure_tags.h"
#include "diagnostics/model/responsiveness_detector.h"

class QThread;

namespace orvelle {

struct UiResponsivenessMonitorOptions {
    std::function<void(int64_t stallMs)> onStall;  // each stall reported while not paused
    std::function<FailureTags()> contextProvider;   // may be empty or throw
    std::optional<Json> hangEventTemplate;          // the unrecovered-hang report's skeleton
    QString queueDirectory;                         // the diagnostic queue; empty: no hang reports
    ResponsivenessThresholds thresholds;
};

// Notices when the UI thread stops answering. A watcher on its own QThread with its own timer
// pings the UI thread once a tick and times the answer on a clock that stops while the machine
// sleeps, so a suspended machine never looks hung: an answer 10 s late or more becomes a stall
// report (onStall, on the UI thread); no answer within 30 s makes the watcher write an
// unrecovered-hang report straight into the diagnostic queue under its "write.lock", since the
// UI thread may never come back to send one.
//
// The two sides share no memory: they pass copied messages through queued calls, and a
// generation number drops the messages of a watcher from an earlier start. The monitor lives on
// the UI thread; all its calls are made there.
class UiResponsivenessMonitor : public QObject {
public:
    explicit UiResponsivenessMonitor(UiResponsivenessMonitorOptions options, QObject* parent = nullptr);
    ~UiResponsivenessMonitor() override;

    // Starts the watcher; does nothing while one runs.
    void startWatcher();
    // Ends the watcher and waits until its thread has finished; startWatcher may follow.
    void stopWatcher();
    bool watching() const { return thread_ != nullptr; }
    // True once the running watcher has made contact.
    bool connected() const { return watcher_ != nullptr; }

    void setPaused(bool paused);
    // Keeps the allowed context tags of `activity` and passes them to the watcher.
    void updateActivity(const FailureTags& activity);

    bool paused() const { return paused_; }
    const FailureTags& lastStallTags() const { return lastStallTags_; }
    // Pings of the running watchers answered so far.
    int pingsAnswered() const { return pingsAnswered_; }

private:
    class Watcher;
    class WatcherThread;

    void onHandshake(int generation, Watcher* watcher);
    void onPing(int generation, int64_t sequence);
    void onStallReport(int generation, int64_t stallMs, const FailureTags& tags);
    template <typename Message>
    void sendToWatcher(Message message);

    UiResponsivenessMonitorOptions options_;
    int generation_ = 0;
    bool paused_ = true;
    FailureTags activity_;
    FailureTags lastStallTags_;
    int pingsAnswered_ = 0;
    QThread* thread_ = nullptr;  // the running watcher's thread, owned
    // Known after the handshake; lives on thread_ and is destroyed there only after stopWatcher
    // has cleared this, so the UI side never reaches a watcher that is gone.
    Watcher* watcher_ = nullptr;
};

}  // namespace orvelle
