/*
 * Posting and clearing take the same mutex, so a post either queues its task before the slot
 * closes or is refused; a queued task then checks the shared flag again, without the mutex, when
 * the UI thread runs it.
 */
#include "channels/ui_thread_poster.h"

#include <QMetaObject>
#include <QObject>

namespace orvelle::channels {

UiThreadPoster::Slot::Slot(QObject* uiContext)
    : context_(uiContext), open_(std::make_shared<std::atomic<bool>>(true)) {}

bool UiThreadPoster::Slot::post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (!open_->load() || context_.isNull()) {
        return false;
    }
    // The lambda holds the flag, not the slot, so it can run after the slot is destroyed.
    auto open = open_;
    QMetaObject::invokeMethod(
        context_.data(),
        [open, task = std::move(task)]() {
            if (open->load()) {
                task();
            }
        },
        Qt::QueuedConnection);
    return true;
}

void UiThreadPoster::Slot::clear() {
    std::lock_guard lock(mutex_);
    open_->store(false);
    context_.clear();
}

bool UiThreadPoster::Slot::isCleared() const {
    std::lock_guard lock(mutex_);
    return !open_->load();
}

UiThreadPoster::UiThreadPoster(QObject* uiContext) : slot_(std::make_shared<Slot>(uiContext)) {}

UiThreadPoster::~UiThreadPoster() { clear(); }

}  // namespace orvelle::channels
