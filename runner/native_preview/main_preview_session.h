#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "channels/encodable_value.h"
#include "channels/method_result.h"
#include "compositor/host_seconds.h"
#include "native_preview/coalesced_render_thread.h"
#include "native_preview/lens_reader.h"
#include "native_preview/native_preview_arguments.h"
#include "native_preview/native_preview_requests.h"
#include "native_preview/paused_read_ahead.h"

// The main preview of the 360 bridge: one session at a time showing a 360 source (stitched
// equirectangular, GoPro MAX or dual-lens) projected through the viewport into one texture, plus
// the flat mode that the flat open puts into the same session. The handlers of "open",
// "openFlatVideo", "play", "pause", "seek", "setViewport", "setCalibration", "dispose" and
// "debugFrameStats", and the 60 Hz playback thread that "play" starts.
//
// Threads and locks: every public operation runs on the UI thread; the playback thread works on the
// same state. The opens hand their readers' file opens to a thread of their own, which owns those
// readers until its answer comes back to the UI thread; a later open or a dispose supersedes a
// pending open, whose readers are then dropped and whose result goes unanswered. `stateLock` guards
// the source range, the playhead and its anchor, the asset id, the viewport and the calibration,
// and is held only to copy and compare. `renderLock` guards the readers, their frames and flags,
// the mode flags, the paths and the green streak, for the whole decode and render of a frame; the
// seek, RenderCurrent and the playback thread only try it. The two are never held together, and
// `renderLock` comes before a texture's own lock. The mode flags, the texture and the counters are
// changed only by the UI thread, which may read them without a lock.
//
// After a paused seek is drawn in a 360 mode, each lens's reader is lent to its read-ahead
// (PausedReadAhead), which decodes the pictures that follow at a low priority until the next seek,
// playback, a reopen or the readers' end; a seek or tick whose time they answer takes the picture
// from there, any other read first has the reader handed back (after the picture in progress). The
// read-aheads are called only with `renderLock` held.
//
// A paused viewport or calibration change never draws on the UI thread: it records the value and
// asks the view thread (`viewRenders`) for a RenderCurrent, and changes that come while one draws
// fold into one more with the newest values. Whatever the UI thread changes that RenderCurrent
// reads without `renderLock` (the texture, its id) it changes only after cancelling the view
// thread's draws (PausePreview, which every open and dispose goes through, and the open's
// hand-over), and a paused seek cancels them too, since it draws the newest view itself.

namespace orvelle::runner {

class NativePreviewBridge;
class PreviewTexture;

// What the session is built from besides the bridge; tests pass their own.
struct MainPreviewSessionOptions {
    // Where the texture's device and the readers' own devices come from; empty: the default
    // robust EGL context.
    GpuAdapter adapter;
    // The steady clock of the anchors and the log limits; empty: HostSeconds.
    HostSecondsSource clock;
    // Reads the texture context's reset status while that context is current; empty:
    // glGetGraphicsResetStatus. Anything but GL_NO_ERROR (0) counts as a removed device.
    std::function<uint32_t()> resetStatus;
    // Where every session line goes; empty: NativePreviewLog.
    std::function<void(const std::string&)> log;
    // The playback thread's wait until `clock` reads the deadline, in nanoseconds; empty: a sleep
    // for the time left.
    std::function<void(int64_t deadlineNs)> sleepUntil;
    // How the session opens one reader (path, video stream); empty: LensReader::Open. The opens
    // call it on a thread of their own, possibly after the session has gone; the green streak's
    // reopen calls it under `renderLock`.
    std::function<bool(LensReader&, const std::string&, int32_t)> openReader;
};

// How "open" names the source's layout; an unknown kind is a dual-lens recording.
enum class SphericalSourceLayout { equirect, goproMax, dual };
SphericalSourceLayout SphericalSourceLayoutOf(const std::string& sourceKind);

class MainPreviewSession {
public:
    static constexpr int32_t kTextureWidth = 960;
    static constexpr int32_t kTextureHeight = 540;
    // The playhead never passes sourceOutMs minus this.
    static constexpr double kEndMarginMs = 67.0;
    // A clamp that moves a time by more than this is logged.
    static constexpr double kClampLogThresholdMs = 0.5;
    // The most two lens frames of one pair may lie apart.
    static constexpr double kLensPairToleranceMs = 75.0;
    // The first seeks are always logged, later ones at most once per spacing.
    static constexpr int64_t kAlwaysLoggedSeeks = 8;
    static constexpr int64_t kSeekLogSpacingNs = 250'000'000;
    // A seek render at least this long is logged as slow.
    static constexpr int64_t kSlowSeekMs = 121;

