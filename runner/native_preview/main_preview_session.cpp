/*
 * Keeps the lifecycle of the main preview: construction, play, pause, view changes and disposal,
 * together with the checks that decide whether two lens frames may be shown as a pair. Playing
 * anchors a source time to the clock and runs a thread; pausing joins that thread and moves the
 * playhead to the picture actually held. stateLock_ guards the playhead, source range, anchor and
 * view, while renderLock_ guards readers and frames. The thread has to be joined before the
 * readers are dropped, and the read-aheads ended before the readers they use.
 */
#include "native_preview/main_preview_session.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <utility>

#include "media/saturating_numbers.h"
#include "native_preview/native_preview_bridge.h"
#include "native_preview/native_preview_log.h"
#include "native_preview/preview_texture.h"

namespace orvelle::runner {

// Any word other than the two named ones means the dual-lens layout; there is no error for an
// unknown kind.
SphericalSourceLayout SphericalSourceLayoutOf(const std::string& sourceKind) {
    if (sourceKind == "stitchedEquirectangular") {
        return SphericalSourceLayout::equirect;
    }
    if (sourceKind == "goproMaxRaw") {
        return SphericalSourceLayout::goproMax;
    }
    return SphericalSourceLayout::dual;
}

// The shared open target points back at this session, so whoever keeps it can find the session
// until the destructor clears the pointer. A clock or log that the caller supplies is kept; only
// empty ones get the defaults.
MainPreviewSession::MainPreviewSession(MainPreviewSessionOptions options)
    : options_(std::move(options)), openTarget_(std::make_shared<OpenTarget>(OpenTarget{this})) {
    if (!options_.clock) {
        options_.clock = HostSeconds;
    }
    if (!options_.log) {
        options_.log = [](const std::string& line) { NativePreviewLog(line); };
    }
}

// Clears the back pointer first, so holders of the open target no longer find the session. The
// playback thread is joined before renderLock_ is taken, since joining with the lock held would
// hang if the thread were waiting for it.
MainPreviewSession::~MainPreviewSession() {
    openTarget_->session = nullptr;
    viewRenders_.Cancel();
    StopPlaybackThread();
    const std::lock_guard render(renderLock_);
    EndReadAheads();
}

void MainPreviewSession::Log(const std::string& line) const {
    options_.log(line);
}

// The clock counts seconds: 1.5 becomes 1,500,000,000 ns.
int64_t MainPreviewSession::NowNs() const {
    return SaturatedInt64(options_.clock() * 1e9, 0);
}

const char* MainPreviewSession::ModeWord() const {
    if (flatMode_) {
        return "flat";
    }
    if (equirectMode_) {
        return "equirect";
    }
    return goproMaxMode_ ? "goproMaxRaw" : "dual";
}

// Reads the source range, so the caller holds stateLock_. An empty or reversed range only cuts off
// negative times.
double MainPreviewSession::ClampSourceTimeMs(double timeMs) const {
    // The bridge's readers never hand over NaN; a NaN from a computed time still lands in range.
    const double t = std::isnan(timeMs) ? sourceInMs_ : timeMs;
    if (sourceOutMs_ <= sourceInMs_) {
        return std::max(t, 0.0);
    }
    // For a range shorter than the end margin the upper bound falls back to the start, because
    // std::clamp needs its bounds in order. Such a range gives its start for every time.
    const double upper = std::max(sourceOutMs_ - kEndMarginMs, sourceInMs_);
    return std::clamp(t, sourceInMs_, upper);
}

double MainPreviewSession::playheadMs() {
    const std::lock_guard state(stateLock_);
    return playheadMs_;
}

void MainPreviewSession::PlayPreview() {
    // The exchange lets only the first of several play calls through until playing_ is cleared
    // again.
    if (playing_.exchange(true)) {
        return;
    }
    {
        const std::lock_guard state(stateLock_);
        const double safe = ClampSourceTimeMs(playheadMs_);
        if (std::abs(safe - playheadMs_) > kClampLogThresholdMs) {
            Log("play clamped reason=sourceRange requestedMs=" + NativePreviewLogNumber(playheadMs_) +
                " safeMs=" + NativePreviewLogNumber(safe) + " sourceInMs=" + NativePreviewLogNumber(sourceInMs_) +
                " sourceOutMs=" + NativePreviewLogNumber(sourceOutMs_));
            playheadMs_ = safe;
        }
        Log("play openGen=" + std::to_string(openGeneration_) + " sourceMs=" + NativePreviewLogNumber(playheadMs_) +
            " mode=" + ModeWord() + " textureId=" + std::to_string(mainTextureId_));
    }
    // A thread that has ended by itself is still joinable, and assigning a new std::thread over it
    // would terminate the program.
    StopPlaybackThread();
    {
        const std::lock_guard state(stateLock_);
        anchorMs_ = playheadMs_;
        // Taken after the join, so time spent waiting for the old thread does not count as played.
        anchorTimeNs_ = NowNs();
        greenCorruptStreak_ = 0;
    }
    // Must follow StopPlaybackThread, which leaves the flag set; the new thread would otherwise
    // start with a stop request.
    stopPlayback_.store(false);
    try {
        playbackThread_ = std::thread([this, generation = openGeneration_] { RunPlaybackThread(generation); });
    } catch (const std::system_error& error) {
        // Without a thread the preview stays paused on its frame; the next "play" tries again.
        Log(std::string("play failed reason=threadUnavailable ") + error.what());
        playing_.store(false);
    }
}

// Must not be called from the playback thread, which cannot join itself. The notify wakes a thread
// waiting on the flag, so the join need not sit out its wait. The flag stays set for the caller to
// clear.
void MainPreviewSession::StopPlaybackThread() {
    if (!playbackThread_.joinable()) {
        return;
    }
    stopPlayback_.store(true);
    stopPlayback_.notify_all();
    playbackThread_.join();
}

void MainPreviewSession::PausePreview(bool renderAfter) {
    if (playing_.load()) {
        Log("pause openGen=" + std::to_string(openGeneration_) + " textureId=" + std::to_string(mainTextureId_));
    }
    playing_.store(false);
    StopPlaybackThread();
    viewRenders_.Cancel();
    stopPlayback_.store(false);
    seekWhilePlaying_.store(false);
    double shownMs = -1.0;
    {
        // With the thread joined, the held frame is what was last read for showing. Its time
        // replaces the clock-driven playhead, so a later step starts from the visible picture.
        // Without a frame shownMs stays -1 and the playhead is kept.
        const std::lock_guard render(renderLock_);
        if (flatMode_ && hasFlatGpu_) {
            shownMs = static_cast<double>(flatGpuFrame_.timestamp100ns) / 10000.0;
        } else if (hasFrontGpu_) {
            shownMs = static_cast<double>(frontGpuFrame_.timestamp100ns) / 10000.0;
        } else if (hasFrontCpu_) {
            shownMs = static_cast<double>(frontCpuFrame_.timestamp100ns) / 10000.0;
        }
    }
    if (shownMs >= 0.0) {
        const std::lock_guard state(stateLock_);
        playheadMs_ = shownMs;
    }
    if (renderAfter) {
        // Called before renderLock_ is taken below, because RenderCurrent tries for that lock
        // itself and would skip the draw.
        RenderCurrent();
        // A person who pauses often steps on from there.
        const std::lock_guard render(renderLock_);
        if (!flatMode_) {
            StartReadAheads();
        }
    }
}

void MainPreviewSession::SetMainViewport(const PreviewViewport& viewport) {
    bool isPlaying = false;
    {
        const std::lock_guard state(stateLock_);
        viewport_ = viewport;
        isPlaying = playing_.load();
    }
    // The request is made after stateLock_ is released, since drawing the view needs that lock to
    // read it.
    if (!isPlaying) {
        viewRenders_.Request();
    }
}

void MainPreviewSession::SetMainCalibration(const LensCalibration& calibration) {
    bool isPlaying = false;
    {
        const std::lock_guard state(stateLock_);
        calibration_ = calibration;
        isPlaying = playing_.load();
    }
    if (!isPlaying) {
        viewRenders_.Request();
    }
}

// Leaves the flat frame's flag alone; DropReadersAndFrames clears that one itself.
void MainPreviewSession::ClearReaderFlags() {
    hasFrontCpu_ = false;
    hasBackCpu_ = false;
    hasFrontGpu_ = false;
    hasBackGpu_ = false;
}

void MainPreviewSession::DropReadersAndFrames() {
    // Comes first because the read-aheads were started on references to the readers destroyed
    // next.
    EndReadAheads();
    frontReader_.reset();
    backReader_.reset();
    flatReader_.reset();
    ClearReaderFlags();
    hasFlatGpu_ = false;
    frontGpuFrame_.Reset();
    backGpuFrame_.Reset();
    flatGpuFrame_.Reset();
}

// Cancels a pending open, then pauses without a redraw, so no read-ahead is started on readers
// about to go. The range and playhead are reset after the pause, which may itself have moved the
// playhead.
void MainPreviewSession::DisposeMainPreview(NativePreviewBridge& bridge) {
    Log("dispose main textureId=" + std::to_string(mainTextureId_) + " openGen=" + std::to_string(openGeneration_));
    SupersedePendingOpen();
    PausePreview(false);
    {
        const std::lock_guard render(renderLock_);
        DropReadersAndFrames();
        lastFlatRenderOk_ = false;
        flatMode_ = false;
        equirectMode_ = false;
        goproMaxMode_ = false;
    }
    {
        const std::lock_guard state(stateLock_);
        assetId_.clear();
        playheadMs_ = 0.0;
        sourceInMs_ = 0.0;
        sourceOutMs_ = 0.0;
    }
    if (mainTexture_ && mainTextureId_ >= 0) {
        // The bridge receives the texture before the session lets go of its own reference.
        bridge.RetireTexture(mainTextureId_, mainTexture_);
    }
    mainTexture_.reset();
    mainTextureId_ = -1;
}

std::unique_ptr<LensReader> MainPreviewSession::MakeReader(const std::shared_ptr<gpu::EglDevice>& device) const {
    return std::make_unique<LensReader>(device, options_.adapter);
}

// Frames too far apart in time would join two different moments in one picture, so presence alone
// is not enough. The difference is absolute: either lens may be the later one.
bool MainPreviewSession::GpuLensPairValid() const {
    if (!hasFrontGpu_ || !hasBackGpu_ || frontGpuFrame_.empty() || backGpuFrame_.empty()) {
        return false;
    }
    const double frontMs = static_cast<double>(frontGpuFrame_.timestamp100ns) / 10000.0;
    const double backMs = static_cast<double>(backGpuFrame_.timestamp100ns) / 10000.0;
    return std::abs(frontMs - backMs) <= kLensPairToleranceMs;
}

bool MainPreviewSession::CpuLensPairValid() const {
    if (!hasFrontCpu_ || !hasBackCpu_ || !frontCpuFrame_.holdsImage() || !backCpuFrame_.holdsImage()) {
        return false;
    }
    const double frontMs = static_cast<double>(frontCpuFrame_.timestamp100ns) / 10000.0;
    const double backMs = static_cast<double>(backCpuFrame_.timestamp100ns) / 10000.0;
    return std::abs(frontMs - backMs) <= kLensPairToleranceMs;
}

// The caller has checked that mainTexture_ exists and that the CPU pair is valid. The texture lock
// is released before the frame is announced.
void MainPreviewSession::RenderCpuFallback() {
    {
        const std::lock_guard texture(mainTexture_->textureLock());
        mainTexture_->RenderCpuFrame(frontCpuFrame_);
    }
    mainTexture_->MarkFrameAvailable();
}

// The first refusal only drops both frames, so the next seek reads anew; from the second in a row
// on, the readers are reopened as well. The count is copied first, so the returned value does not
// depend on what reopening does to the member.
int32_t MainPreviewSession::HandleDualRejection(const char* callerPart, const char* reopenReason) {
    Log(std::string("dual gpu render skipped reason=green_corrupt_readback") + callerPart);
    hasFrontGpu_ = false;
    hasBackGpu_ = false;
    frontGpuFrame_.Reset();
    backGpuFrame_.Reset();
    greenCorruptStreak_ += 1;
    const int32_t streak = greenCorruptStreak_;
    if (streak >= 2) {
        ReopenSphericalReaders(reopenReason);
    }
    return streak;
}

}  // namespace orvelle::runner
