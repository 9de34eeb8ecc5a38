#include "compositor/texture_release.h"

#include <system_error>
#include <thread>

#include "compositor/main_thread_work_queue.h"

namespace orvelle::runner {

void ScheduleDeferredTextureRelease(const std::shared_ptr<MainThreadWorkQueue>& queue, std::function<void()> release,
                                    std::chrono::milliseconds delay) {
    if (!queue) {
        release();
        return;
    }
    const std::shared_ptr<MainThreadWorkQueue::ShutdownHandlerCell> cell =
        queue->AddShutdownHandler(std::move(release));
    const auto start = std::chrono::steady_clock::now();
    const auto due = delay > std::chrono::steady_clock::time_point::max() - start
                         ? std::chrono::steady_clock::time_point::max()
                         : start + delay;
    try {
        std::thread([queue, cell, due] {
            std::this_thread::sleep_until(due);
            // After the queue's shutdown the task is dropped: the shutdown ran the cell already.
            queue->Post([cell] { cell->TakeAndRun(); });
        }).detach();
    } catch (const std::system_error&) {
        // The cell stays registered; the queue's shutdown runs it.
    }
}

}  // namespace orvelle::runner