    explicit MainPreviewSession(MainPreviewSessionOptions options = {});
    // Stops and joins a playback thread still running.
    ~MainPreviewSession();

    MainPreviewSession(const MainPreviewSession&) = delete;
    MainPreviewSession& operator=(const MainPreviewSession&) = delete;

    using PendingResult = std::unique_ptr<channels::MethodResult>;

    // "open": answers `result` once the readers have opened (errors before the readers at once).
    // The file check comes after the open is numbered.
    void OpenSphericalPreview(NativePreviewBridge& bridge, const SphericalOpenArguments& arguments,
                              PendingResult result);
    // "openFlatVideo": a flat session on a new texture of the asked size, paused on its first frame.
    // The bridge has answered the argument errors; this answers `result` once the reader has
    // opened.
    void OpenFlatPreview(NativePreviewBridge& bridge, const FlatOpenArguments& arguments, PendingResult result);
    // "play": starts, anchors and joins the playback thread; nothing when already playing.
    void PlayPreview();
    // "pause" (renderAfter true), and before every open and dispose: stops and joins the playback
    // thread and takes the time of the frame on screen as the playhead.
    void PausePreview(bool renderAfter);
    // "seek"; default arguments (time 0, no asset) show the first frame after an open.
    void SeekPreview(const SeekArguments& arguments = {});
    void SetMainViewport(const PreviewViewport& viewport);
    void SetMainCalibration(const LensCalibration& calibration);
    // "dispose", and the bridge's shutdown: the readers go, the texture is retired.
    void DisposeMainPreview(NativePreviewBridge& bridge);
    // Re-renders the frames already decoded with the current viewport and calibration; skipped
    // while another render holds `renderLock`.
    void RenderCurrent();
    // Returns once the view changes asked for so far have been drawn (tests and benches).
    void WaitForViewRenders() { viewRenders_.WaitUntilDrawn(); }
    // Renders the view thread has begun (tests and benches).
    int64_t viewRendersStarted() { return viewRenders_.drawsStarted(); }
    // Returns once the lenses' read-aheads have decoded what they may (tests and benches); the
    // pictures they hold, both lenses together.
    size_t WaitForReadAheads();
    // Lens pictures that seeks and ticks took from what was decoded ahead (tests and benches).
    int64_t readAheadPicturesTaken() const { return readAheadPicturesTaken_.load(); }
    // Pictures the lens readers open now have decoded, both lenses together, the read-aheads' among
    // them (tests and benches); the read-aheads stop first, keeping what they hold.
    int64_t DecodedLensPictures();
    // Under renderLock: what the last paused seek showed.
    void RememberSeekFrame(double targetMs, bool has, const LensGpuFrame& frame);
    // The time limited to the open clip's range; the caller holds `stateLock`.
    double ClampSourceTimeMs(double timeMs) const;
    // "debugFrameStats": the published picture's statistics and the input frame's.
    channels::EncodableMap DebugFrameStats();

