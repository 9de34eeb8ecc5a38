#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "channels/method_result.h"
#include "native_preview/native_preview_arguments.h"

namespace orvelle::runner {

namespace gpu {
class EglDevice;
}

// What the hover worker takes out of the mailbox in one go.
struct HoverRequest {
    bool open = false;  // an open request was waiting
    bool seek = false;  // a seek request was waiting
    std::string sourcePath;
    std::string pairedPath;
    bool spherical = false;
    bool equirect = false;
    bool goProMax = false;
    // The hover texture's device, which the readers of the open are bound to.
    std::shared_ptr<gpu::EglDevice> device;
    double targetMs = 0.0;
    double toleranceMs = 0.0;
    // The newest "seekHover" reply; the worker answers it exactly once (false unless rendered).
    std::unique_ptr<channels::MethodResult> seekReply;
};

// The hover preview's requests between the UI thread and the one hover worker: newest open and
// newest seek (older seeks are answered false at once), the hover viewport and calibration, and
// the worker's stop request. `hoverRequestLock` is held only to copy, never while a reply is
// answered.
class HoverMailbox {
public:
    // UI thread: asks the worker to open this source with readers bound to `device`.
    void PostHoverOpenRequest(std::string sourcePath, std::string pairedPath, bool spherical, bool equirect,
                              bool goProMax, std::shared_ptr<gpu::EglDevice> device);

    // UI thread ("disposeHover"): forgets the open and seek requests not taken yet. A seek reply
    // still waiting stays and is answered false later (by the next seek, open or the stop).
    void ClearRequests();

    // UI thread: asks the worker to render at `targetMs`. A reply still waiting is answered false,
    // as is this one when the worker has stopped (or never ran).
    void PostSeek(double targetMs, double toleranceMs, std::unique_ptr<channels::MethodResult> reply);

    void SetViewport(const PreviewViewport& viewport);
    void SetCalibration(const LensCalibration& calibration);
    PreviewViewport Viewport() const;
    LensCalibration Calibration() const;

    // Hover worker: waits for a request and takes it (clearing both requests); false once the
    // worker is to stop.
    bool WaitForRequest(HoverRequest& request);

    // Hover worker, after opening the readers of `request` outside the lock. False when an open
    // that arrived meanwhile names another source, paired file, kind or device: the readers are
    // stale and that open waits in the mailbox. Otherwise the newer open (same source) is absorbed,
    // a seek that arrived meanwhile joins `request` with the newest target, and a newer reply
    // replaces the taken one, which is answered false.
    bool SettleOpen(HoverRequest& request);

    // Any thread: whether the worker has been asked to stop, for long work that may give up early.
    bool StopRequested() const;
    // Hover worker: whether a seek, an open or the stop waits, so a long read can give way to it.
    bool RequestWaiting() const;

    // UI thread: asks the worker to stop and answers a waiting seek false. Idempotent.
    void Stop();

private:
    mutable std::mutex hoverRequestLock_;  // guards everything below
    std::condition_variable hoverRequestSignal_;
    bool stopHoverWorker_ = false;
    bool openRequested_ = false;
    bool seekRequested_ = false;
    std::string requestSourcePath_;
    std::string requestPairedPath_;
    bool requestSpherical_ = false;
    bool requestEquirect_ = false;
    bool requestGoProMax_ = false;
    std::shared_ptr<gpu::EglDevice> requestDevice_;
    double requestTargetMs_ = 0.0;
    double requestToleranceMs_ = 0.0;
    std::unique_ptr<channels::MethodResult> pendingSeekReply_;
    PreviewViewport hoverViewport_;
    LensCalibration hoverCalibration_;
};

}  // namespace orvelle::runner
