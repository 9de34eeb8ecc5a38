#include "native_preview/flat_playback_ahead.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include "native_preview/native_preview_log.h"

namespace orvelle::runner {

namespace {

// As a playback read takes its picture: the first one no earlier than this before its time.
constexpr double kAheadToleranceMs = 1.0;

double PictureMs(const LensGpuFrame& frame) {
    return static_cast<double>(frame.timestamp100ns) / 10000.0;
}

}  // namespace

FlatPlaybackAhead::FlatPlaybackAhead(LensReader& reader, double startMs, const LensGpuFrame& held)
    : startMs_(startMs) {
    try {
        thread_ = std::thread([this, &reader, held] { RunReads(reader, held); });
    } catch (const std::system_error& error) {
        // Without a thread nothing is ever ready: the tick keeps the picture it has.
        NativePreviewLog(std::string("flat playback read-ahead thread unavailable: ") + error.what());
        ended_ = true;
    }
}

FlatPlaybackAhead::~FlatPlaybackAhead() {
    {
        const std::lock_guard lock(lock_);
        stopped_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void FlatPlaybackAhead::RunReads(LensReader& reader, LensGpuFrame held) {
    // The restart whose first read (the one that may seek) is done; none yet.
    bool begun = false;
    unsigned servedRestart = 0;
    for (;;) {
        double target = 0.0;
        bool first = false;
        unsigned restart = 0;
        {
            std::unique_lock lock(lock_);
            changed_.wait(lock, [&] {
                return stopped_ || (ready_.size() < kDepth && !ended_) || (begun && restarts_ != servedRestart);
            });
            if (stopped_) {
                return;
            }
            restart = restarts_;
            first = !begun || restart != servedRestart;
            if (!first && ended_) {
                continue;
            }
            target = first ? startMs_ : reader.currentMs() + kAheadToleranceMs;
        }
        // The first read of a start goes where the playhead is (a seek when it is not close
        // ahead); the very first keeps the picture on screen when it still serves, as a tick
        // did, while one after a jump reads the picture of the new time. Each later read decodes
        // the next picture.
        const bool keepsHeld = !begun;
        const bool read =
            reader.ReadGpuFrameAt(target, held, true, keepsHeld, kAheadToleranceMs, false) && !held.empty();
        {
            const std::lock_guard lock(lock_);
            begun = true;
            servedRestart = restart;
            if (restart != restarts_) {
                continue;  // the playhead jumped meanwhile: this picture is of the old place
            }
            if (read) {
                // A held picture that served the first read is not queued twice.
                if (ready_.empty() || ready_.back().timestamp100ns < held.timestamp100ns) {
                    ready_.push_back(held);
                }
            }
            // The footage ended (or cannot be read on): nothing more until a restart.
            if (!read) {
                ended_ = true;
            }
        }
        changed_.notify_all();
    }
}

bool FlatPlaybackAhead::Take(double sourceMs, LensGpuFrame& frame, int64_t waitNs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(std::max<int64_t>(waitNs, 0));
    std::unique_lock lock(lock_);
    for (;;) {
        // Pictures before the time are passed over, which makes room for the next ones; when all
        // are before it, the newest of them is better than the one on screen.
        bool dropped = false;
        while (ready_.size() > 1 && PictureMs(ready_.front()) < sourceMs - kAheadToleranceMs) {
            ready_.pop_front();
            dropped = true;
        }
        if (dropped) {
            changed_.notify_all();
        }
        const bool forTheTime = !ready_.empty() && PictureMs(ready_.back()) >= sourceMs - kAheadToleranceMs;
        if (forTheTime || ended_ || waitNs == 0) {
            break;
        }
        if (waitNs < 0) {
            changed_.wait(lock);
        } else if (changed_.wait_until(lock, until) == std::cv_status::timeout) {
            break;
        }
    }
    if (ready_.empty()) {
        return false;
    }
    frame = ready_.front();
    if (PictureMs(ready_.front()) < sourceMs - kAheadToleranceMs) {
        ready_.pop_front();
        changed_.notify_all();
    }
    return true;
}

void FlatPlaybackAhead::Restart(double sourceMs) {
    {
        const std::lock_guard lock(lock_);
        ready_.clear();
        startMs_ = sourceMs;
        ++restarts_;
        ended_ = false;
    }
    changed_.notify_all();
}

bool FlatPlaybackAhead::ended() const {
    const std::lock_guard lock(lock_);
    return ended_ && ready_.empty();
}

}  // namespace orvelle::runner
