// "open" of the main 360 preview and the reopening of its lens readers.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "channels/texture_registrar.h"
#include "compositor/preview_failure.h"
#include "native_preview/main_preview_session.h"
#include "native_preview/native_preview_bridge.h"
#include "native_preview/native_preview_log.h"
#include "native_preview/preview_texture.h"

namespace orvelle::runner {

namespace {

// Opens a 360 source for the main preview on the UI thread, with the slow part elsewhere. An open
// drops the previous readers, picks or creates the registered texture, resets the session under
// its locks, then lets a background thread open a separate set of readers. The finishing step puts
// those into the session only when every lens the layout needs has opened in GPU configuration;
// otherwise it answers with an error. Reopening builds fresh readers for the current source in the
// calling thread and keeps the old ones until the new ones have passed the same checks.
const char* OpenLayoutWord(SphericalSourceLayout layout) {
    switch (layout) {
        case SphericalSourceLayout::equirect:
            return "equirect";
        case SphericalSourceLayout::goproMax:
            return "goproMaxRaw";
        case SphericalSourceLayout::dual:
            break;
    }
    return "dual";
}

const char* OpenFlagWord(bool value) {
    return value ? "true" : "false";
}

// The back lens: the paired file when there is one and it opens, else the source's second video
// stream.
bool OpenBackLens(const std::function<bool(LensReader&, const std::string&, int32_t)>& open, LensReader& reader,
                  const std::string& pairedPath, const std::string& sourcePath) {
    // A paired file carries its lens as video stream 0, while a single file carries the back lens
    // as stream 1. When the paired file fails, the same reader object is opened a second time on
    // the source, so true does not tell which of the two was used.
    return (!pairedPath.empty() && open(reader, pairedPath, 0)) || open(reader, sourcePath, 1);
}

}  // namespace

// Leaves a registered texture in `mainTexture_` and returns true, or answers `result` itself and
// returns false, after which the caller must not answer again. It compares `layout` with the mode
// flags of the previous open, so it has to run before those flags are changed.
bool MainPreviewSession::ChooseMainTexture(NativePreviewBridge& bridge, SphericalSourceLayout layout,
                                           int64_t generation, channels::MethodResult& result) {
    const std::string nextKind = OpenLayoutWord(layout);
    if (mainTexture_ && mainTextureId_ >= 0) {
        // Dual is the layout with both flags false. Going from dual to goproMax differs in the
        // second comparison only, from equirect to goproMax in both, and dual to dual in neither,
        // which keeps the texture.
        const bool layoutChanged = equirectMode_ != (layout == SphericalSourceLayout::equirect) ||
                                   goproMaxMode_ != (layout == SphericalSourceLayout::goproMax);
        const char* reason = nullptr;
        // The order matters: a lost device retires the texture whatever the modes are. After a
        // flat session only the size and presentation count, because a flat open clears both
        // layout flags and they say nothing about a change then.
        if (deviceLossReported_.load()) {
            // A lost device stays lost: only a new texture brings a new one.
            reason = "deviceLost";
        } else if (flatMode_ && !mainTexture_->MatchesSize(kTextureWidth, kTextureHeight, false)) {
            // The 360 preview is always a read-back picture of 960 x 540, so the green test can run.
            reason = "flatTextureMismatch";
        } else if (!flatMode_ && layoutChanged) {
            reason = "topologySwitch";
        }
        if (reason != nullptr) {
            // The bridge gets the id and the texture together, before the session forgets both;
            // clearing them here is what leads to the creation of a new texture below.
            bridge.RetireTexture(mainTextureId_, mainTexture_);
            mainTexture_.reset();
            mainTextureId_ = -1;
            Log(std::string("retired spherical texture reason=") + reason + " gen=" + std::to_string(generation) +
                " nextKind=" + nextKind);
        }
    }
    // Whatever is still here is registered: a flat open's texture without an id was already
    // dropped when the pending open was superseded.
    if (mainTexture_) {
        Log("reusing spherical texture gen=" + std::to_string(generation) +
            " textureId=" + std::to_string(mainTextureId_) + " presentation=pixelBufferReadback");
        return true;
    }
    // Kept in a local until registration succeeds, so a failure leaves the session with no texture
    // rather than one without an id.
    auto texture = std::make_shared<PreviewTexture>(options_.adapter);
    texture->DrawHeldViewsOnCpu();
    deviceLossReported_.store(false);
    channels::TextureRegistrar* registrar = bridge.textures();
    // Without a registrar the id is -1, which takes the same failure path as a refused
    // registration.
    const int64_t textureId = registrar != nullptr ? texture->RegisterWith(*registrar) : -1;
    if (textureId < 0) {
        // A texture the application cannot show is no preview: the open fails and nothing is kept.
        Log("open spherical failed gen=" + std::to_string(generation) + " stage=registerTexture");
        result.error("gpu_unavailable", "Native preview texture unavailable.",
                     PreviewFailure{"registerTexture", 0}.ToDetails("native"));
        return false;
    }
    mainTexture_ = std::move(texture);
    mainTextureId_ = textureId;
    Log("created spherical texture gen=" + std::to_string(generation) + " textureId=" + std::to_string(textureId) +
        " presentation=pixelBufferReadback");
    return true;
}

void MainPreviewSession::OpenSphericalPreview(NativePreviewBridge& bridge, const SphericalOpenArguments& arguments,
                                              PendingResult result) {
    // Comes before any check, so even an open that fails at once for a missing file cancels the
    // one still waiting, whose finish then finds another ticket and does nothing.
    SupersedePendingOpen();
    const std::string& sourcePath = arguments.sourcePath;
    // A negative or NaN start becomes 0, and an end that is not after the start becomes 0. For
    // example -50 to 4000 is stored as 0 to 4000, while 5000 to 3000 is stored as 5000 and 0.
    const double in = std::max(0.0, arguments.sourceInMs);
    const double out = arguments.sourceOutMs > in ? arguments.sourceOutMs : 0.0;
    const SphericalSourceLayout layout = SphericalSourceLayoutOf(arguments.sourceKind);
    const std::string kindWord = OpenLayoutWord(layout);
    // Counted before the path check, so a missing file uses up a number too.
    const std::string generation = std::to_string(++openGeneration_);
    // Checked before anything is paused or dropped: a wrong path leaves the readers and texture of
    // the current preview in place.
    if (!SourcePathExists(sourcePath)) {
        result->error("missing_file", "Native realtime preview source does not exist.");
        return;
    }
    const std::string name = SourceLogName(sourcePath);
    Log("open spherical gen=" + generation + " kind=" + kindWord + " asset=" + arguments.assetId +
        " sourceInMs=" + NativePreviewLogNumber(in) + " sourceOutMs=" + NativePreviewLogNumber(out) + " textureId=" +
        std::to_string(mainTextureId_) + " textureExists=" + OpenFlagWord(mainTexture_ != nullptr) + " source=" + name);
    PausePreview(false);
    {
        const std::lock_guard render(renderLock_);
        DropReadersAndFrames();
    }
    // On false the result has already been answered, so it must not be used or moved on from here.
    if (!ChooseMainTexture(bridge, layout, openGeneration_, *result)) {
        return;
    }
    // A reused texture may still hold input resources from the previous source.
    mainTexture_->ReleaseInputResources();
    // Every reader below is made for the texture's own device, since that is where its frames will
    // be drawn.
    const std::shared_ptr<gpu::EglDevice> device = mainTexture_->Device();
    {
        // Modes, paths and readers change under one hold of the lock, so a render never sees the
        // new layout with the old readers.
        const std::lock_guard render(renderLock_);
        flatMode_ = false;
        equirectMode_ = layout == SphericalSourceLayout::equirect;
        goproMaxMode_ = layout == SphericalSourceLayout::goproMax;
        sourcePath_ = sourcePath;
        // Filled in only when a two-lens open succeeds; for an equirect source it stays empty.
        pairedPath_.clear();
        flatReader_.reset();
        // These are unopened placeholders for the time the real readers take to open. A reader has
        // no lock, so the thread must work on readers the session cannot reach.
        frontReader_ = MakeReader(device);
        backReader_ = equirectMode_ ? nullptr : MakeReader(device);
        ClearReaderFlags();
        greenCorruptStreak_ = 0;
    }
    {
        const std::lock_guard state(stateLock_);
        assetId_ = arguments.assetId;
        sourceInMs_ = in;
        sourceOutMs_ = out;
        // Clamped after the new range is stored, so the start position is not held to the previous
        // source's range.
        playheadMs_ = ClampSourceTimeMs(0.0);
    }

    // Shared by both steps below, which keeps the readers alive on the thread even if the session
    // goes away before they have opened.
    auto opening = std::make_shared<OpeningReaders>();
    opening->front = MakeReader(device);
    opening->back = MakeReader(device);
    // Both steps run after this method has returned, so they hold copies of the paths and
    // arguments, not references to the caller's.
    OpenAwayFromUiThread(
        bridge, std::move(result),
        [opening, sourcePath, pairedPath = arguments.pairedLensPath,
         withBack = layout != SphericalSourceLayout::equirect, open = ReaderOpener()] {
            opening->frontOpened = open(*opening->front, sourcePath, 0);
            // The back lens is tried only after the front one opened. For an equirect source it
            // stays unopened and `backOpened` false, which the finishing step does not look at for
            // that layout.
            opening->backOpened =
                opening->frontOpened && withBack && OpenBackLens(open, *opening->back, pairedPath, sourcePath);
        },
        [opening, arguments](MainPreviewSession& session, NativePreviewBridge&, channels::MethodResult& answer) {
            session.FinishSphericalOpen(arguments, *opening, answer);
        });
}

// Runs on the UI thread, and only while no later open has changed the ticket. Each failure returns
// before the session's readers are replaced, so the placeholders stay, and so does the registered
// texture, ready for the next open.
void MainPreviewSession::FinishSphericalOpen(const SphericalOpenArguments& arguments, OpeningReaders& opening,
                                             channels::MethodResult& result) {
    const std::string& sourcePath = arguments.sourcePath;
    const SphericalSourceLayout layout = SphericalSourceLayoutOf(arguments.sourceKind);
    const std::string kindWord = OpenLayoutWord(layout);
    // Still the number this open was given: a later 360 open would have changed the ticket as
    // well, and this step would not run.
    const std::string generation = std::to_string(openGeneration_);
    const std::string name = SourceLogName(sourcePath);
    std::unique_ptr<LensReader> front = std::move(opening.front);
    std::unique_ptr<LensReader> back = std::move(opening.back);
    // A "play" that came while the readers opened played the empty readers: the open ends paused.
    PausePreview(false);
    if (!opening.frontOpened) {
        Log("open spherical failed gen=" + generation + " stage=frontReader kind=" + kindWord + " source=" + name);
        if (layout == SphericalSourceLayout::equirect) {
            result.error("decoder_unavailable",
                         "Linux could not decode this 360 equirectangular video through FFmpeg's decoders.");
        } else {
            result.error("decoder_unavailable",
                         "Linux could not decode the first Insta360 lens stream. Install FFmpeg's HEVC decoder or use "
                         "a machine with hardware HEVC support.");
        }
        return;
    }

    if (layout == SphericalSourceLayout::equirect) {
        // An open that succeeded may have fallen back to the CPU configuration, so success alone
        // is not enough here.
        if (!front->usesGpu()) {
            Log("open equirect failed gen=" + generation + " reason=gpuDecoderUnavailable source=" + name);
            result.error("gpu_decoder_unavailable",
                         "Linux native 360 equirectangular preview requires GPU-backed video decode.");
            return;
        }
        {
            const std::lock_guard render(renderLock_);
            // Read-aheads borrow the session's readers, so they have to end before those readers
            // are replaced.
            EndReadAheads();
            frontReader_ = std::move(front);
            backReader_.reset();
            ClearReaderFlags();
            equirectMode_ = true;
            goproMaxMode_ = false;
        }
        SeekPreview();
        Log("open equirect ready gen=" + generation + " textureId=" + std::to_string(mainTextureId_) +
            " source=" + name);
        result.success(channels::EncodableMap{{"textureId", mainTextureId_},
                                              {"backend", "nativeGpuEquirect"},
                                              {"sourceTimeMs", 0.0},
                                              {"prototype", false}});
        return;
    }

    const std::string& pairedPath = arguments.pairedLensPath;
    const std::string pairedName = SourceLogName(pairedPath);
    // False here means that both the paired file, if one was given, and the source's second video
    // stream failed.
    if (!opening.backOpened) {
        Log("open dual failed gen=" + generation + " stage=backReader source=" + name + " paired=" + pairedName);
        result.error("missing_back_lens", "Native Insta360 preview could not decode both lens streams.");
        return;
    }
    // One lens on the CPU is enough to refuse the pair, as the two are drawn together from GPU
    // frames.
    if (!front->usesGpu() || !back->usesGpu()) {
        Log("open dual failed gen=" + generation + " reason=gpuDecoderUnavailable frontGpu=" +
            OpenFlagWord(front->usesGpu()) + " backGpu=" + OpenFlagWord(back->usesGpu()) + " source=" + name);
        result.error("gpu_decoder_unavailable", "Linux native Insta360 preview requires GPU-backed HEVC decode.");
        return;
    }
    const bool goproMax = layout == SphericalSourceLayout::goproMax;
    {
        const std::lock_guard render(renderLock_);
        EndReadAheads();
        sourcePath_ = sourcePath;
        // Stored even when the back lens came from the source's second stream; a reopen then goes
        // through the same two attempts in the same order.
        pairedPath_ = pairedPath;
        frontReader_ = std::move(front);
        backReader_ = std::move(back);
        equirectMode_ = false;
        goproMaxMode_ = goproMax;
    }
    SeekPreview();
    Log(std::string("open ") + (goproMax ? "goproMaxRaw" : "dual") + " ready gen=" + generation +
        " textureId=" + std::to_string(mainTextureId_) + " source=" + name + " paired=" + pairedName);
    result.success(channels::EncodableMap{{"textureId", mainTextureId_},
                                          {"backend", goproMax ? "nativeGpuGoProMax" : "nativeGpu"},
                                          {"sourceTimeMs", 0.0},
                                          {"prototype", false}});
}

// Replaces the readers of the current 360 source after refused renders, keeping texture, range and
// playhead. It takes no lock but changes readers and frames that playback uses under
// `renderLock_`, so the caller must hold it. False means nothing was replaced.
bool MainPreviewSession::ReopenSphericalReaders(const char* reason) {
    if (!mainTexture_ || sourcePath_.empty()) {
        return false;
    }
    const std::shared_ptr<gpu::EglDevice> device = mainTexture_->Device();
    if (device == nullptr) {
        return false;
    }
    const std::string name = SourceLogName(sourcePath_);
    const auto open = ReaderOpener();
    std::unique_ptr<LensReader> front = MakeReader(device);
    // The new readers are built beside the old ones and must both open on the GPU first, so a
    // failure at either lens leaves the session as it was.
    if (!open(*front, sourcePath_, 0) || !front->usesGpu()) {
        Log(std::string("reopen spherical failed reason=") + reason + " stage=front kind=" + ModeWord() +
            " source=" + name);
        return false;
    }
    std::unique_ptr<LensReader> back;
    if (!equirectMode_) {
        back = MakeReader(device);
        if (!OpenBackLens(open, *back, pairedPath_, sourcePath_) || !back->usesGpu()) {
            Log(std::string("reopen spherical failed reason=") + reason + " stage=back kind=dual source=" + name +
                " paired=" + SourceLogName(pairedPath_));
            return false;
        }
    }
    EndReadAheads();
    frontReader_ = std::move(front);
    // Null for an equirect source, which has no back lens.
    backReader_ = std::move(back);
    ClearReaderFlags();
    // The held frames came from the old readers. Emptying them makes the next read decode a new
    // picture instead of keeping one that may be the damaged one.
    frontGpuFrame_.Reset();
    backGpuFrame_.Reset();
    mainTexture_->ReleaseInputResources();
    // The count of refused renders starts again with the new readers. A caller that needs the old
    // value, as playback does for its skip, has to read it before the reopen.
    greenCorruptStreak_ = 0;
    Log(std::string("reopen spherical ready reason=") + reason + " kind=" + ModeWord() +
        " textureId=" + std::to_string(mainTextureId_) + " source=" + name);
    return true;
}

}  // namespace orvelle::runner
