// "seek" of the main 360 preview and the re-render of the frames it holds.
#include <cmath>
#include <mutex>
#include <string>

#include "native_preview/lens_pair_read.h"
#include "native_preview/main_preview_session.h"
#include "native_preview/native_preview_log.h"
#include "native_preview/preview_texture.h"

namespace orvelle::runner {

namespace {

// Seeks show the nearest frame at or after the target. The read is exact so that a short forward
// read (no file seek) decodes on until it reaches the target instead of stopping a few frames short.
constexpr bool kSeekAllowsSeek = true;
constexpr bool kSeekKeepsIfAhead = false;
// Serves both as the window in which a held frame counts as sitting at the target and as the
// tolerance given to the readers. For a target of 1000 ms, a held frame at 1000.8 ms answers and
// one at 1001.2 ms is read anew.
constexpr double kSeekToleranceMs = 1.0;
constexpr bool kSeekExact = true;
// What a lens decoded ahead answers a seek with: the picture at the target, never a later one.
constexpr double kSeekKeepsAheadMs = 0.0;

// The held frame already answers a paused seek when it sits at the target, or when it is the frame
// the previous seek to this same target showed. Reading again would give the frame after it.
bool SeekHeldFrameAnswers(bool has, const LensGpuFrame& frame, double targetMs, double lastTargetMs,
                          int64_t lastFrame100ns) {
    if (!has || frame.empty()) {
        return false;
    }
    // Timestamps count units of 100 ns, so 10,000 of them make a millisecond: 10,166,667 becomes
    // about 1016.67 ms.
    const double frameMs = static_cast<double>(frame.timestamp100ns) / 10000.0;
    // The second test covers a target that lies between two frames. A seek to 1000 ms may show the
    // frame at 1016.7 ms, which misses the tolerance by far, yet the same seek sent again must
    // keep it. Both the target and the timestamp have to match, so a frame that has replaced the
    // remembered one is not mistaken for it.
    return std::abs(frameMs - targetMs) <= kSeekToleranceMs ||
           (targetMs == lastTargetMs && frame.timestamp100ns == lastFrame100ns);
}

const char* SeekFlagWord(bool value) {
    return value ? "true" : "false";
}

// A lens frame's time for the log; -1 without a frame.
std::string SeekFrameMs(bool has, const LensGpuFrame& frame) {
    return NativePreviewLogNumber(has && !frame.empty() ? static_cast<double>(frame.timestamp100ns) / 10000.0 : -1.0);
}

}  // namespace

// Records the new playhead under stateLock_, then either leaves the picture to the playback thread
// or draws it here under renderLock_. A paused seek keeps the held frame if it answers, otherwise
// reads one, then remembers what it got and renders it in the open mode. The state lock is
// released before the render lock is tried, so a slow decode does not block callers that only need
// the playhead or the view.
void MainPreviewSession::SeekPreview(const SeekArguments& arguments) {
    const double target = arguments.sourceTimeMs;
    const std::string requested = arguments.assetId.value_or(std::string());
    // Counted before the asset check, so a dropped seek uses up a number too and its log line can
    // be told apart.
    const int64_t generation = ++seekGeneration_;
    const std::string gen = std::to_string(generation);
    // Read once, so that the anchor update and the early return below act on the same answer even
    // if playback starts or stops in between.
    const bool isPlaying = playing_.load();
    double safe = 0.0;
    PreviewViewport viewport;
    LensCalibration calibration;
    {
        const std::lock_guard state(stateLock_);
        // A seek that names no asset applies to whatever is open. One that names another asset
        // leaves before the playhead or the anchor is touched.
        if (!requested.empty() && requested != assetId_) {
            Log("seek dropped gen=" + gen + " reason=assetMismatch requestAsset=" + requested +
                " openAsset=" + assetId_ + " sourceMs=" + NativePreviewLogNumber(target) +
                " openGen=" + std::to_string(openGeneration_));
            return;
        }
        safe = ClampSourceTimeMs(target);
        if (std::abs(target - safe) > kClampLogThresholdMs) {
            Log("seek clamped gen=" + gen + " reason=sourceRange requestedMs=" + NativePreviewLogNumber(target) +
                " safeMs=" + NativePreviewLogNumber(safe) + " sourceInMs=" + NativePreviewLogNumber(sourceInMs_) +
                " sourceOutMs=" + NativePreviewLogNumber(sourceOutMs_));
        }
        playheadMs_ = safe;
        if (isPlaying) {
            // The anchor pairs a source time with the clock reading it belongs to, as PlayPreview
            // sets it. Both change under one hold of the lock, so no other holder sees the new
            // time with the old clock.
            anchorMs_ = safe;
            anchorTimeNs_ = NowNs();
            seekWhilePlaying_.store(true);
        }
        // Copied while the lock is held, so the render below works with one consistent view even
        // if the viewport or calibration is set during the decode.
        viewport = viewport_;
        calibration = calibration_;
    }

    const int64_t now = NowNs();
    // The first seeks are all logged, later ones only when enough time has passed since the last
    // logged one. The flag also governs this seek's later skip and failure lines, and with them
    // the CheckDeviceRemoved calls; the dropped, clamped and slow lines ignore it.
    const bool logged =
        generation <= kAlwaysLoggedSeeks || lastSeekLogNs_ == 0 || now - lastSeekLogNs_ > kSeekLogSpacingNs;
    if (logged) {
        lastSeekLogNs_ = now;
        Log("seek gen=" + gen + " openGen=" + std::to_string(openGeneration_) +
            " sourceMs=" + NativePreviewLogNumber(safe) + " playing=" + SeekFlagWord(isPlaying) +
            " mode=" + ModeWord() + " textureId=" + std::to_string(mainTextureId_));
    }
    if (isPlaying) {
        // The playback thread shows the new time at its next tick.
        if (logged) {
            Log("seek delegated gen=" + gen + " reason=playbackActive");
        }
        return;
    }

    // The seek draws the newest view itself: a view change still waiting is dropped, one being
    // drawn is let finish so the seek's picture comes after it.
    viewRenders_.Cancel();
    // A seek never waits for a render in progress: the playhead is set, the picture follows.
    const std::unique_lock render(renderLock_, std::try_to_lock);
    if (!render.owns_lock()) {
        if (logged) {
            Log("seek skipped gen=" + gen + " reason=renderLockBusy playing=false");
        }
        return;
    }
    const int64_t started = NowNs();
    const char* slowMode = "dual";
    bool lensPairShown = false;
    if (flatMode_) {
        slowMode = "flat";
        // Without a reader, or when the held frame answers, the frame and its flag stay as they
        // are and are simply drawn again.
        if (flatReader_ &&
            !SeekHeldFrameAnswers(hasFlatGpu_, flatGpuFrame_, safe, lastSeekTargetMs_, lastSeekFrame100ns_)) {
            hasFlatGpu_ = flatReader_->ReadGpuFrameAt(safe, flatGpuFrame_, kSeekAllowsSeek, kSeekKeepsIfAhead,
                                                      kSeekToleranceMs, kSeekExact);
        }
        RememberSeekFrame(safe, hasFlatGpu_, flatGpuFrame_);
        // The chain stops at the first false part, so the texture is not touched when it is null
        // and an absent frame is not rendered.
        lastFlatRenderOk_ = mainTexture_ && hasFlatGpu_ && mainTexture_->RenderFlatGpu(flatGpuFrame_);
        if (lastFlatRenderOk_) {
            mainTexture_->MarkFrameAvailable();
        } else if (logged) {
            Log("seek render failed gen=" + gen + " mode=flat hasGpu=" + SeekFlagWord(hasFlatGpu_));
            CheckDeviceRemoved("seek-flat");
        }
    } else if (equirectMode_) {
        slowMode = "equirect";
        if (frontReader_ &&
            !SeekHeldFrameAnswers(hasFrontGpu_, frontGpuFrame_, safe, lastSeekTargetMs_, lastSeekFrame100ns_)) {
            // The callback runs only when the read-ahead has no picture for this time.
            // ReadLensAhead calls HandBack before it, so the direct read starts after the
            // read-ahead has given up the reader.
            hasFrontGpu_ = ReadLensAhead(frontAhead_, safe, kSeekKeepsAheadMs, frontGpuFrame_, hasFrontGpu_, [&] {
                return frontReader_->ReadGpuFrameAt(safe, frontGpuFrame_, kSeekAllowsSeek, kSeekKeepsIfAhead,
                                                    kSeekToleranceMs, kSeekExact);
            });
        }
        RememberSeekFrame(safe, hasFrontGpu_, frontGpuFrame_);
        const bool rendered = mainTexture_ && hasFrontGpu_ && mainTexture_->RenderEquirectGpu(frontGpuFrame_, viewport);
        if (!rendered && mainTexture_ && mainTexture_->greenRejected()) {
            // The next read decodes afresh instead of showing the refused frame again.
            hasFrontGpu_ = false;
            frontGpuFrame_.Reset();
        }
        if (rendered) {
            mainTexture_->MarkFrameAvailable();
            // Started only once a picture has been drawn, since Start is given the held frame
            // along with the reader to go on from.
            StartReadAheads();
        } else if (logged) {
            Log("seek render failed gen=" + gen + " mode=equirect hasFrontGpu=" + SeekFlagWord(hasFrontGpu_));
            CheckDeviceRemoved("seek-equirect");
        }
    } else {
        // Only the front frame's time is compared, because RememberSeekFrame is given the front
        // frame alone. The back frame merely has to exist here; whether the two fit together in
        // time is decided by GpuLensPairValid below.
        const bool pairHeld =
            hasBackGpu_ && !backGpuFrame_.empty() &&
            SeekHeldFrameAnswers(hasFrontGpu_, frontGpuFrame_, safe, lastSeekTargetMs_, lastSeekFrame100ns_);
        if (!pairHeld) {
            // Each lens takes its picture from what it decoded ahead when that reaches the target.
            const auto readLens = [&](PausedReadAhead& ahead, LensReader* reader, LensGpuFrame& frame, bool has) {
                return reader != nullptr && ReadLensAhead(ahead, safe, kSeekKeepsAheadMs, frame, has, [&] {
                           return reader->ReadGpuFrameAt(safe, frame, kSeekAllowsSeek, kSeekKeepsIfAhead,
                                                         kSeekToleranceMs, kSeekExact);
                       });
            };
            // Each callback writes only its own lens's frame and flag. Both must be settled before
            // the front frame is remembered and the pair is checked.
            ReadLensPairTogether(
                [&] { hasFrontGpu_ = readLens(frontAhead_, frontReader_.get(), frontGpuFrame_, hasFrontGpu_); },
                [&] { hasBackGpu_ = readLens(backAhead_, backReader_.get(), backGpuFrame_, hasBackGpu_); });
        }
        RememberSeekFrame(safe, hasFrontGpu_, frontGpuFrame_);
        if (mainTexture_ && GpuLensPairValid()) {
            // The calibration goes only to the dual-lens render; the GoPro Max render takes just
            // the two frames and the viewport.
            lensPairShown = goproMaxMode_
                                ? mainTexture_->RenderGoProMaxEacGpu(frontGpuFrame_, backGpuFrame_, viewport)
                                : mainTexture_->RenderGpu(frontGpuFrame_, backGpuFrame_, viewport, calibration);
        }
        if (lensPairShown) {
            // A shown pair ends the run of refusals, so the streak counts only refusals in a row:
            // refused, shown, refused leaves it at 1, not 2.
            greenCorruptStreak_ = 0;
            mainTexture_->MarkFrameAvailable();
            StartReadAheads();
        } else if (mainTexture_ && mainTexture_->greenRejected()) {
            // A refused pair does not fall through to the CPU frames below. Its frames are dropped
            // instead, and the readers are reopened if this was not the first refusal in a row.
            HandleDualRejection("", "dual_green_corrupt_seek");
        } else {
            if (logged) {
                Log("seek gpu render failed gen=" + gen + " mode=dual hasFrontGpu=" + SeekFlagWord(hasFrontGpu_) +
                    " hasBackGpu=" + SeekFlagWord(hasBackGpu_) + " frontMs=" +
                    SeekFrameMs(hasFrontGpu_, frontGpuFrame_) + " backMs=" + SeekFrameMs(hasBackGpu_, backGpuFrame_));
                CheckDeviceRemoved("seek-dual");
            }
            if (!goproMaxMode_) {
                // The CPU reads move the readers on their own.
                EndReadAheads();
                hasFrontCpu_ = frontReader_ && frontReader_->ReadCpuFrameAt(safe, frontCpuFrame_, false);
                hasBackCpu_ = backReader_ && backReader_->ReadCpuFrameAt(safe, backCpuFrame_, false);
                // The CPU frames are held to the same pairing rule as the GPU ones. Drawing them
                // leaves lensPairShown false, so a slow fallback can still be logged.
                if (mainTexture_ && CpuLensPairValid()) {
                    RenderCpuFallback();
                }
            }
        }
    }
    // The flag is set only by the GPU lens pair, so flat and equirect seeks are timed even when
    // they succeed. The division cuts off fractions: 249,900,000 ns counts as 249 ms.
    if (!lensPairShown) {
        const int64_t elapsedMs = (NowNs() - started) / 1'000'000;
        if (elapsedMs >= kSlowSeekMs) {
            Log("seek slow gen=" + gen + " mode=" + slowMode + " elapsedMs=" + std::to_string(elapsedMs));
        }
    }
}

// Stores which frame answered which target, for SeekHeldFrameAnswers. It also runs when a held
// frame was kept: a frame at 1000.0 ms that answers a seek to 1000.5 ms is remembered under
// 1000.5. Without a frame both values become -1.
void MainPreviewSession::RememberSeekFrame(double targetMs, bool has, const LensGpuFrame& frame) {
    lastSeekTargetMs_ = has && !frame.empty() ? targetMs : -1.0;
    lastSeekFrame100ns_ = has && !frame.empty() ? frame.timestamp100ns : -1;
}

// Returns copies taken under one lock, so the viewport and the calibration belong to the same
// moment. The callers fetch them before going for renderLock_, which keeps the two locks from
// being nested.
std::pair<PreviewViewport, LensCalibration> MainPreviewSession::RequestedView() {
    const std::lock_guard state(stateLock_);
    return {viewport_, calibration_};
}

// Gives up when another render holds the lock, whereas RenderRequestedView waits for it.
void MainPreviewSession::RenderCurrent() {
    const auto [viewport, calibration] = RequestedView();
    const std::unique_lock render(renderLock_, std::try_to_lock);
    if (!render.owns_lock()) {
        Log("render current skipped reason=renderLockBusy");
        return;
    }
    RenderCurrentLocked(viewport, calibration);
}

void MainPreviewSession::RenderRequestedView() {
    const auto [viewport, calibration] = RequestedView();
    // Playback may have begun since the view was asked for; a paused redraw then has nothing to
    // add.
    if (playing_.load()) {
        return;
    }
    const std::lock_guard render(renderLock_);
    RenderCurrentLocked(viewport, calibration);
}

// Draws the frames already held with the given view and reads no new picture itself. The caller
// must hold renderLock_, because the frames, their flags and the streak change here.
void MainPreviewSession::RenderCurrentLocked(const PreviewViewport& viewport, const LensCalibration& calibration) {
    if (!mainTexture_) {
        return;
    }
    if (flatMode_) {
        lastFlatRenderOk_ = hasFlatGpu_ && mainTexture_->RenderFlatGpu(flatGpuFrame_);
        if (lastFlatRenderOk_) {
            mainTexture_->MarkFrameAvailable();
        }
        return;
    }
    if (equirectMode_) {
        if (hasFrontGpu_ && mainTexture_->RenderEquirectGpu(frontGpuFrame_, viewport)) {
            mainTexture_->MarkFrameAvailable();
        } else if (mainTexture_->greenRejected()) {
            // Flag and frame are cleared together, so the next seek finds no held frame to answer
            // with and has to read one.
            hasFrontGpu_ = false;
            frontGpuFrame_.Reset();
        }
        return;
    }
    const bool rendered =
        GpuLensPairValid() &&
        (goproMaxMode_ ? mainTexture_->RenderGoProMaxEacGpu(frontGpuFrame_, backGpuFrame_, viewport)
                       : mainTexture_->RenderGpu(frontGpuFrame_, backGpuFrame_, viewport, calibration));
    if (rendered) {
        greenCorruptStreak_ = 0;
        mainTexture_->MarkFrameAvailable();
    } else if (mainTexture_->greenRejected()) {
        HandleDualRejection(" caller=renderCurrent", "dual_green_corrupt_render_current");
    } else if (!goproMaxMode_ && CpuLensPairValid()) {
        // The CPU pair comes last: it is drawn only when the GPU pair was missing, mismatched or
        // failed for a reason other than a green refusal.
        RenderCpuFallback();
    }
}

}  // namespace orvelle::runner
