/*
 * Follows a single ping through three calls that share one pending time: tick issues it, checkHang
 * watches its age and answer closes it. The sequence number also advances when a ping is
 * discarded, so a late answer to that ping no longer matches. All times must come from one clock.
 */
#include "diagnostics/model/responsiveness_detector.h"

namespace orvelle {

std::optional<int64_t> ResponsivenessDetector::tick(int64_t nowMs) {
    if (paused_) {
        return std::nullopt;
    }
    // With the defaults, ticks at 1000 and 5000 are 4000 ms apart, over 3000: the old ping is
    // dropped and this same tick issues a new one.
    if (lastTickMs_ && nowMs - *lastTickMs_ > thresholds_.gapMs) {
        pendingSinceMs_.reset();
        ++sequence_;
        hangReported_ = false;
    }
    lastTickMs_ = nowMs;
    if (pendingSinceMs_) {
        return std::nullopt;
    }
    pendingSinceMs_ = nowMs;
    hangReported_ = false;
    return ++sequence_;
}

std::optional<int64_t> ResponsivenessDetector::checkHang(int64_t nowMs) {
    if (paused_ || hangReported_ || !pendingSinceMs_ || gapBefore(nowMs)) {
        return std::nullopt;
    }
    const int64_t waited = nowMs - *pendingSinceMs_;
    if (waited < thresholds_.hangMs) {
        return std::nullopt;
    }
    hangReported_ = true;
    return waited;
}

std::optional<int64_t> ResponsivenessDetector::answer(int64_t sequence, int64_t nowMs) {
    if (paused_ || sequence != sequence_ || !pendingSinceMs_) {
        return std::nullopt;
    }
    const int64_t elapsed = nowMs - *pendingSinceMs_;
    const bool gap = gapBefore(nowMs);
    // Cleared whatever the outcome, so the next tick can send a new ping.
    pendingSinceMs_.reset();
    if (hangReported_ || gap || elapsed < thresholds_.stallMs) {
        return std::nullopt;
    }
    return elapsed;
}

void ResponsivenessDetector::setPaused(bool paused) {
    paused_ = paused;
    lastTickMs_.reset();
    pendingSinceMs_.reset();
    ++sequence_;
    hangReported_ = false;
}

}  // namespace orvelle
