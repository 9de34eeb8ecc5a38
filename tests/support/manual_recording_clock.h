#pragma once

#include <QFuture>
#include <QPromise>

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/model/recording_clock.h"

namespace orvelle::testing {

// A recording clock the test moves by hand: pauses finish in the order they fall due, each at its
// own moment, with the event loop turned after each so the continuations they wake run (and may
// ask for the next pause) before later ones are due.
class ManualRecordingClock {
public:
    RecordingClock clock();
    int64_t now() const { return nowMs_; }
    // Moves time forward by `ms`.
    void advance(int64_t ms);
    // Pauses of that length still waiting.
    int pending(int delayMs) const;

private:
    struct Pending {
        int64_t dueMs;
        int delayMs;
        int64_t order;
        std::shared_ptr<QPromise<void>> promise;
    };
    std::vector<Pending> pending_;
    int64_t nowMs_ = 1000000;
    int64_t order_ = 0;
};

}  // namespace orvelle::testing
