/*
 * Passes hover work to one worker through a slot for the newest open and a slot for the newest
 * seek, both under one lock with one signal. The worker takes both with WaitForRequest, opens
 * readers without the lock, then calls SettleOpen to learn whether they still fit. Reply ownership
 * moves along with the requests, and replies are answered after the lock is released. Nothing here
 * clears the stop flag, so a stopped mailbox stays stopped.
 */
#include "native_preview/hover_mailbox.h"

#include <utility>

namespace orvelle::runner {

void HoverMailbox::PostHoverOpenRequest(std::string sourcePath, std::string pairedPath, bool spherical, bool equirect,
                                        bool goProMax, std::shared_ptr<gpu::EglDevice> device) {
    {
        const std::lock_guard lock(hoverRequestLock_);
        requestDevice_ = std::move(device);
        requestSourcePath_ = std::move(sourcePath);
        requestPairedPath_ = std::move(pairedPath);
        requestSpherical_ = spherical;
        requestEquirect_ = equirect;
        requestGoProMax_ = goProMax;
        openRequested_ = true;
    }
    hoverRequestSignal_.notify_one();
}

// The pending reply, target and tolerance are left alone. No signal is needed, since clearing
// flags can't make the worker's wait condition true.
void HoverMailbox::ClearRequests() {
    const std::lock_guard lock(hoverRequestLock_);
    openRequested_ = false;
    seekRequested_ = false;
    requestSourcePath_.clear();
    requestPairedPath_.clear();
    requestSpherical_ = false;
    requestEquirect_ = false;
    requestGoProMax_ = false;
    requestDevice_.reset();
}

bool HoverMailbox::SettleOpen(HoverRequest& request) {
    std::unique_ptr<channels::MethodResult> replaced;
    {
        const std::lock_guard lock(hoverRequestLock_);
        if (openRequested_) {
            const bool sameOpen = requestSourcePath_ == request.sourcePath &&
                                  requestPairedPath_ == request.pairedPath && requestSpherical_ == request.spherical &&
                                  requestEquirect_ == request.equirect && requestGoProMax_ == request.goProMax &&
                                  requestDevice_ == request.device;
            if (!sameOpen) {
                // Nothing has been changed yet: the open flag stays set for the next
                // WaitForRequest, and `request` still owns the reply it took.
                return false;
            }
            openRequested_ = false;
        }
        // Copied even if no seek arrived, as only PostSeek writes them. If a seek to 1000 was
        // taken and one to 1500 came during the open, the worker renders 1500 and the first reply
        // gets false.
        request.targetMs = requestTargetMs_;
        request.toleranceMs = requestToleranceMs_;
        request.seek = request.seek || seekRequested_;
        seekRequested_ = false;
        // Without this test an empty slot would displace the reply already taken.
        if (pendingSeekReply_) {
            replaced = std::exchange(request.seekReply, std::move(pendingSeekReply_));
        }
    }
    if (replaced) {
        replaced->success(false);
    }
    return true;
}

void HoverMailbox::PostSeek(double targetMs, double toleranceMs, std::unique_ptr<channels::MethodResult> reply) {
    std::unique_ptr<channels::MethodResult> superseded;
    {
        const std::lock_guard lock(hoverRequestLock_);
        if (stopHoverWorker_) {
            // After a stop no worker would answer, so the new reply itself takes the path of a
            // superseded one.
            superseded = std::move(reply);
        } else {
            requestTargetMs_ = targetMs;
            // Negative and NaN tolerances become 0 too, since NaN fails the comparison.
            requestToleranceMs_ = toleranceMs > 0.0 ? toleranceMs : 0.0;
            superseded = std::exchange(pendingSeekReply_, std::move(reply));
            seekRequested_ = true;
        }
    }
    if (superseded) {
        superseded->success(false);
    }
    hoverRequestSignal_.notify_one();
}

// Viewport and calibration changes don't wake the worker; it sees them when it next reads them.
void HoverMailbox::SetViewport(const PreviewViewport& viewport) {
    const std::lock_guard lock(hoverRequestLock_);
    hoverViewport_ = viewport;
}

void HoverMailbox::SetCalibration(const LensCalibration& calibration) {
    const std::lock_guard lock(hoverRequestLock_);
    hoverCalibration_ = calibration;
}

PreviewViewport HoverMailbox::Viewport() const {
    const std::lock_guard lock(hoverRequestLock_);
    return hoverViewport_;
}

LensCalibration HoverMailbox::Calibration() const {
    const std::lock_guard lock(hoverRequestLock_);
    return hoverCalibration_;
}

bool HoverMailbox::WaitForRequest(HoverRequest& request) {
    std::unique_lock lock(hoverRequestLock_);
    // Testing the flags under the lock means a post made before the wait began is not missed. A
    // stop wins over requests still waiting.
    hoverRequestSignal_.wait(lock, [this] { return stopHoverWorker_ || openRequested_ || seekRequested_; });
    if (stopHoverWorker_) {
        return false;
    }
    request.open = openRequested_;
    request.seek = seekRequested_;
    // The source fields are copied and stay in the mailbox, so a request with only a seek still
    // carries the last posted source.
    request.sourcePath = requestSourcePath_;
    request.pairedPath = requestPairedPath_;
    request.spherical = requestSpherical_;
    request.equirect = requestEquirect_;
    request.goProMax = requestGoProMax_;
    request.device = requestDevice_;
    request.targetMs = requestTargetMs_;
    request.toleranceMs = requestToleranceMs_;
    request.seekReply = std::move(pendingSeekReply_);
    openRequested_ = false;
    seekRequested_ = false;
    return true;
}

bool HoverMailbox::StopRequested() const {
    const std::lock_guard lock(hoverRequestLock_);
    return stopHoverWorker_;
}

bool HoverMailbox::RequestWaiting() const {
    const std::lock_guard lock(hoverRequestLock_);
    return stopHoverWorker_ || openRequested_ || seekRequested_;
}

void HoverMailbox::Stop() {
    std::unique_ptr<channels::MethodResult> waiting;
    {
        const std::lock_guard lock(hoverRequestLock_);
        // Set under the lock, so it can't slip between the worker's test of the flags and its
        // sleep.
        stopHoverWorker_ = true;
        seekRequested_ = false;
        waiting = std::move(pendingSeekReply_);
    }
    if (waiting) {
        waiting->success(false);
    }
    hoverRequestSignal_.notify_all();
}

}  // namespace orvelle::runner
