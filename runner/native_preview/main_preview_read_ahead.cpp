// The main 360 preview's lenses decoding on while paused: the hand-over of each lens reader
// between its read-ahead and the seeks and ticks that read it.
#include <mutex>

#include "native_preview/main_preview_session.h"

namespace orvelle::runner {

namespace {

// A read-ahead answers as the seeks and ticks read: the first picture no earlier than 1 ms before
// the time.
constexpr double kReadAheadToleranceMs = 1.0;

}  // namespace

bool MainPreviewSession::ReadLensAhead(PausedReadAhead& ahead, double targetMs, double keepAheadMs, LensGpuFrame& frame,
                                       bool has, const std::function<bool()>& read) {
    PausedReadAhead::Answer answer = ahead.TakeFor(targetMs, kReadAheadToleranceMs, keepAheadMs, frame);
    if (answer == PausedReadAhead::Answer::outside && ahead.running()) {
        // The picture being decoded may be the one asked for: it is queued before the thread ends.
        ahead.Stop();
        answer = ahead.TakeFor(targetMs, kReadAheadToleranceMs, keepAheadMs, frame);
    }
    if (answer == PausedReadAhead::Answer::queued) {
        ++readAheadPicturesTaken_;
        return true;
    }
    if (answer == PausedReadAhead::Answer::held && has) {
        return true;
    }
    // Also a held picture dropped since (refused as green): the reader decodes it afresh.
    ahead.HandBack(targetMs, frame);
    return read();
}

void MainPreviewSession::StartReadAheads() {
    if (frontReader_ && hasFrontGpu_) {
        frontAhead_.Start(*frontReader_, frontGpuFrame_);
    }
    if (backReader_ && hasBackGpu_) {
        backAhead_.Start(*backReader_, backGpuFrame_);
    }
}

void MainPreviewSession::StopReadAheads() {
    frontAhead_.Stop();
    backAhead_.Stop();
}

void MainPreviewSession::EndReadAheads() {
    StopReadAheads();
    frontAhead_.Drop();
    backAhead_.Drop();
}

int64_t MainPreviewSession::DecodedLensPictures() {
    const std::lock_guard render(renderLock_);
    StopReadAheads();
    return (frontReader_ ? frontReader_->decodedPictures() : 0) + (backReader_ ? backReader_->decodedPictures() : 0);
}

size_t MainPreviewSession::WaitForReadAheads() {
    const std::lock_guard render(renderLock_);
    frontAhead_.WaitUntilIdle();
    backAhead_.WaitUntilIdle();
    return frontAhead_.queuedPictures() + backAhead_.queuedPictures();
}

}  // namespace orvelle::runner
