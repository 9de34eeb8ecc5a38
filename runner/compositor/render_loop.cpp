#include "compositor/render_loop.h"

#include <poll.h>
#include <sys/resource.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>

namespace orvelle::runner {

namespace {

// Not 1/60: the period the ticks advance by.
constexpr double kRenderLoopPeriodSeconds = 0.016666;
// A vblank wait shorter than this did not block; the loop then pauses for kRenderLoopSpinPause.
constexpr double kRenderLoopInstantWait = 0.001;
constexpr double kRenderLoopSpinPause = 0.002;
constexpr int kRenderLoopTimerWaitMs = 50;
// The nice value the render thread asks for; only privileged processes get it.
constexpr int kRenderLoopNice = -2;

}  // namespace

void RunRenderLoop(std::unique_ptr<VBlankSource>& vblank, const RenderLoopHooks& hooks) {
    while (vblank != nullptr) {
        if (hooks.stopping()) {
            return;
        }
        hooks.composeFrame();
        const double t0 = hooks.hostSeconds();
        if (!vblank->WaitForVBlank()) {
            hooks.log("session: WaitForVBlank failed; falling back to 60 Hz timer");
            vblank.reset();
            break;
        }
        if (hooks.hostSeconds() - t0 < kRenderLoopInstantWait) {
            hooks.sleepFor(kRenderLoopSpinPause);
        }
    }
    double deadline = hooks.hostSeconds();
    while (!hooks.stopping()) {
        hooks.composeFrame();
        deadline += kRenderLoopPeriodSeconds;
        const double now = hooks.hostSeconds();
        const double remaining = deadline - now;
        if (remaining <= 0.0) {
            deadline = now;
            continue;
        }
        hooks.waitTimer(remaining);
    }
}

PacingTimer::PacingTimer() : fd_(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC)) {}

PacingTimer::~PacingTimer() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

void PacingTimer::Wait(double seconds) {
    if (!(seconds > 0.0)) {
        return;
    }
    const auto nanoseconds = static_cast<int64_t>(seconds * 1e9);
    itimerspec due{};
    due.it_value.tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
    due.it_value.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
    if (fd_ < 0 || nanoseconds <= 0 || timerfd_settime(fd_, 0, &due, nullptr) != 0) {
        SleepForSeconds(seconds);
        return;
    }
    // The next arm resets the expiry count, so nothing needs reading here.
    pollfd waiting{fd_, POLLIN, 0};
    while (poll(&waiting, 1, kRenderLoopTimerWaitMs) < 0 && errno == EINTR) {
    }
}

void SleepForSeconds(double seconds) {
    if (seconds > 0.0) {
        std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(seconds * 1e6)));
    }
}

void RaiseRenderThreadPriority() {
    // Per-thread on Linux: the id of this thread, not of the process.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kRenderLoopNice);
}

}  // namespace orvelle::runner