    // For tests and diagnostics, UI thread.
    bool openPending() const { return pendingOpenResult_ != nullptr; }
    int64_t mainTextureId() const { return mainTextureId_; }
    int64_t openGeneration() const { return openGeneration_; }
    bool playing() const { return playing_.load(); }
    double playheadMs();
    const std::shared_ptr<PreviewTexture>& mainTexture() const { return mainTexture_; }

private:
    // The readers an open hands to its thread (the flat reader is `front`), and what their opens
    // gave. The thread owns them until its answer has come back to the UI thread.
    struct OpeningReaders {
        std::unique_ptr<LensReader> front;
        std::unique_ptr<LensReader> back;
        bool frontOpened = false;
        bool backOpened = false;
    };
    // How a pending open's answer finds the session: cleared when the session goes.
    struct OpenTarget {
        MainPreviewSession* session = nullptr;
    };
    using FinishOpen = std::function<void(MainPreviewSession&, NativePreviewBridge&, channels::MethodResult&)>;

    // Drops a pending open's result; its readers are dropped when its thread answers.
    void SupersedePendingOpen();
    // Runs `openReaders` on a thread of its own with `result` kept here; `finish` then runs on the
    // UI thread, unless the open has been superseded or the bridge or the window has gone.
    void OpenAwayFromUiThread(NativePreviewBridge& bridge, PendingResult result, std::function<void()> openReaders,
                              FinishOpen finish);
    void FinishFlatOpen(NativePreviewBridge& bridge, OpeningReaders& opening, bool useGpuSurface,
                        channels::MethodResult& result);
    void FinishSphericalOpen(const SphericalOpenArguments& arguments, OpeningReaders& opening,
                             channels::MethodResult& result);
    std::function<bool(LensReader&, const std::string&, int32_t)> ReaderOpener() const;
    // The caller holds `renderLock`. Reopens the lens readers after green-corrupt renders.
    bool ReopenSphericalReaders(const char* reason);
    // The caller holds `renderLock`. Logs a removed device once per texture.
    void CheckDeviceRemoved(const char* stageName);
    // The caller holds `renderLock`: a dual or GoPro MAX render refused as green-corrupt.
    // `callerPart` is "" (seek) or " caller=<caller>". The streak it reached, before a reopen that
    // succeeds starts it again.
    int32_t HandleDualRejection(const char* callerPart, const char* reopenReason);
    // The caller holds `renderLock`.
    bool GpuLensPairValid() const;
    bool CpuLensPairValid() const;
    void RenderCpuFallback();
    // The open's texture choice: keeps, retires or creates `mainTexture`. False after answering
    // `result` with the registration error.
    bool ChooseMainTexture(NativePreviewBridge& bridge, SphericalSourceLayout layout, int64_t generation,
                           channels::MethodResult& result);
    // Body of the playback thread; `openGeneration` names the session in its lines.
    struct PlaybackRecord;
    void RunPlaybackThread(int64_t openGeneration);
    void RunPlaybackTick(int64_t tickNs, int64_t openGeneration, PlaybackRecord& last);
    // The playback thread: the one 500 ms limiter of its rate-limited lines.
    bool PlaybackLineDue();
    void SleepUntilNs(int64_t deadlineNs) const;
    void StopPlaybackThread();
    // The caller holds `renderLock`: the four lens flags only, or the readers with every frame.
    void ClearReaderFlags();
    void DropReadersAndFrames();
    // The caller holds `renderLock`. A lens's picture for `targetMs` from its read-ahead when that
    // answers the time, else from `read` once the read-ahead has handed the reader back; the lens's
    // new flag (`has` is the old one). `keepAheadMs`: as LensReader's keeping of a frame ahead.
    bool ReadLensAhead(PausedReadAhead& ahead, double targetMs, double keepAheadMs, LensGpuFrame& frame, bool has,
                       const std::function<bool()>& read);
    // The caller holds `renderLock`: the read-aheads go on from the frames just drawn.
    void StartReadAheads();
    // The caller holds `renderLock`: the readers are their owner's again; Stop keeps what was
    // decoded ahead, End drops it too (before a reader is replaced, or read out of order).
    void StopReadAheads();
    void EndReadAheads();
    void Log(const std::string& line) const;
    int64_t NowNs() const;
    // "flat", "equirect", "goproMaxRaw" or "dual" for the open session.
    const char* ModeWord() const;
    std::unique_ptr<LensReader> MakeReader(const std::shared_ptr<gpu::EglDevice>& device) const;
    // The view thread's draw: RenderCurrent waiting for `renderLock` instead of skipping, so the
    // newest view is drawn; nothing while playing, since the playback thread draws it.
    void RenderRequestedView();
    // The view and calibration last asked for, read together.
    std::pair<PreviewViewport, LensCalibration> RequestedView();
    void RenderCurrentLocked(const PreviewViewport& viewport, const LensCalibration& calibration);

