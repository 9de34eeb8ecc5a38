#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "channels/method_channel.h"
#include "channels/ui_thread_poster.h"
#include "compositor/host_seconds.h"
#include "main/window_service.h"
#include "native_preview/hover_mailbox.h"
#include "native_preview/native_preview_handlers.h"
#include "native_preview/native_preview_queue.h"

class QObject;

namespace orvelle::channels {
class TextureRegistrar;
}

namespace orvelle::runner {

// What the bridge is built from besides the window; tests pass their own.
struct NativePreviewBridgeOptions {
    NativePreviewHandlers handlers;
    // Where preview textures are registered and, once retired, unregistered; none: textures
    // cannot be shown, and retired ones are only let go.
    channels::TextureRegistrar* textures = nullptr;
    // The window's registrar, looked up at each use when `textures` is not set (the application
    // makes it after the window's services).
    std::function<channels::TextureRegistrar*()> textureLookup;
    HostSecondsSource hostSeconds;  // empty: HostSeconds
};

// The native end of "orvelle/native_preview": the channel and its method table, the hover
// mailbox with its worker thread, and the queue through which other threads hand export progress
// and texture releases to the UI thread. The window owns one bridge for its life.
//
// UI thread only, except EnqueueExportProgress, queue(), uiTaskPoster() and the hover mailbox.
class NativePreviewBridge final : public WindowService {
public:
    static constexpr const char* kChannelName = "orvelle/native_preview";
    // A retired texture may still be on screen for a frame or two.
    static constexpr double kTextureReleaseDelaySeconds = 0.5;
    static constexpr int kTextureReleaseTimerMs = 550;

    NativePreviewBridge(const WindowServiceContext& context, NativePreviewBridgeOptions options);
    ~NativePreviewBridge() override;

    NativePreviewBridge(const NativePreviewBridge&) = delete;
    NativePreviewBridge& operator=(const NativePreviewBridge&) = delete;

    void shutDown() override { ShutdownNativePreviewBridge(); }

    // Stops and joins the export and still jobs, answers a waiting "seekHover" false, stops and
    // joins the hover worker, disposes both previews, unregisters every texture still waiting for
    // release, closes the queue and the channel. Runs once; the destructor runs it when nobody did.
    void ShutdownNativePreviewBridge();

    // Once per wake-up: unregisters the textures whose release is due, then sends the queued
    // "exportProgress" events in order.
    void DrainNativePreviewQueue();

    // Any thread; see NativePreviewQueue.
    void EnqueueExportProgress(std::string outputPath, double progress, std::string mode) {
        queue_->EnqueueExportProgress(std::move(outputPath), progress, std::move(mode));
    }

    // Unregisters `textureId` no sooner than kTextureReleaseDelaySeconds from now, at the drain
    // that a single-shot timer starts kTextureReleaseTimerMs from now (or an earlier drain), or at
    // shutdown at the latest.
    void ReleaseTextureLater(int64_t textureId, std::shared_ptr<PreviewTexture> texture);

    // A preview texture that is replaced or disposed: unregistered by ReleaseTextureLater. Nothing
    // happens for an id below 0 or without a registrar; the reference is only dropped.
    void RetireTexture(int64_t textureId, std::shared_ptr<PreviewTexture> texture);

    const std::shared_ptr<NativePreviewQueue>& queue() const { return queue_; }
    // The way back to the UI thread for work that runs on another thread: kept by that work,
    // never the bridge. A task handed to it runs on the UI thread with this bridge, unless the
    // bridge has shut down or the window is going away by then; a dropped task is destroyed unrun,
    // possibly on the thread that posted it.
    using UiTask = std::function<void(NativePreviewBridge&)>;
    using UiTaskPoster = std::function<void(UiTask)>;
    UiTaskPoster uiTaskPoster() const;
    HoverMailbox& hoverMailbox() { return hoverMailbox_; }
    channels::TextureRegistrar* textures() const;
    double HostSecondsNow() const { return options_.hostSeconds(); }

private:
    struct DrainTarget;

    void HandleNativePreviewCall(const channels::MethodCall& call, std::unique_ptr<channels::MethodResult> result);
    void HandleExportBaseVideo(const channels::EncodableValue& arguments,
                               std::unique_ptr<channels::MethodResult> result);
    void HandleCancelExport(const channels::EncodableValue& arguments, std::unique_ptr<channels::MethodResult> result);
    void HandleSnapshotStills(const channels::EncodableValue& arguments,
                              std::unique_ptr<channels::MethodResult> result);
    void HandleSeekHover(const channels::EncodableValue& arguments, std::unique_ptr<channels::MethodResult> result);
    void StartHoverWorker();
    void RunHoverWorker();
    void Unregister(const PendingTextureRelease& release) const;

    NativePreviewBridgeOptions options_;
    std::shared_ptr<channels::UiThreadPoster::Slot> uiThread_;
    std::shared_ptr<DrainTarget> drainTarget_;
    std::shared_ptr<NativePreviewQueue> queue_;
    HoverMailbox hoverMailbox_;
    std::thread hoverWorker_;
    // Parent of the release timers, so shutdown cancels them.
    std::unique_ptr<QObject> timerContext_;
    std::shared_ptr<channels::MethodChannel> channel_;
    bool shutDown_ = false;
};

// Builds the bridge and opens its channel on the window's messenger.
std::unique_ptr<NativePreviewBridge> RegisterNativePreviewChannel(const WindowServiceContext& context,
                                                                  NativePreviewBridgeOptions options);

}  // namespace orvelle::runner
