#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "channels/method_result.h"
#include "compositor/host_seconds.h"
#include "native_preview/hover_mailbox.h"
#include "native_preview/hover_read.h"
#include "native_preview/lens_reader.h"
#include "native_preview/native_preview_requests.h"

// The hover preview of the 360 bridge: the small second preview the timeline shows while the
// pointer moves over a clip. One texture, and the bridge's hover worker, which decodes and draws
// exactly the frame asked for last (never a playback). 360 sources through "openHover", flat ones
// through "openFlatHoverVideo"; "seekHover" and "disposeHover" serve both. It shares nothing with
// the main preview but the texture retirement, so hovering never disturbs it.
//
// Threads and locks: the open and dispose handlers run on the UI thread and ServeHoverRequest on
// the hover worker. `hoverRenderLock` guards the texture, the readers, their frames and the flags
// below; the worker holds it for a whole decode and render, and the UI thread waits for it, so a
// new source never replaces readers while a frame is decoded. Readers are opened by the worker
// outside every lock. Order: `hoverRenderLock` before the mailbox's lock and before the texture's
// own; the UI-thread handlers never hold the two hover locks together.

namespace orvelle::runner {

class NativePreviewBridge;
class PreviewTexture;

// What the hover preview is built from besides the bridge; tests pass their own.
struct HoverPreviewOptions {
    // Where the texture's device comes from; empty: the default robust EGL context.
    GpuAdapter adapter;
    // The steady clock of the slow-frame lines; empty: HostSeconds.
    HostSecondsSource clock;
    // Reads the texture context's reset status while it is current; empty: glGetGraphicsResetStatus.
    std::function<uint32_t()> resetStatus;
    // Where every hover line goes; empty: NativePreviewLog.
    std::function<void(const std::string&)> log;
};

class HoverPreviewSession {
public:
    static constexpr int32_t kSphericalWidth = 320;
    static constexpr int32_t kSphericalHeight = 180;
    // A GoPro MAX hover frame slower than this, or a lens further than kMaxLensDriftMs from the
    // target or the other lens, is logged.
    static constexpr int64_t kSlowMaxFrameMs = 40;
    static constexpr double kMaxLensDriftMs = 2.0;

    explicit HoverPreviewSession(HoverPreviewOptions options = {});
    ~HoverPreviewSession();

    HoverPreviewSession(const HoverPreviewSession&) = delete;
    HoverPreviewSession& operator=(const HoverPreviewSession&) = delete;

    // "openHover" and "openFlatHoverVideo" (UI thread, after the bridge answered the argument
    // errors): switch the hover to the source at once and leave the readers to the worker. Each
    // answers `result` before returning.
    void OpenSphericalHoverPreview(NativePreviewBridge& bridge, const SphericalOpenArguments& arguments,
                                   channels::MethodResult& result);
    void OpenFlatHoverPreview(NativePreviewBridge& bridge, const FlatOpenArguments& arguments,
                              channels::MethodResult& result);
    // "disposeHover", and the bridge's shutdown: requests, readers and texture go.
    void DisposeHoverPreview(NativePreviewBridge& bridge);
    // Hover worker: the open phase (readers for the new source) and the seek phase (the frame at
    // the newest target) of one request taken from the mailbox; answers the seek reply it serves.
    void ServeHoverRequest(NativePreviewBridge& bridge, HoverRequest& request);

    // For tests and diagnostics.
    int64_t hoverTextureId();

private:
    // The caller holds `hoverRenderLock`: keeps the texture when it is healthy and of this size
    // and presentation, else retires it and registers a new one. False, with the hover closed,
    // when the registrar refused the new one.
    bool ChooseHoverTexture(NativePreviewBridge& bridge, int32_t width, int32_t height, bool useGpuSurface);
    // The caller holds `hoverRenderLock`.
    void DropHoverReadersAndFrames();
    void CloseHoverLocked(NativePreviewBridge& bridge);
    // The UI thread's part of both opens once the texture is chosen: frames, readers and flags of
    // the previous source go. The caller holds `hoverRenderLock`.
    void ResetForOpenLocked();
    // The texture could not be registered: the hover stays closed and the open fails.
    void FailHoverOpen(NativePreviewBridge& bridge, channels::MethodResult& result);
    // Worker: false when a newer open for another source superseded this one.
    bool OpenHoverReaders(NativePreviewBridge& bridge, HoverRequest& request);
    bool RenderHoverFrame(NativePreviewBridge& bridge, HoverRequest& request);
    bool RenderSphericalHoverFrame(NativePreviewBridge& bridge, HoverRequest& request, int64_t startedNs,
                                   std::unique_lock<std::mutex>& render);
    // The caller holds `hoverRenderLock`.
    void ResetHoverFramesAndPictures();
    // Whether a long read should give way: a newer request waits in the mailbox, or a UI-thread
    // handler waits for `hoverRenderLock`.
    std::function<bool()> NewerWaiting(NativePreviewBridge& bridge);
    std::unique_ptr<LensReader> MakeHoverReader(const std::shared_ptr<gpu::EglDevice>& device) const;
    void Log(const std::string& line) const;
    int64_t NowNs() const;

    HoverPreviewOptions options_;
    // UI-thread handlers waiting for or holding `hoverRenderLock` (no lock of its own).
    std::atomic<int> renderWaiters_{0};

    std::mutex hoverRenderLock_;  // guards everything below
    std::shared_ptr<PreviewTexture> hoverTexture_;
    int64_t hoverTextureId_ = -1;
    std::unique_ptr<LensReader> hoverFrontReader_;
    std::unique_ptr<LensReader> hoverBackReader_;
    std::unique_ptr<LensReader> hoverFlatReader_;
    LensGpuFrame hoverFrontFrame_;
    LensGpuFrame hoverBackFrame_;
    LensGpuFrame hoverFlatFrame_;
    // The pictures each lens showed last.
    HoverPictureCache frontPictures_;
    HoverPictureCache backPictures_;
    HoverPictureCache flatPictures_;
    // What the flat reader passed on its way to the targets, at the hover's size.
    HoverPassedPictures flatPassed_;
    bool hoverHasFrontGpu_ = false;
    bool hoverHasBackGpu_ = false;
    bool hoverHasFlatGpu_ = false;
    bool hoverLastFlatRenderOk_ = false;
    bool hoverSphericalMode_ = false;
    bool hoverEquirectMode_ = false;
    bool hoverGoProMaxMode_ = false;
    bool hoverDeviceLossLogged_ = false;
};

}  // namespace orvelle::runner
