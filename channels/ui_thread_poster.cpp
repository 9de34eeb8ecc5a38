#include "channels/ui_thread_poster.h"

#include <QMetaObject>
#include <QObject>

namespace orvelle::channels {

UiThreadPoster::UiThreadPoster(QObject* uiContext)
    : context_(uiContext), open_(std::make_shared<std::atomic<bool>>(true)) {}

UiThreadPoster::~UiThreadPoster() { clear(); }

bool UiThreadPoster::post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (!open_->load() || context_.isNull()) {
        return false;
    }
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

void UiThreadPoster::clear() {
    std::lock_guard lock(mutex_);
    open_->store(false);
    context_.clear();
}

bool UiThreadPoster::isCleared() const {
    std::lock_guard lock(mutex_);
    return !open_->load();
}

}  // namespace orvelle::channels
