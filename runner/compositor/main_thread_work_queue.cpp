/*
 * Carries tasks from any thread to the one that drains them. Post appends under the mutex and
 * calls the wake after releasing it; Drain and Shutdown swap the shared lists into locals and work
 * through those unlocked. Shutdown handlers sit in cells with their own mutex, so a handler runs
 * once whether its holder or Shutdown gets there first.
 */
#include "compositor/main_thread_work_queue.h"

#include <algorithm>
#include <utility>

namespace orvelle::runner {

bool MainThreadWorkQueue::ShutdownHandlerCell::TakeAndRun() {
    Task handler;
    {
        const std::lock_guard lock(mutex_);
        handler = std::move(handler_);
        // A moved-from std::function has an unspecified state, and Taken relies on an empty
        // handler_ to mean taken.
        handler_ = nullptr;
    }
    if (!handler) {
        return false;
    }
    handler();
    return true;
}

bool MainThreadWorkQueue::ShutdownHandlerCell::Taken() const {
    const std::lock_guard lock(mutex_);
    return !handler_;
}

void MainThreadWorkQueue::SetWake(Task wake) {
    const std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

void MainThreadWorkQueue::Post(Task task) {
    Task wake;
    {
        std::unique_lock lock(mutex_);
        if (!accepting_) {
            lock.unlock();
            return;  // `task` is destroyed here, outside the lock
        }
        pending_.push_back(std::move(task));
        wake = wake_;
    }
    if (wake) {
        wake();
    }
}

void MainThreadWorkQueue::Drain() {
    std::vector<Task> tasks;
    {
        const std::lock_guard lock(mutex_);
        // A task that posts while this batch runs adds to the emptied pending_, so its task waits
        // for the next Drain.
        tasks.swap(pending_);
    }
    for (Task& task : tasks) {
        task();
    }
    // Destroys the tasks before locking, because a captured object's destructor may post and
    // mutex_ is not recursive.
    tasks.clear();
    const std::lock_guard lock(mutex_);
    std::erase_if(shutdownHandlers_, [](const std::shared_ptr<ShutdownHandlerCell>& cell) { return cell->Taken(); });
}

std::shared_ptr<MainThreadWorkQueue::ShutdownHandlerCell> MainThreadWorkQueue::AddShutdownHandler(Task handler) {
    auto cell = std::make_shared<ShutdownHandlerCell>(std::move(handler));
    const std::lock_guard lock(mutex_);
    shutdownHandlers_.push_back(cell);
    return cell;
}

void MainThreadWorkQueue::Shutdown() {
    std::vector<Task> dropped;
    std::vector<std::shared_ptr<ShutdownHandlerCell>> handlers;
    Task wake;
    {
        const std::lock_guard lock(mutex_);
        accepting_ = false;
        dropped.swap(pending_);
        wake.swap(wake_);
        handlers.swap(shutdownHandlers_);
    }
    // Dropped tasks and the wake may own resources whose destructors post again; they are
    // released here, outside the lock, where such a post is simply refused.
    dropped.clear();
    wake = nullptr;
    for (const auto& cell : handlers) {
        cell->TakeAndRun();
    }
}

}  // namespace orvelle::runner
