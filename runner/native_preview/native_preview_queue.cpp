/*
 * Collects progress events and texture releases under one lock until the UI thread takes them.
 * Progress wakes that thread, releases wait for their due time, and closing empties both lists and
 * turns later entries away.
 */
#include "native_preview/native_preview_queue.h"

#include <utility>

namespace orvelle::runner {

NativePreviewQueue::NativePreviewQueue(std::function<void()> wakeUiThread)
    : wakeUiThread_(wakeUiThread ? std::make_shared<const std::function<void()>>(std::move(wakeUiThread)) : nullptr) {}

void NativePreviewQueue::EnqueueExportProgress(std::string outputPath, double progress, std::string mode) {
    // 1.7 becomes 1.0 and -0.2 becomes 0.0; a NaN fails the first comparison and becomes 1.0.
    double clamped = progress < 1.0 ? progress : 1.0;
    clamped = clamped > 0.0 ? clamped : 0.0;
    Wake wake;
    {
        const std::lock_guard lock(queueLock_);
        if (!open_) {
            return;
        }
        pendingProgress_.push_back({std::move(outputPath), clamped, std::move(mode)});
        // The copied pointer keeps the callback alive if Close drops it before the call below.
        wake = wakeUiThread_;
    }
    if (wake) {
        (*wake)();
    }
}

void NativePreviewQueue::EnqueueTextureRelease(PendingTextureRelease release) {
    {
        const std::lock_guard lock(queueLock_);
        if (open_) {
            pendingReleases_.push_back(std::move(release));
            return;
        }
    }
    // `release` (and perhaps the last reference to its texture) goes here, outside the lock.
}

NativePreviewQueue::Taken NativePreviewQueue::TakeDue(double nowSeconds) {
    Taken taken;
    const std::lock_guard lock(queueLock_);
    taken.progress.swap(pendingProgress_);
    std::vector<PendingTextureRelease> waiting;
    // At 10.5, releases due at 10.5 and 10.7 split: the first is taken, the second stays.
    for (PendingTextureRelease& release : pendingReleases_) {
        (release.dueSeconds <= nowSeconds ? taken.releases : waiting).push_back(std::move(release));
    }
    pendingReleases_.swap(waiting);
    return taken;
}

std::vector<PendingTextureRelease> NativePreviewQueue::Close() {
    std::vector<PendingTextureRelease> releases;
    std::vector<ExportProgressEvent> dropped;
    Wake wake;
    {
        const std::lock_guard lock(queueLock_);
        open_ = false;
        releases.swap(pendingReleases_);
        dropped.swap(pendingProgress_);
        // Swapped out so that the callback and dropped events are destroyed after the lock is
        // released.
        wake.swap(wakeUiThread_);
    }
    return releases;
}

}  // namespace orvelle::runner
