#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// A thread that redraws on request, for calls that must never wait for a frame (a drag of the 360
// view sends a new viewport many times a second and each draw takes tens of milliseconds on a
// software rasteriser). A request only marks a redraw as wanted; requests that arrive while one
// draws fold into one more draw, which reads the newest state, so the last request is always
// followed by a whole draw and no stale one is queued behind it.

namespace orvelle::runner {

class CoalescedRenderThread {
public:
    // `draw` runs on the thread; it reads whatever state the requests changed. The thread starts at
    // the first request; without a thread the request draws on the caller's.
    explicit CoalescedRenderThread(std::function<void()> draw);
    // Drops what is wanted, waits for a draw in progress and joins the thread.
    ~CoalescedRenderThread();

    CoalescedRenderThread(const CoalescedRenderThread&) = delete;
    CoalescedRenderThread& operator=(const CoalescedRenderThread&) = delete;

    // Marks a redraw as wanted and returns at once.
    void Request();
    // Drops what is wanted and returns once no draw runs: the caller may then change what `draw`
    // reads without a lock, until its next Request.
    void Cancel();
    // Returns once every request so far has been followed by a whole draw (or dropped by Cancel).
    void WaitUntilDrawn();
    // Draws begun since the start (tests and benches).
    int64_t drawsStarted();
    // Whether a draw is wanted and not yet begun (tests).
    bool drawWanted();

private:
    void Run();

    const std::function<void()> draw_;
    std::mutex lock_;  // guards everything below
    std::condition_variable signal_;
    bool wanted_ = false;
    bool drawing_ = false;
    bool stop_ = false;
    int64_t drawsStarted_ = 0;
    std::thread thread_;
};

}  // namespace orvelle::runner
