/*
 * Replaces real waiting with a list of promises and a counter of milliseconds. Code under test
 * asks for pauses through the clock, and advance() finishes those that fall due, moving the time
 * to each in turn. The clock's functions point back at this object, so it must outlive them.
 */
#include "support/manual_recording_clock.h"

#include <algorithm>

#include "support/event_loop.h"

namespace orvelle::testing {

namespace {

// Continuation chains post one event a step; a take's longest chain is well under this.
void settleContinuations() {
    for (int pass = 0; pass < 8; ++pass) {
        drainEvents();
    }
}

}  // namespace

RecordingClock ManualRecordingClock::clock() {
    RecordingClock clock;
    clock.delay = [this](int delayMs) {
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        pending_.push_back({nowMs_ + delayMs, delayMs, order_++, promise});
        return promise->future();
    };
    clock.nowMs = [this] { return nowMs_; };
    return clock;
}

void ManualRecordingClock::advance(int64_t ms) {
    const int64_t target = nowMs_ + ms;
    // Work already queued may still ask for a pause, which has to count from the present time.
    settleContinuations();
    while (true) {
        const auto next = std::min_element(pending_.begin(), pending_.end(), [](const Pending& a, const Pending& b) {
            // Pauses due at the same moment finish in the order they were asked for.
            return a.dueMs != b.dueMs ? a.dueMs < b.dueMs : a.order < b.order;
        });
        if (next == pending_.end() || next->dueMs > target) {
            break;
        }
        // Copied and removed before it is finished, because a continuation may add to the list and
        // invalidate the iterator.
        const Pending due = *next;
        pending_.erase(next);
        nowMs_ = std::max(nowMs_, due.dueMs);
        due.promise->finish();
        settleContinuations();
    }
    // Advancing by 100 with a pause of 30 that is asked for again each time stops at 30, 60 and
    // 90, then ends at 100.
    nowMs_ = target;
    settleContinuations();
}

int ManualRecordingClock::pending(int delayMs) const {
    return static_cast<int>(std::count_if(pending_.begin(), pending_.end(),
                                          [delayMs](const Pending& entry) { return entry.delayMs == delayMs; }));
}

}  // namespace orvelle::testing
