/*
 * Shows one still frame of a video, at a requested time, in a small texture. A UI-thread open
 * picks or registers the texture, wipes what belonged to the previous source and posts a request
 * carrying the texture's device; the caller is answered without waiting for the readers. The
 * worker hands that request to ServeHoverRequest, which opens readers outside `hoverRenderLock_`,
 * installs them under it, then decodes and draws the sought frame. Mode flags set by the open
 * choose between flat, equirect, two-lens and GoPro MAX drawing. A read that stops short of its
 * target draws nothing, and the seek answers false.
 */
#include "native_preview/hover_preview_session.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include "channels/texture_registrar.h"
#include "compositor/preview_failure.h"
#include "media/saturating_numbers.h"
#include "media/video_source_reader.h"
#include "native_preview/frame_checks.h"
#include "native_preview/main_preview_session.h"
#include "native_preview/native_preview_bridge.h"
#include "native_preview/native_preview_log.h"
#include "native_preview/preview_texture.h"

namespace orvelle::runner {

namespace {

// The least a flat hover's read accepts before its target.
constexpr double kFlatHoverToleranceMs = 1.0;

const char* HoverModeWord(bool equirect, bool goProMax) {
    if (equirect) {
        return "equirect";
    }
    return goProMax ? "goproMaxRaw" : "dual";
}

// Timestamps count 100 ns units, so 333667 becomes 33.3667 ms. The -1.0 stands for no picture and
// cannot be mistaken for a frame at time 0.
double HoverFrameMs(bool has, const LensGpuFrame& frame) {
    return has && !frame.empty() ? static_cast<double>(frame.timestamp100ns) / 10000.0 : -1.0;
}

// A UI-thread handler about to wait for `hoverRenderLock`, counted while it waits and holds it: a
// long decode on the worker gives way to it between steps instead of holding the window.
class RenderWaiter {
public:
    // Has to be declared before the lock guard in the same scope: the count then rises before the
    // thread blocks and falls only after the mutex is released. Declared after it, the worker
    // would never learn that someone is waiting.
    explicit RenderWaiter(std::atomic<int>& waiters) : waiters_(waiters) { waiters_.fetch_add(1); }
    ~RenderWaiter() { waiters_.fetch_sub(1); }
    RenderWaiter(const RenderWaiter&) = delete;
    RenderWaiter& operator=(const RenderWaiter&) = delete;

private:
    std::atomic<int>& waiters_;
};

}  // namespace

// Filling in the clock and the log here lets NowNs and Log call them unchecked. An empty
// `resetStatus` stays empty and is handed on as it is.
HoverPreviewSession::HoverPreviewSession(HoverPreviewOptions options) : options_(std::move(options)) {
    if (!options_.clock) {
        options_.clock = HostSeconds;
    }
    if (!options_.log) {
        options_.log = [](const std::string& line) { NativePreviewLog(line); };
    }
}

// Retires no texture. That happens in CloseHoverLocked, so DisposeHoverPreview has to run while
// the bridge is still there.
HoverPreviewSession::~HoverPreviewSession() = default;

void HoverPreviewSession::Log(const std::string& line) const {
    options_.log(line);
}

// Turns seconds into nanoseconds, 0.25 s into 250,000,000. Only differences between two calls are
// used, so the clock's starting point does not matter.
int64_t HoverPreviewSession::NowNs() const {
    return SaturatedInt64(options_.clock() * 1e9, 0);
}

// May block for as long as the worker decodes, because it takes the render lock without counting
// itself as a waiter. It must not be called with that lock held, since the mutex is not recursive.
int64_t HoverPreviewSession::hoverTextureId() {
    const std::lock_guard render(hoverRenderLock_);
    return hoverTextureId_;
}

std::unique_ptr<LensReader> HoverPreviewSession::MakeHoverReader(const std::shared_ptr<gpu::EglDevice>& device) const {
    return std::make_unique<LensReader>(device, options_.adapter);
}

// Leaves the texture and the mode flags alone. After a device loss the hover therefore stays
// registered, and with no readers left there is nothing to draw until the next open.
void HoverPreviewSession::DropHoverReadersAndFrames() {
    ResetHoverFramesAndPictures();
    hoverFrontReader_.reset();
    hoverBackReader_.reset();
    hoverFlatReader_.reset();
    hoverHasFlatGpu_ = false;
    hoverLastFlatRenderOk_ = false;
    hoverHasFrontGpu_ = false;
    hoverHasBackGpu_ = false;
}

// The picture caches are searched by time alone, so they must be emptied whenever the source
// changes: a picture kept from the old video at 2000 ms would otherwise be served for 2000 ms of
// the new one.
void HoverPreviewSession::ResetHoverFramesAndPictures() {
    hoverFrontFrame_.Reset();
    hoverBackFrame_.Reset();
    hoverFlatFrame_.Reset();
    frontPictures_.Clear();
    backPictures_.Clear();
    flatPictures_.Clear();
    flatPassed_.Clear();
}

// Can be called again when already closed. A texture whose registration failed has the id -1, so
// it is just released and not passed to the bridge for retirement.
void HoverPreviewSession::CloseHoverLocked(NativePreviewBridge& bridge) {
    DropHoverReadersAndFrames();
    hoverSphericalMode_ = false;
    hoverEquirectMode_ = false;
    hoverGoProMaxMode_ = false;
    if (hoverTexture_ && hoverTextureId_ >= 0) {
        bridge.RetireTexture(hoverTextureId_, hoverTexture_);
    }
    hoverTexture_.reset();
    hoverTextureId_ = -1;
}

bool HoverPreviewSession::ChooseHoverTexture(NativePreviewBridge& bridge, int32_t width, int32_t height,
                                             bool useGpuSurface) {
    // The device is tested for null before its reset status is asked for. A lost device fails this
    // test, which is how the next open recovers: it builds a new texture instead of reusing the
    // dead one.
    if (hoverTexture_ && hoverTextureId_ >= 0 && hoverTexture_->Device() != nullptr &&
        TextureDeviceResetStatus(*hoverTexture_, options_.resetStatus) == 0 &&
        hoverTexture_->MatchesSize(width, height, useGpuSurface)) {
        return true;
    }
    if (hoverTexture_ && hoverTextureId_ >= 0) {
        bridge.RetireTexture(hoverTextureId_, hoverTexture_);
    }
    hoverTexture_ = std::make_shared<PreviewTexture>(options_.adapter, width, height, useGpuSurface);
    hoverTexture_->DrawHeldViewsOnCpu();
    // Without a device the texture still shows its first picture; the worker's readers then find no
    // GPU and every seek answers false.
    hoverTexture_->EnsureDevice();
    channels::TextureRegistrar* registrar = bridge.textures();
    hoverTextureId_ = registrar != nullptr ? hoverTexture_->RegisterWith(*registrar) : -1;
    // The previous texture was already retired above, and the new one has no valid id, so closing
    // here retires nothing a second time.
    if (hoverTextureId_ < 0) {
        CloseHoverLocked(bridge);
        return false;
    }
    return true;
}

// Needs a non-null `hoverTexture_`, so it may run only after ChooseHoverTexture returned true.
// Clearing `hoverDeviceLossLogged_` lets a loss under the new source be logged once again.
void HoverPreviewSession::ResetForOpenLocked() {
    hoverTexture_->ReleaseInputResources();
    DropHoverReadersAndFrames();
    hoverSphericalMode_ = false;
    hoverEquirectMode_ = false;
    hoverGoProMaxMode_ = false;
    hoverDeviceLossLogged_ = false;
}

void HoverPreviewSession::FailHoverOpen(NativePreviewBridge& bridge, channels::MethodResult& result) {
    // A texture the application cannot show is no hover: requests for the previous source go too.
    bridge.hoverMailbox().ClearRequests();
    Log("openHover failed stage=registerTexture");
    result.error("gpu_unavailable", "Native hover preview texture unavailable.",
                 PreviewFailure{"registerTexture", 0}.ToDetails("native"));
}

void HoverPreviewSession::OpenSphericalHoverPreview(NativePreviewBridge& bridge,
                                                    const SphericalOpenArguments& arguments,
                                                    channels::MethodResult& result) {
    const SphericalSourceLayout layout = SphericalSourceLayoutOf(arguments.sourceKind);
    const bool equirect = layout == SphericalSourceLayout::equirect;
    const bool goProMax = layout == SphericalSourceLayout::goproMax;
    std::shared_ptr<gpu::EglDevice> device;
    int64_t textureId = -1;
    {
        const RenderWaiter waiting(renderWaiters_);
        const std::lock_guard render(hoverRenderLock_);
        // The size is the same for each 360 source, so going from one to the next can keep the
        // texture and its id.
        if (ChooseHoverTexture(bridge, kSphericalWidth, kSphericalHeight, false)) {
            device = hoverTexture_->Device();
            ResetForOpenLocked();
            // Set after ResetForOpenLocked, which clears all three mode flags. From here on the
            // worker's seeks take the spherical path, even before the new readers are installed.
            hoverSphericalMode_ = true;
            hoverEquirectMode_ = equirect;
            hoverGoProMaxMode_ = goProMax;
            textureId = hoverTextureId_;
        }
    }
    // Acts on the copied id with the render lock already released, because failing the open goes
    // to the mailbox, and UI handlers do not hold both locks.
    if (textureId < 0) {
        FailHoverOpen(bridge, result);
        return;
    }
    HoverMailbox& mailbox = bridge.hoverMailbox();
    // Back to defaults before the request is posted, so the first frame of the new source is not
    // drawn with the view or calibration set for the previous one.
    mailbox.SetViewport(PreviewViewport{});
    mailbox.SetCalibration(LensCalibration{});
    Log(std::string("openHover spherical kind=") + HoverModeWord(equirect, goProMax) +
        " textureId=" + std::to_string(textureId) + " source=" + SourceLogName(arguments.sourcePath) +
        " paired=" + SourceLogName(arguments.pairedLensPath));
    mailbox.PostHoverOpenRequest(arguments.sourcePath, arguments.pairedLensPath, true, equirect, goProMax,
                                 std::move(device));
    // Success means the texture is registered, not that the source could be read. A file that
    // fails to open shows up later, as seeks that answer false.
    result.success(channels::EncodableMap{
        {"textureId", textureId}, {"backend", "nativeGpu"}, {"sourceTimeMs", 0.0}, {"prototype", false}});
}

void HoverPreviewSession::OpenFlatHoverPreview(NativePreviewBridge& bridge, const FlatOpenArguments& arguments,
                                               channels::MethodResult& result) {
    std::shared_ptr<gpu::EglDevice> device;
    int64_t textureId = -1;
    {
        const RenderWaiter waiting(renderWaiters_);
        const std::lock_guard render(hoverRenderLock_);
        if (ChooseHoverTexture(bridge, arguments.width, arguments.height, arguments.useGpuSurface)) {
            device = hoverTexture_->Device();
            // Leaves all mode flags false, and that is what sends the worker down the flat path in
            // RenderHoverFrame.
            ResetForOpenLocked();
            textureId = hoverTextureId_;
        }
    }
    if (textureId < 0) {
        FailHoverOpen(bridge, result);
        return;
    }
    // The empty string is the paired path; the three false values are spherical, equirect and
    // GoPro MAX, in that order.
    bridge.hoverMailbox().PostHoverOpenRequest(arguments.sourcePath, std::string(), false, false, false,
                                               std::move(device));
    result.success(channels::EncodableMap{
        {"textureId", textureId},
        {"backend", arguments.useGpuSurface ? "nativeGpuFlatHoverSurface" : "nativeGpuFlatHoverReadback"},
        {"sourceTimeMs", 0.0}});
}

void HoverPreviewSession::DisposeHoverPreview(NativePreviewBridge& bridge) {
    // Done before taking the render lock, not under it, so the two hover locks are not held
    // together here. The wait that follows lets a read in progress end or give way before its
    // reader is destroyed.
    bridge.hoverMailbox().ClearRequests();
    const RenderWaiter waiting(renderWaiters_);
    const std::lock_guard render(hoverRenderLock_);
    CloseHoverLocked(bridge);
}

void HoverPreviewSession::ServeHoverRequest(NativePreviewBridge& bridge, HoverRequest& request) {
    // False means superseded, not unreadable. When the source could not be opened the request
    // still goes on to its seek, which finds no reader and answers false.
    if (request.open && !OpenHoverReaders(bridge, request)) {
        return;
    }
    if (!request.seek) {
        return;
    }
    const bool rendered = RenderHoverFrame(bridge, request);
    if (request.seekReply) {
        request.seekReply->success(rendered);
    }
}

// Opens into local readers first, so slow file work blocks no UI handler, and installs them in one
// step under the lock. `good` requires decoding on the GPU as well as a successful open.
bool HoverPreviewSession::OpenHoverReaders(NativePreviewBridge& bridge, HoverRequest& request) {
    std::unique_ptr<LensReader> front;
    std::unique_ptr<LensReader> back;
    std::unique_ptr<LensReader> flat;
    bool good = false;
    if (request.spherical) {
        front = MakeHoverReader(request.device);
        good = front->Open(request.sourcePath, 0) && front->usesGpu();
        if (good && !request.equirect) {
            // A paired file that exists but cannot be read fails the open: the second stream of
            // the source would show another lens than the one asked for.
            back = MakeHoverReader(request.device);
            // Chooses where the second lens comes from: stream 0 of the paired file if that file
            // exists, else stream 1 of the source itself.
            const bool paired = !request.pairedPath.empty() && SourcePathExists(request.pairedPath);
            good = (paired ? back->Open(request.pairedPath, 0) : back->Open(request.sourcePath, 1)) && back->usesGpu();
        }
    } else {
        flat = MakeHoverReader(request.device);
        good = flat->Open(request.sourcePath, 0) && flat->usesGpu();
    }
    // The readers replaced here are destroyed after the lock is let go.
    std::unique_ptr<LensReader> oldFront;
    std::unique_ptr<LensReader> oldBack;
    std::unique_ptr<LensReader> oldFlat;
    {
        // Settled under the render lock: a dispose or newer open that comes after the check waits
        // for it, so readers of a superseded source are never installed over what that call left.
        const std::lock_guard render(hoverRenderLock_);
        if (!bridge.hoverMailbox().SettleOpen(request)) {
            return false;
        }
        if (request.spherical && !good) {
            Log(std::string("hover spherical open failed kind=") + HoverModeWord(request.equirect, request.goProMax) +
                " source=" + SourceLogName(request.sourcePath));
        }
        ResetHoverFramesAndPictures();
        // All or nothing: if the back lens failed, a front reader that opened well is not
        // installed either. The exchange also removes readers of the previous source when the new
        // one is unreadable.
        oldFront = std::exchange(hoverFrontReader_, good && request.spherical ? std::move(front) : nullptr);
        oldBack = std::exchange(hoverBackReader_, good && request.spherical ? std::move(back) : nullptr);
        oldFlat = std::exchange(hoverFlatReader_, good && !request.spherical ? std::move(flat) : nullptr);
        if (hoverFlatReader_ && hoverTexture_) {
            // The sink runs inside the flat reads, which hold this lock as the copies' guard.
            int32_t copyWidth = 0;
            int32_t copyHeight = 0;
            // The copies are twice the size at which the video fits the texture, but no larger
            // than the source. For a 320x180 texture, a 1920x1080 source gives 640x360, and an
            // upright 1080x1920 one fits at 101.25x180 and gives 203x360.
            HoverPassedPictures::CopySize(hoverFlatReader_->outputWidth(), hoverFlatReader_->outputHeight(),
                                          hoverTexture_->width(), hoverTexture_->height(), copyWidth, copyHeight);
            hoverFlatReader_->CopyPassedPictures(copyWidth, copyHeight,
                                                 [this](std::shared_ptr<const Nv12Picture> picture) {
                                                     flatPassed_.Keep(std::move(picture));
                                                 },
                                                 [this](int64_t ptsUs) { return flatPassed_.Holds(ptsUs); });
        }
        hoverHasFlatGpu_ = false;
        hoverLastFlatRenderOk_ = false;
        hoverHasFrontGpu_ = false;
        hoverHasBackGpu_ = false;
    }
    return true;
}

bool HoverPreviewSession::RenderHoverFrame(NativePreviewBridge& bridge, HoverRequest& request) {
    // Taken before the lock, so the elapsed time logged for GoPro MAX frames includes the wait for
    // it.
    const int64_t startedNs = NowNs();
    std::unique_lock render(hoverRenderLock_);
    if (hoverTexture_ && hoverTexture_->Device() != nullptr) {
        const int32_t status = TextureDeviceResetStatus(*hoverTexture_, options_.resetStatus);
        // Zero means a healthy context. Otherwise each seek ends here until an open replaces the
        // texture, and the flag keeps repeated seeks from repeating the log line.
        if (status != 0) {
            if (!hoverDeviceLossLogged_) {
                hoverDeviceLossLogged_ = true;
                Log("hover device removed " + HResultText(status) + "; dropping hover reader until next open");
            }
            DropHoverReadersAndFrames();
            return false;
        }
    }
    if (hoverSphericalMode_) {
        return RenderSphericalHoverFrame(bridge, request, startedNs, render);
    }
    hoverHasFlatGpu_ = false;
    if (hoverFlatReader_) {
        HoverReadHooks hooks;
        hooks.newerWaiting = NewerWaiting(bridge);
        const HoverReadResult read =
            ReadHoverFrame(*hoverFlatReader_, request.targetMs, std::max(request.toleranceMs, kFlatHoverToleranceMs),
                           hoverFlatFrame_, flatPictures_, hooks, &flatPassed_);
        // A read that gave way counts like a failed one: the frame may then hold a picture from
        // partway to the target, which must not be shown.
        hoverHasFlatGpu_ = read == HoverReadResult::reached;
    }
    const bool rendered = hoverTexture_ && hoverHasFlatGpu_ && hoverTexture_->RenderFlatGpu(hoverFlatFrame_);
    hoverLastFlatRenderOk_ = rendered;
    if (rendered) {
        // Kept only once drawn, so that hovering back to this time can be served without decoding.
        flatPictures_.Keep(hoverFlatFrame_);
        hoverTexture_->MarkFrameAvailable();
    }
    return rendered;
}

std::function<bool()> HoverPreviewSession::NewerWaiting(NativePreviewBridge& bridge) {
    HoverMailbox& mailbox = bridge.hoverMailbox();
    // The waiter count is atomic because it is read while this thread holds the very lock the
    // handler is waiting for. The mailbox is captured by reference, so the function must not
    // outlive the bridge.
    return [this, &mailbox] { return renderWaiters_.load() > 0 || mailbox.RequestWaiting(); };
}

// Entered with `render` locked and returns with it unlocked, so the caller must not touch guarded
// members afterwards.
bool HoverPreviewSession::RenderSphericalHoverFrame(NativePreviewBridge& bridge, HoverRequest& request,
                                                    int64_t startedNs, std::unique_lock<std::mutex>& render) {
    const PreviewViewport viewport = bridge.hoverMailbox().Viewport();
    const LensCalibration calibration = bridge.hoverMailbox().Calibration();
    const double target = request.targetMs;
    // The two halves of a GoPro MAX frame must be one instant: its reads are exact, without the
    // tolerance, which would let each lens stop up to that much short of its time.
    // Any other read takes a picture within the tolerance before the target (none before it
    // with a tolerance of 0).
    const double tolerance = hoverGoProMaxMode_ ? 0.0 : std::max(request.toleranceMs, 0.0);
    // Both start false, so a front lens that misses its target also leaves the back unread, and no
    // frame left from an earlier seek is drawn.
    hoverHasBackGpu_ = false;
    hoverHasFrontGpu_ = false;
    if (hoverFrontReader_) {
        HoverReadHooks hooks;
        hooks.newerWaiting = NewerWaiting(bridge);
        hoverHasFrontGpu_ = ReadHoverFrame(*hoverFrontReader_, target, tolerance, hoverFrontFrame_, frontPictures_,
                                           hooks) == HoverReadResult::reached;
    }
    // The back lens is read at the front frame's own time, so both show the same instant.
    if (!hoverEquirectMode_ && hoverHasFrontGpu_ && hoverBackReader_) {
        HoverReadHooks hooks;
        hooks.newerWaiting = NewerWaiting(bridge);
        // ReadHoverFrame raises the tolerance of 0.0 to its floor of 1 ms: with the front at
        // 33.3667 ms, a back picture from 32.3667 ms on is accepted.
        hoverHasBackGpu_ = ReadHoverFrame(*hoverBackReader_, HoverFrameMs(true, hoverFrontFrame_), 0.0,
                                          hoverBackFrame_, backPictures_, hooks) == HoverReadResult::reached;
    }
    bool rendered = false;
    if (hoverTexture_ && hoverHasFrontGpu_) {
        // Equirect needs the front frame alone. The other two modes draw only with both lenses
        // present, and calibration applies only to the plain two-lens one.
        if (hoverEquirectMode_) {
            rendered = hoverTexture_->RenderEquirectGpu(hoverFrontFrame_, viewport);
        } else if (hoverHasBackGpu_) {
            rendered = hoverGoProMaxMode_
                           ? hoverTexture_->RenderGoProMaxEacGpu(hoverFrontFrame_, hoverBackFrame_, viewport)
                           : hoverTexture_->RenderGpu(hoverFrontFrame_, hoverBackFrame_, viewport, calibration);
        }
    }
    if (rendered) {
        frontPictures_.Keep(hoverFrontFrame_);
        if (hoverHasBackGpu_) {
            backPictures_.Keep(hoverBackFrame_);
        }
        hoverTexture_->MarkFrameAvailable();
    }
    // The times and the mode are copied while the lock is still held, since an open may change the
    // members as soon as it is released. Logging then delays no waiting handler.
    const double frontMs = HoverFrameMs(hoverHasFrontGpu_, hoverFrontFrame_);
    const double backMs = HoverFrameMs(hoverHasBackGpu_, hoverBackFrame_);
    const bool goProMax = hoverGoProMaxMode_;
    render.unlock();
    if (goProMax) {
        // Whole milliseconds, rounded down: 40.9 ms counts as 40 and is not slow, 41 ms is. A
        // front lens at 997.5 ms for a target of 1000 is 2.5 ms off and gets logged however fast
        // it was.
        const int64_t elapsedMs = (NowNs() - startedNs) / 1'000'000;
        if (!rendered || elapsedMs > kSlowMaxFrameMs || std::abs(frontMs - target) > kMaxLensDriftMs ||
            std::abs(backMs - frontMs) > kMaxLensDriftMs) {
            Log("hover MAX exact targetMs=" + NativePreviewLogNumber(target) +
                " frontMs=" + NativePreviewLogNumber(frontMs) + " backMs=" + NativePreviewLogNumber(backMs) +
                " elapsedMs=" + std::to_string(elapsedMs) + " rendered=" + (rendered ? "true" : "false"));
        }
    }
    return rendered;
}

}  // namespace orvelle::runner
