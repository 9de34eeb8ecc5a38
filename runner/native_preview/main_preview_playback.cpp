// The playback thread of the main 360 and flat preview: 60 ticks a second, each advancing the
// playhead from the clock and drawing the frame for it when something on screen would change.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "native_preview/flat_playback_ahead.h"
#include "native_preview/lens_pair_read.h"
#include "native_preview/main_preview_session.h"
#include "native_preview/native_preview_log.h"
#include "native_preview/playback_pacing.h"
#include "native_preview/preview_texture.h"

namespace orvelle::runner {

namespace {

// Playback reads keep a frame a little ahead of the playhead and decode forward from it.
constexpr bool kTickKeepsIfAhead = true;
constexpr double kTickToleranceMs = 1.0;
constexpr bool kTickExact = false;
// The rate-limited lines of the thread share one limiter.
constexpr int64_t kPlaybackLineSpacingNs = 500'000'000;
// After refused dual renders the playhead jumps past the damage, further the longer it lasts.
constexpr double kRecoverySkipStepMs = 120.0;
constexpr double kRecoverySkipMostMs = 500.0;
// A flat tick waits this long after its time for a picture the decoder is finishing, which leaves
// the rest of the tick for drawing it.
constexpr int64_t kFlatPictureWaitNs = 6'000'000;

// How long a flat tick at `tickNs` may still wait for its picture. A clock driven from outside
// (`drivenClock`) runs only while the thread sleeps: a tick has no real deadline then and takes the
// picture of its time, however long its decode takes.
int64_t FlatPictureWaitNs(bool drivenClock, int64_t tickNs, int64_t nowNs) {
    if (drivenClock) {
        return -1;
    }
    return std::max<int64_t>(tickNs + kFlatPictureWaitNs - nowNs, 0);
}

const char* PlaybackFlagWord(bool value) {
    return value ? "true" : "false";
}

}  // namespace

// What the thread drew last, so a frame already on screen is not drawn again. Empty at each start:
// the first tick after "play" always draws.
struct MainPreviewSession::PlaybackRecord {
    int64_t flatTimestamp = -1;
    int64_t frontTimestamp = -1;
    int64_t backTimestamp = -1;
    PreviewViewport viewport;
    LensCalibration calibration;
    bool rendered = false;
    // The flat footage decoded ahead of the playhead, from the first flat tick to the thread's end.
    std::unique_ptr<FlatPlaybackAhead> flatAhead;
    // The lenses' paused read-aheads gave their readers back at the first tick; what they decoded
    // is taken first.
    bool readAheadsStopped = false;
};

void MainPreviewSession::SleepUntilNs(int64_t deadlineNs) const {
    if (options_.sleepUntil) {
        options_.sleepUntil(deadlineNs);
        return;
    }
    const int64_t left = deadlineNs - NowNs();
    if (left > 0) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(left));
    }
}

bool MainPreviewSession::PlaybackLineDue() {
    const int64_t now = NowNs();
    if (lastPlaybackLogNs_ != 0 && now - lastPlaybackLogNs_ <= kPlaybackLineSpacingNs) {
        return false;
    }
    lastPlaybackLogNs_ = now;
    return true;
}

void MainPreviewSession::RunPlaybackThread(int64_t openGeneration) {
    PlaybackRecord last;
    int64_t deadline = NowNs();
    while (!stopPlayback_.load()) {
        const PlaybackTickTime tick = PlaybackTickTimeOf(NowNs(), deadline);
        if (tick.sleeps) {
            SleepUntilNs(tick.tickNs);
            if (stopPlayback_.load()) {
                break;
            }
        }
        RunPlaybackTick(tick.tickNs, openGeneration, last);
        deadline = tick.nextDeadlineNs;
    }
}

