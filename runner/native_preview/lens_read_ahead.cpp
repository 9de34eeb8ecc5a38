/*
 * Decodes on a worker thread into a bounded queue that the owner empties from the front. One lock
 * and one condition variable serve both sides: the worker sleeps while the queue is full, the
 * owner while it is empty. Results keep index order, failures included.
 */
#include "native_preview/lens_read_ahead.h"

#include <system_error>
#include <utility>

#include "native_preview/native_preview_log.h"

namespace orvelle::runner {

// A depth of 0 becomes 1, or the worker would never find room and Take would wait forever.
LensReadAhead::LensReadAhead(LensReader& reader, int64_t count, Read read, size_t depth)
    : depth_(depth > 0 ? depth : 1) {
    try {
        thread_ = std::thread([this, &reader, count, read = std::move(read)] { RunReads(reader, count, read); });
    } catch (const std::system_error& error) {
        // Without a thread every Take fails, as a failed read would.
        NativePreviewLog(std::string("lens read-ahead thread unavailable: ") + error.what());
        ended_ = true;
    }
}

LensReadAhead::~LensReadAhead() {
    {
        const std::lock_guard lock(lock_);
        stopped_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void LensReadAhead::RunReads(LensReader& reader, int64_t count, const Read& read) {
    LensGpuFrame held;
    for (int64_t index = 0; index < count; ++index) {
        {
            std::unique_lock lock(lock_);
            changed_.wait(lock, [this] { return stopped_ || ready_.size() < depth_; });
            if (stopped_) {
                break;
            }
        }
        // Runs without the lock, so Take can empty the queue during a decode.
        const bool ok = read(reader, index, held);
        {
            const std::lock_guard lock(lock_);
            // Copied, not moved, since the next read starts from `held`; a failed read fills a
            // slot too, so Take stays in step with the indices.
            ready_.push_back({ok, held});
        }
        changed_.notify_all();
    }
    {
        const std::lock_guard lock(lock_);
        ended_ = true;
    }
    changed_.notify_all();
}

bool LensReadAhead::Take(LensGpuFrame& frame) {
    std::unique_lock lock(lock_);
    changed_.wait(lock, [this] { return !ready_.empty() || ended_; });
    // Queued frames go out before the end counts: with `count` 2, the third Take returns false.
    if (ready_.empty()) {
        return false;
    }
    Slot slot = std::move(ready_.front());
    ready_.pop_front();
    lock.unlock();
    changed_.notify_all();
    if (!slot.ok) {
        return false;
    }
    frame = std::move(slot.frame);
    return true;
}

}  // namespace orvelle::runner
