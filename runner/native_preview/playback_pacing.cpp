/*
 * Chooses a tick's time and the next deadline from the clock.
 */
#include "native_preview/playback_pacing.h"

namespace orvelle::runner {

PlaybackTickTime PlaybackTickTimeOf(int64_t nowNs, int64_t deadlineNs) {
    PlaybackTickTime tick;
    if (nowNs < deadlineNs) {
        tick.sleeps = true;
        tick.tickNs = deadlineNs;
    } else if (nowNs - deadlineNs > kPlaybackLateResetNs) {
        // Waking 40 ms late restarts the grid from now; 20 ms late keeps it.
        tick.tickNs = nowNs;
    } else {
        tick.tickNs = deadlineNs;
    }
    tick.nextDeadlineNs = tick.tickNs + kPlaybackTickNs;
    return tick;
}

}  // namespace orvelle::runner