    MainPreviewSessionOptions options_;

    // UI thread.
    // Every open and dispose takes the next number; a pending open answers only while it is the
    // newest.
    int64_t openTicket_ = 0;
    PendingResult pendingOpenResult_;
    std::shared_ptr<OpenTarget> openTarget_;
    std::shared_ptr<PreviewTexture> mainTexture_;
    int64_t mainTextureId_ = -1;
    int64_t openGeneration_ = 0;
    int64_t seekGeneration_ = 0;
    int64_t lastSeekLogNs_ = 0;  // 0: never
    std::thread playbackThread_;

    std::mutex stateLock_;  // guards the block below
    std::string assetId_;
    double sourceInMs_ = 0.0;
    double sourceOutMs_ = 0.0;
    double playheadMs_ = 0.0;
    double anchorMs_ = 0.0;
    int64_t anchorTimeNs_ = 0;
    PreviewViewport viewport_;
    LensCalibration calibration_;

    std::mutex renderLock_;  // guards the block below
    std::string sourcePath_;
    std::string pairedPath_;
    std::unique_ptr<LensReader> frontReader_;
    std::unique_ptr<LensReader> backReader_;
    std::unique_ptr<LensReader> flatReader_;
    LensGpuFrame frontGpuFrame_;
    LensGpuFrame backGpuFrame_;
    LensGpuFrame flatGpuFrame_;
    CpuFrame frontCpuFrame_;
    CpuFrame backCpuFrame_;
    bool hasFrontCpu_ = false;
    bool hasBackCpu_ = false;
    bool hasFrontGpu_ = false;
    bool hasBackGpu_ = false;
    bool hasFlatGpu_ = false;
    bool lastFlatRenderOk_ = false;
    bool flatMode_ = false;
    bool equirectMode_ = false;
    bool goproMaxMode_ = false;
    int32_t greenCorruptStreak_ = 0;  // "play" also resets it, with no playback thread running
    // The last paused seek's target and the frame it showed (front or flat), so a repeated seek
    // keeps the picture instead of reading on to the next frame.
    double lastSeekTargetMs_ = -1.0;
    int64_t lastSeekFrame100ns_ = -1;
    // The pictures after the front and back frames, decoded while paused. After the readers they
    // borrow, so that they stop before the readers go.
    PausedReadAhead frontAhead_;
    PausedReadAhead backAhead_;
    // Counted by both lenses' reads, which run side by side.
    std::atomic<int64_t> readAheadPicturesTaken_{0};

    std::atomic<bool> playing_{false};
    std::atomic<bool> stopPlayback_{false};
    std::atomic<bool> seekWhilePlaying_{false};
    // The loss of the current texture's device was logged; the next open replaces the texture.
    std::atomic<bool> deviceLossReported_{false};

    // Playback thread.
    int64_t renderFailureCount_ = 0;
    int64_t lastPlaybackLogNs_ = 0;

    // Last, so that it stops before anything its draws read goes.
    CoalescedRenderThread viewRenders_{[this] { RenderRequestedView(); }};
};

}  // namespace orvelle::runner
