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
    // `uiContext` lives on the UI thread; queued tasks run in its thread.
    explicit UiThreadPoster(QObject* uiContext);
    ~UiThreadPoster();

    UiThreadPoster(const UiThreadPoster&) = delete;
    UiThreadPoster& operator=(const UiThreadPoster&) = delete;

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

}  // namespace orvelle::channels
