#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace orvelle::runner {

// The compositor's hand-over of work to the UI thread. Any thread posts tasks; each accepted task
// calls the wake once (which makes the UI thread drain soon); the UI thread drains them in posting
// order. After Shutdown nothing is accepted and what was queued is destroyed unrun.
//
// Shutdown handlers are single-shot callables that run when the queue shuts down, unless someone
// runs them earlier through their cell (TakeAndRun): a session's deferred texture release registers
// one, so the release happens at teardown at the latest.
//
// One mutex guards every member; no task, handler or wake ever runs under it, so a task may post
// again and the wake may block briefly.
class MainThreadWorkQueue {
public:
    using Task = std::function<void()>;

    // A single-shot callable shared between the queue and whoever registered it.
    class ShutdownHandlerCell {
    public:
        explicit ShutdownHandlerCell(Task handler) : handler_(std::move(handler)) {}
        // Runs the callable when nobody has taken it yet; true when this call ran it.
        bool TakeAndRun();
        bool Taken() const;

    private:
        mutable std::mutex mutex_;  // guards handler_
        Task handler_;
    };

    MainThreadWorkQueue() = default;
    MainThreadWorkQueue(const MainThreadWorkQueue&) = delete;
    MainThreadWorkQueue& operator=(const MainThreadWorkQueue&) = delete;

    // Sets the callable that each accepted task calls once; any thread may call it.
    void SetWake(Task wake);

    // Any thread. After Shutdown the task is destroyed unrun.
    void Post(Task task);

    // UI thread: runs the tasks queued so far, in posting order, then forgets the shutdown
    // handlers that have already run.
    void Drain();

    // Any thread.
    std::shared_ptr<ShutdownHandlerCell> AddShutdownHandler(Task handler);

    // UI thread: stops accepting, destroys queued tasks unrun, forgets the wake and runs every
    // shutdown handler not run yet, in registration order.
    void Shutdown();

private:
    std::mutex mutex_;  // guards everything below
    bool accepting_ = true;
    std::vector<Task> pending_;
    std::vector<std::shared_ptr<ShutdownHandlerCell>> shutdownHandlers_;
    Task wake_;
};

}  // namespace orvelle::runner
