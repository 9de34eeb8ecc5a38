/*
 * Runs a draw callback on one worker thread, started by the first request, and merges requests
 * that arrive faster than it can draw. The flags wanted_, drawing_ and stop_ are shared under
 * lock_, and one condition variable wakes both the worker and those waiting for it.
 */
#include "native_preview/coalesced_render_thread.h"

#include <system_error>
#include <utility>

namespace orvelle::runner {

CoalescedRenderThread::CoalescedRenderThread(std::function<void()> draw) : draw_(std::move(draw)) {}

CoalescedRenderThread::~CoalescedRenderThread() {
    {
        const std::lock_guard lock(lock_);
        stop_ = true;
        // A pending draw is dropped, but one already running finishes before join returns.
        wanted_ = false;
    }
    signal_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void CoalescedRenderThread::Request() {
    {
        const std::lock_guard lock(lock_);
        if (stop_) {
            return;
        }
        wanted_ = true;
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] { Run(); });
            } catch (const std::system_error&) {
                // Without a thread the caller draws, as it did before there was one.
                wanted_ = false;
                ++drawsStarted_;
            }
        }
        if (wanted_) {
            signal_.notify_all();
            return;
        }
    }
    draw_();
}

void CoalescedRenderThread::Cancel() {
    std::unique_lock lock(lock_);
    wanted_ = false;
    // Must not be called from within the draw callback: drawing_ stays true until that returns, so
    // the wait would never end.
    signal_.wait(lock, [this] { return !drawing_; });
}

void CoalescedRenderThread::WaitUntilDrawn() {
    std::unique_lock lock(lock_);
    signal_.wait(lock, [this] { return !wanted_ && !drawing_; });
}

int64_t CoalescedRenderThread::drawsStarted() {
    const std::lock_guard lock(lock_);
    return drawsStarted_;
}

bool CoalescedRenderThread::drawWanted() {
    const std::lock_guard lock(lock_);
    return wanted_;
}

void CoalescedRenderThread::Run() {
    std::unique_lock lock(lock_);
    while (true) {
        signal_.wait(lock, [this] { return wanted_ || stop_; });
        if (stop_) {
            return;
        }
        // Cleared before drawing, so a request made during the draw is kept: five of them lead to
        // one more draw.
        wanted_ = false;
        drawing_ = true;
        ++drawsStarted_;
        lock.unlock();
        draw_();
        lock.lock();
        drawing_ = false;
        // Cancel and WaitUntilDrawn wait for this.
        signal_.notify_all();
    }
}

}  // namespace orvelle::runner