void MainPreviewSession::RunPlaybackTick(int64_t tickNs, int64_t openGeneration, PlaybackRecord& last) {
    double sourceMs = 0.0;
    PreviewViewport viewport;
    LensCalibration calibration;
    {
        const std::lock_guard state(stateLock_);
        const double clockMs = static_cast<double>(tickNs - anchorTimeNs_) / 1e6 + anchorMs_;
        sourceMs = ClampSourceTimeMs(clockMs);
        // Held at the end of the range: the clock starts again from there.
        if (std::abs(clockMs - sourceMs) > kClampLogThresholdMs) {
            anchorMs_ = sourceMs;
            anchorTimeNs_ = tickNs;
        }
        playheadMs_ = sourceMs;
        viewport = viewport_;
        calibration = calibration_;
    }
    const std::string source = NativePreviewLogNumber(sourceMs);
    const std::string generation = std::to_string(openGeneration);

    std::unique_lock render(renderLock_, std::try_to_lock);
    if (!render.owns_lock()) {
        if (PlaybackLineDue()) {
            Log("playback skipped reason=renderLockBusy openGen=" + generation + " sourceMs=" + source);
        }
        return;
    }
    const bool seekArrived = seekWhilePlaying_.exchange(false);
    if (!last.readAheadsStopped) {
        // Playback reads the lenses itself from now on: the read-aheads give way.
        StopReadAheads();
        last.readAheadsStopped = true;
    }
    std::optional<double> recoveryMs;
    int32_t recoveryStreak = 0;
    const char* failedMode = nullptr;
    bool fallbackShown = false;

    if (flatMode_) {
        // Until the first picture is decoded there is nothing to draw, which is no failure.
        bool waitingForPicture = false;
        if (flatReader_) {
            if (!last.flatAhead) {
                last.flatAhead = std::make_unique<FlatPlaybackAhead>(*flatReader_, sourceMs, flatGpuFrame_);
            } else if (seekArrived) {
                last.flatAhead->Restart(sourceMs);
            }
            if (last.flatAhead->Take(sourceMs, flatGpuFrame_, FlatPictureWaitNs(static_cast<bool>(options_.sleepUntil), tickNs, NowNs()))) {
                hasFlatGpu_ = true;
            } else {
                waitingForPicture = !last.flatAhead->ended() && !hasFlatGpu_;
            }
        }
        const int64_t timestamp = flatGpuFrame_.timestamp100ns;
        const bool onScreen = hasFlatGpu_ && timestamp >= 0 && timestamp == last.flatTimestamp;
        if (!onScreen && !waitingForPicture) {
            if (mainTexture_ && hasFlatGpu_ && mainTexture_->RenderFlatGpu(flatGpuFrame_)) {
                lastFlatRenderOk_ = true;
                last.flatTimestamp = timestamp;
                mainTexture_->MarkFrameAvailable();
            } else {
                lastFlatRenderOk_ = false;
                failedMode = "flat";
            }
        }
    } else if (equirectMode_) {
        if (frontReader_) {
            // Without a seek the equirect reader only decodes forward.
            hasFrontGpu_ =
                ReadLensAhead(frontAhead_, sourceMs, LensReader::kKeepAheadMs, frontGpuFrame_, hasFrontGpu_, [&] {
                    return frontReader_->ReadGpuFrameAt(sourceMs, frontGpuFrame_, seekArrived, kTickKeepsIfAhead,
                                                        kTickToleranceMs, kTickExact);
                });
        }
        const int64_t timestamp = frontGpuFrame_.timestamp100ns;
        const bool onScreen = hasFrontGpu_ && timestamp >= 0 && timestamp == last.frontTimestamp && last.rendered &&
                              viewport == last.viewport;
        if (!onScreen) {
            if (mainTexture_ && hasFrontGpu_ && mainTexture_->RenderEquirectGpu(frontGpuFrame_, viewport)) {
                last.frontTimestamp = timestamp;
                last.viewport = viewport;
                last.rendered = true;
                mainTexture_->MarkFrameAvailable();
            } else if (mainTexture_ && mainTexture_->greenRejected()) {
                hasFrontGpu_ = false;
                frontGpuFrame_.Reset();
                Log("equirect gpu render skipped reason=green_corrupt_readback caller=playback");
            } else {
                failedMode = "equirect";
            }
        }
    } else {
        const auto readLens = [&](PausedReadAhead& ahead, LensReader& reader, LensGpuFrame& frame, bool& has) {
            has = ReadLensAhead(ahead, sourceMs, LensReader::kKeepAheadMs, frame, has, [&] {
                return reader.ReadGpuFrameAt(sourceMs, frame, true, kTickKeepsIfAhead, kTickToleranceMs, kTickExact);
            });
        };
        ReadLensPairTogether(
            [&] {
                if (frontReader_) {
                    readLens(frontAhead_, *frontReader_, frontGpuFrame_, hasFrontGpu_);
                }
            },
            [&] {
                if (backReader_) {
                    readLens(backAhead_, *backReader_, backGpuFrame_, hasBackGpu_);
                }
            });
        const bool pairValid = GpuLensPairValid();
        const int64_t front = frontGpuFrame_.timestamp100ns;
        const int64_t back = backGpuFrame_.timestamp100ns;
        const bool onScreen = pairValid && front >= 0 && back >= 0 && front == last.frontTimestamp &&
                              back == last.backTimestamp && last.rendered && viewport == last.viewport &&
                              calibration == last.calibration;
        if (!onScreen) {
            const bool rendered =
                mainTexture_ && pairValid &&
                (goproMaxMode_ ? mainTexture_->RenderGoProMaxEacGpu(frontGpuFrame_, backGpuFrame_, viewport)
                               : mainTexture_->RenderGpu(frontGpuFrame_, backGpuFrame_, viewport, calibration));
            if (rendered) {
                greenCorruptStreak_ = 0;
                last.frontTimestamp = front;
                last.backTimestamp = back;
                last.viewport = viewport;
                last.calibration = calibration;
                last.rendered = true;
                mainTexture_->MarkFrameAvailable();
            } else if (mainTexture_ && mainTexture_->greenRejected()) {
                // The streak is read before the reopen, which starts it again when it succeeds.
                const int32_t streak = HandleDualRejection(" caller=playback", "dual_green_corrupt_playback");
                if (streak >= 2) {
                    recoveryStreak = streak;
                    recoveryMs = sourceMs + std::min(kRecoverySkipStepMs * streak, kRecoverySkipMostMs);
                }
            } else {
                if (!goproMaxMode_) {
                    // The CPU reads move the readers on their own.
                    EndReadAheads();
                    hasFrontCpu_ = frontReader_ && frontReader_->ReadCpuFrameAt(sourceMs, frontCpuFrame_, true);
                    hasBackCpu_ = backReader_ && backReader_->ReadCpuFrameAt(sourceMs, backCpuFrame_, true);
                    if (mainTexture_ && CpuLensPairValid()) {
                        RenderCpuFallback();
                        fallbackShown = true;
                    }
                }
                failedMode = goproMaxMode_ ? "goproMaxRaw" : "dual";
            }
        }
    }

    if (failedMode != nullptr) {
        renderFailureCount_ += 1;
        if (PlaybackLineDue()) {
            Log(std::string("playback render ") + (fallbackShown ? "fallback" : "failed") +
                " count=" + std::to_string(renderFailureCount_) + " openGen=" + generation + " mode=" + failedMode +
                " sourceMs=" + source + " hasFrontGpu=" + PlaybackFlagWord(hasFrontGpu_) +
                " hasBackGpu=" + PlaybackFlagWord(hasBackGpu_) + " hasFlatGpu=" + PlaybackFlagWord(hasFlatGpu_) +
                " hasFrontCpu=" + PlaybackFlagWord(hasFrontCpu_) + " hasBackCpu=" + PlaybackFlagWord(hasBackCpu_));
        }
    }
    CheckDeviceRemoved("playback");
    render.unlock();

    if (recoveryMs) {
        double skippedTo = 0.0;
        {
            const std::lock_guard state(stateLock_);
            skippedTo = ClampSourceTimeMs(*recoveryMs);
            playheadMs_ = skippedTo;
            anchorMs_ = skippedTo;
            anchorTimeNs_ = NowNs();
        }
        Log("dual gpu playback recovery skip reason=green_corrupt streak=" + std::to_string(recoveryStreak) +
            " fromMs=" + source + " toMs=" + NativePreviewLogNumber(skippedTo));
    }
}

}  // namespace orvelle::runner
