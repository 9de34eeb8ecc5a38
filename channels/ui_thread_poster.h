#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include <QPointer>

class QObject;

namespace orvelle::channels {

// Hands work from any thread to the UI thread. The main window owns the slot and clears it
// first thing at teardown; from then on posts are dropped and tasks already queued do not run,
// so late work from worker threads never touches a half-destroyed window.
class UiThreadPoster {
public:
    // The poster's state, shared with whoever must post after the poster itself may be gone (a
    // reply completed on a job thread, a wake-up held by a detached job): once the poster is
    // cleared or destroyed, posts through the slot are dropped.
    class Slot {
    public:
        explicit Slot(QObject* uiContext);

        // Thread-safe. Returns false when the slot has been cleared and the task was dropped.
        bool post(std::function<void()> task);
        // Thread-safe; idempotent.
        void clear();
        bool isCleared() const;

    private:
        mutable std::mutex mutex_;  // guards context_
        QPointer<QObject> context_;
        // Shared with every queued task so a task queued before clear() is skipped when it runs.
        std::shared_ptr<std::atomic<bool>> open_;
    };

    // `uiContext` lives on the UI thread; queued tasks run in its thread.
    explicit UiThreadPoster(QObject* uiContext);
    ~UiThreadPoster();

    UiThreadPoster(const UiThreadPoster&) = delete;
    UiThreadPoster& operator=(const UiThreadPoster&) = delete;

    // Thread-safe. Returns false when the slot has been cleared and the task was dropped.
    bool post(std::function<void()> task) { return slot_->post(std::move(task)); }

    // Thread-safe; idempotent.
    void clear() { slot_->clear(); }

    bool isCleared() const { return slot_->isCleared(); }

    // The shared slot, for posts that may come after this poster is destroyed.
    const std::shared_ptr<Slot>& slot() const { return slot_; }

private:
    std::shared_ptr<Slot> slot_;
};

}  // namespace orvelle::channels
