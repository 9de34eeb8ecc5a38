#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "compositor/host_seconds.h"

// The pacing of a session's render thread: one frame step per vertical blank while a display
// output gives one, otherwise (and for good after one failed wait) a 60 Hz deadline that advances
// by a fixed period and never bursts to catch up.

namespace orvelle::runner {

// A display output whose vertical blank paces the loop.
class VBlankSource {
public:
    virtual ~VBlankSource() = default;
    // Blocks until the next vertical blank; false when the output cannot be waited on.
    virtual bool WaitForVBlank() = 0;
};

// What the loop runs and how it waits. Production passes HostSeconds, a real sleep and a
// `PacingTimer`; tests pass a clock of their own.
struct RenderLoopHooks {
    // Reads `sessionStopping` under the session mutex.
    std::function<bool()> stopping;
    // The frame step.
    std::function<void()> composeFrame;
    HostSecondsSource hostSeconds = HostSeconds;
    // Sleeps for at least this many seconds.
    std::function<void(double seconds)> sleepFor;
    // Waits this many seconds on the pacing timer (or sleeps when there is none).
    std::function<void(double seconds)> waitTimer;
    std::function<void(std::string_view)> log;
};

// The thread's body: returns when `stopping` answers true at the start of a tick. A vblank source
// that fails is dropped (`vblank` becomes empty) and the timer phase runs to the end.
void RunRenderLoop(std::unique_ptr<VBlankSource>& vblank, const RenderLoopHooks& hooks);

// The 60 Hz timer: a monotonic timerfd armed per tick with the exact remaining time, waited on
// for at most 50 ms. Without a timerfd, or when arming fails, it sleeps instead.
class PacingTimer {
public:
    PacingTimer();
    ~PacingTimer();
    PacingTimer(const PacingTimer&) = delete;
    PacingTimer& operator=(const PacingTimer&) = delete;

    void Wait(double seconds);
    bool hasTimer() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Sleeps the calling thread for at least `seconds` (nothing for a non-positive time).
void SleepForSeconds(double seconds);

// Raises the calling thread's priority as far as the system allows an unprivileged thread; a
// refusal leaves it as it is.
void RaiseRenderThreadPriority();

}  // namespace orvelle::runner
