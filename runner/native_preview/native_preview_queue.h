#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvelle::runner {

class PreviewTexture;

// One "exportProgress" event waiting for the UI thread.
struct ExportProgressEvent {
    std::string outputPath;  // as the export's caller sent it
    double progress = 0.0;   // 0..1
    std::string mode;        // "d3d_nv12" or "cpu_bgra"

    bool operator==(const ExportProgressEvent&) const = default;
};

// A retired preview texture waiting to be unregistered once `dueSeconds` (host seconds) has
// passed; the reference keeps the texture alive until then.
struct PendingTextureRelease {
    int64_t textureId = -1;
    std::shared_ptr<PreviewTexture> texture;
    double dueSeconds = 0.0;
};

// The 360 bridge's hand-over of work to the UI thread: export progress events and delayed texture
// releases, guarded by `queueLock` (a leaf: nothing else is called while it is held).
//
// Export and still jobs run on detached threads that may outlive the bridge, so they hold this
// link, never the bridge: once the bridge has closed it, their events are dropped and nothing
// wakes the UI thread any more.
class NativePreviewQueue {
public:
    // `wakeUiThread` asks the UI thread to drain soon; any thread may call it.
    explicit NativePreviewQueue(std::function<void()> wakeUiThread);

    NativePreviewQueue(const NativePreviewQueue&) = delete;
    NativePreviewQueue& operator=(const NativePreviewQueue&) = delete;

    // Any thread. Clamps `progress` to [0, 1], queues the event and then, outside the lock, wakes
    // the UI thread. Dropped once the queue is closed.
    void EnqueueExportProgress(std::string outputPath, double progress, std::string mode);

    // Any thread. Queues a texture release without waking anyone (its own timer drains it).
    // Dropped once the queue is closed: the bridge has unregistered everything by then.
    void EnqueueTextureRelease(PendingTextureRelease release);

    struct Taken {
        std::vector<ExportProgressEvent> progress;
        std::vector<PendingTextureRelease> releases;
    };
    // UI thread: every queued progress event, and the releases due at `nowSeconds`, each in the
    // order queued; releases not due yet stay in their order.
    Taken TakeDue(double nowSeconds);

    // UI thread, at bridge shutdown: refuses everything from now on, drops the queued events and
    // the wake-up, and hands back every release still waiting, due or not.
    std::vector<PendingTextureRelease> Close();

private:
    using Wake = std::shared_ptr<const std::function<void()>>;

    std::mutex queueLock_;  // guards everything below
    std::vector<ExportProgressEvent> pendingProgress_;
    std::vector<PendingTextureRelease> pendingReleases_;
    Wake wakeUiThread_;
    bool open_ = true;
};

}  // namespace orvelle::runner
