#pragma once

#include <cstdint>

// The 60 Hz grid of the main preview's playback thread, on absolute deadlines of a steady clock in
// nanoseconds: a tick that wakes a little late runs at once and keeps the grid; one that wakes
// more than two periods late moves the grid to its wake-up time instead of catching up in a burst.

namespace orvelle::runner {

inline constexpr int64_t kPlaybackTickNs = 16'666'666;
inline constexpr int64_t kPlaybackLateResetNs = 33'333'332;

struct PlaybackTickTime {
    // Sleep until `tickNs` first (the deadline has not come yet).
    bool sleeps = false;
    // The clock time the tick shows the source at.
    int64_t tickNs = 0;
    // The deadline of the tick after it.
    int64_t nextDeadlineNs = 0;
};

PlaybackTickTime PlaybackTickTimeOf(int64_t nowNs, int64_t deadlineNs);

}  // namespace orvelle::runner
