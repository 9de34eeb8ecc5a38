#include "native_preview/paused_read_ahead.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <system_error>
#include <utility>

#include <sys/resource.h>
#include <unistd.h>

#include "native_preview/native_preview_log.h"

namespace orvelle::runner {

namespace {

// The read-ahead yields to everything the person waits for: seeks, playback, the view thread's
// draws and the rest of the studio. The lens readers decode on the calling thread (one decoder
// thread each), so the nice value of this thread is that of the decode.
constexpr int kReadAheadNiceIncrement = 10;
// Each read takes the next picture: the first one after the reader's position.
constexpr double kNextPictureToleranceMs = 1.0;
// Two times this close are the same picture's.
constexpr double kSamePictureMs = 0.01;
// A new thread waits this long before its first picture: a scrub's next seek comes sooner (the
// pointer's next move, at most a few 60 Hz ticks), and would otherwise wait for the picture this
// thread had begun at its low priority, which a busy machine gives it last; a person who stops on
// a picture looks at it far longer.
constexpr auto kSettleBeforeFirstPicture = std::chrono::milliseconds(50);

double PictureMs(const LensGpuFrame& frame) {
    return static_cast<double>(frame.timestamp100ns) / 10000.0;
}

size_t PictureBytes(const LensGpuFrame& frame) {
    return frame.texture ? frame.texture->luma.size() + frame.texture->chroma.size() : 0;
}

void LowerReadAheadPriority() {
    // Per thread on Linux: the id of this thread, not of the process.
    const auto thread = static_cast<id_t>(gettid());
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, thread);
    if (errno == 0) {
        setpriority(PRIO_PROCESS, thread, current + kReadAheadNiceIncrement);
    }
}

}  // namespace

PausedReadAhead::~PausedReadAhead() {
    Stop();
}

bool PausedReadAhead::Start(LensReader& reader, const LensGpuFrame& held) {
    if (thread_.joinable()) {
        {
            const std::lock_guard lock(lock_);
            holding_ = false;
        }
        changed_.notify_all();
        return true;
    }
    if (!reader.isOpen() || !reader.usesGpu()) {
        return false;
    }
    {
        const std::lock_guard lock(lock_);
        // The thread goes on from the reader's position, which must be the last picture known:
        // the newest queued one, else the held one.
        const double lastMs = queue_.empty() ? (held.empty() ? -1.0 : PictureMs(held)) : PictureMs(queue_.back());
        if (lastMs < 0.0 || std::abs(reader.currentMs() - lastMs) > kSamePictureMs || reader.endOfStream()) {
            return false;
        }
        if (queue_.empty()) {
            heldMs_ = lastMs;
        }
        stopping_ = false;
        ended_ = false;
        waiting_ = false;
        holding_ = false;
    }
    try {
        thread_ = std::thread([this, &reader] { RunReads(reader); });
    } catch (const std::system_error& error) {
        // Without a thread nothing is decoded ahead: every seek reads as it would have.
        NativePreviewLog(std::string("paused read-ahead thread unavailable: ") + error.what());
        return false;
    }
    return true;
}

void PausedReadAhead::Stop() {
    if (!thread_.joinable()) {
        return;
    }
    {
        const std::lock_guard lock(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
    const std::lock_guard lock(lock_);
    stopping_ = false;
}

void PausedReadAhead::RunReads(LensReader& reader) {
    LowerReadAheadPriority();
    {
        std::unique_lock lock(lock_);
        if (changed_.wait_for(lock, kSettleBeforeFirstPicture, [this] { return stopping_; })) {
            return;
        }
    }
    for (;;) {
        {
            std::unique_lock lock(lock_);
            waiting_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return stopping_ || (!ended_ && !holding_ && HasRoom()); });
            waiting_ = false;
            if (stopping_) {
                return;
            }
        }
        // The next picture, never a seek: the queue goes on from the picture before it.
        LensGpuFrame picture;
        const bool read = reader.ReadGpuFrameAt(reader.currentMs() + kNextPictureToleranceMs, picture, false, false,
                                                kNextPictureToleranceMs, false) &&
                          !picture.empty();
        {
            const std::lock_guard lock(lock_);
            const double lastMs = queue_.empty() ? heldMs_ : PictureMs(queue_.back());
            if (!read || PictureMs(picture) <= lastMs) {
                // The end of the stream, or a stream that cannot be read on: nothing more.
                ended_ = true;
            } else {
                bytes_ += PictureBytes(picture);
                queue_.push_back(std::move(picture));
            }
        }
        changed_.notify_all();
    }
}

PausedReadAhead::Answer PausedReadAhead::TakeFor(double targetMs, double toleranceMs, double keepAheadMs,
                                                 LensGpuFrame& frame) {
    const std::lock_guard lock(lock_);
    if (queue_.empty() && !thread_.joinable()) {
        // Nothing read ahead: what is held is its owner's to judge.
        return Answer::outside;
    }
    const double tolerance = std::max(toleranceMs, 0.0);
    // Whatever the answer, the caller draws next: the thread waits for it (Start) before it
    // decodes on, leaving the cores to the draw.
    holding_ = true;
    if (targetMs - tolerance <= heldMs_) {
        // At the held picture, or a little before it as the caller keeps it; farther back the
        // reader has to seek.
        const double aheadMs = heldMs_ - targetMs;
        return aheadMs <= tolerance || aheadMs < keepAheadMs ? Answer::held : Answer::outside;
    }
    for (size_t index = 0; index < queue_.size(); ++index) {
        if (PictureMs(queue_[index]) + tolerance >= targetMs) {
            for (size_t dropped = 0; dropped < index; ++dropped) {
                bytes_ -= PictureBytes(queue_.front());
                queue_.pop_front();
            }
            frame = std::move(queue_.front());
            bytes_ -= PictureBytes(frame);
            queue_.pop_front();
            heldMs_ = PictureMs(frame);
            return Answer::queued;
        }
    }
    return Answer::outside;
}

void PausedReadAhead::HandBack(double targetMs, LensGpuFrame& frame) {
    const std::lock_guard lock(lock_);
    if (!queue_.empty() && targetMs > PictureMs(queue_.back())) {
        frame = queue_.back();
    }
    queue_.clear();
    bytes_ = 0;
}

void PausedReadAhead::Drop() {
    const std::lock_guard lock(lock_);
    queue_.clear();
    bytes_ = 0;
}

size_t PausedReadAhead::queuedPictures() {
    const std::lock_guard lock(lock_);
    return queue_.size();
}

size_t PausedReadAhead::queuedBytes() {
    const std::lock_guard lock(lock_);
    return bytes_;
}

void PausedReadAhead::WaitUntilIdle() {
    if (!thread_.joinable()) {
        return;
    }
    std::unique_lock lock(lock_);
    changed_.wait(lock, [this] { return waiting_ && (ended_ || holding_ || !HasRoom()); });
}

bool PausedReadAhead::HasRoom() const {
    const double lastMs = queue_.empty() ? heldMs_ : PictureMs(queue_.back());
    // The next picture takes about what the last one took.
    const size_t nextBytes = queue_.empty() ? 0 : PictureBytes(queue_.back());
    return lastMs - heldMs_ < kAheadMs && bytes_ + nextBytes <= kMostBytes;
}

}  // namespace orvelle::runner
