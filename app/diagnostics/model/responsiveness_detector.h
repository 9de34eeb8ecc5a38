#pragma once

#include <cstdint>
#include <optional>

namespace orvelle {

struct ResponsivenessThresholds {
    int64_t tickMs = 1000;
    int64_t gapMs = 3000;     // a longer wait between ticks means the watcher itself was stopped
    int64_t stallMs = 10000;  // an answer this late is a stall
    int64_t hangMs = 30000;   // no answer this long is a hang
};

// The watcher's timing logic over its own clock (milliseconds): one ping outstanding at a time,
// a late answer becomes a stall, a missing one a hang, and one stuck episode gives one report.
// A gap between ticks or a change of pause discards the pending ping, so time the watcher did
// not see never counts against the UI thread. Not thread-safe: the watcher's thread only.
class ResponsivenessDetector {
public:
    explicit ResponsivenessDetector(ResponsivenessThresholds thresholds = {}) : thresholds_(thresholds) {}

    // The number of a new ping to send, or none (paused, or one is pending).
    std::optional<int64_t> tick(int64_t nowMs);
    // How long the pending ping has waited, once, when it passes the hang threshold.
    std::optional<int64_t> checkHang(int64_t nowMs);
    // The stall duration when the answer to ping `sequence` is late enough to report.
    std::optional<int64_t> answer(int64_t sequence, int64_t nowMs);
    void setPaused(bool paused);

    bool paused() const { return paused_; }
    int64_t sequence() const { return sequence_; }

private:
    bool gapBefore(int64_t nowMs) const { return !lastTickMs_ || nowMs - *lastTickMs_ > thresholds_.gapMs; }

    ResponsivenessThresholds thresholds_;
    bool paused_ = true;
    std::optional<int64_t> lastTickMs_;
    std::optional<int64_t> pendingSinceMs_;
    int64_t sequence_ = 0;
    bool hangReported_ = false;
};

}  // namespace orvelle
