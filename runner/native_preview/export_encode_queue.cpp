/*
 * Runs the encode callback on one thread, fed first in, first out with frames that are reused. A
 * frame passes from Acquire through the caller and Submit to RunEncodes, then into free_ for the
 * next Acquire. outstanding_ counts it from Acquire until its encode ends, which both limits the
 * frames in use and tells Drain when to return. A failure is final: failed_ is not cleared again.
 */
#include "native_preview/export_encode_queue.h"

#include <chrono>
#include <system_error>
#include <utility>

namespace orvelle::runner {

ExportEncodeQueue::ExportEncodeQueue(size_t depth, Encode encode)
    : depth_(depth > 0 ? depth : 1), encode_(std::move(encode)) {
    try {
        thread_ = std::thread([this] { RunEncodes(); });
    } catch (const std::system_error& error) {
        // Without a thread the queue starts out failed, so Acquire returns null and Drain false
        // instead of waiting forever; failedIndex_ stays -1.
        failed_ = true;
        failure_ = std::string("export encode thread unavailable: ") + error.what();
    }
}

ExportEncodeQueue::~ExportEncodeQueue() {
    {
        const std::lock_guard lock(lock_);
        stopped_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

std::unique_ptr<ExportEncodeFrame> ExportEncodeQueue::Acquire() {
    std::unique_lock lock(lock_);
    // With a depth of 2, a third Acquire waits here until the first encode ends.
    changed_.wait(lock, [this] { return failed_ || outstanding_ < depth_; });
    if (failed_) {
        return nullptr;
    }
    ++outstanding_;
    // A reused frame still holds its previous picture and index, so the caller must overwrite
    // both.
    if (free_.empty()) {
        return std::make_unique<ExportEncodeFrame>();
    }
    std::unique_ptr<ExportEncodeFrame> frame = std::move(free_.back());
    free_.pop_back();
    return frame;
}

void ExportEncodeQueue::Submit(std::unique_ptr<ExportEncodeFrame> frame) {
    {
        const std::lock_guard lock(lock_);
        waiting_.push_back(std::move(frame));
    }
    changed_.notify_all();
}

bool ExportEncodeQueue::Drain() {
    std::unique_lock lock(lock_);
    // An acquired frame counts too, so it must be submitted before this wait can end without a
    // failure.
    changed_.wait(lock, [this] { return failed_ || outstanding_ == 0; });
    return !failed_;
}

std::string ExportEncodeQueue::failure() {
    const std::lock_guard lock(lock_);
    return failure_;
}

int64_t ExportEncodeQueue::failedIndex() {
    const std::lock_guard lock(lock_);
    return failedIndex_;
}

int64_t ExportEncodeQueue::encodeMicroseconds() {
    const std::lock_guard lock(lock_);
    return encodeUs_;
}

void ExportEncodeQueue::RunEncodes() {
    for (;;) {
        std::unique_ptr<ExportEncodeFrame> frame;
        {
            std::unique_lock lock(lock_);
            changed_.wait(lock, [this] { return stopped_ || !waiting_.empty(); });
            // Tested before taking a frame, so frames still waiting are dropped on stop or after a
            // failure.
            if (stopped_ || failed_) {
                return;
            }
            frame = std::move(waiting_.front());
            waiting_.pop_front();
        }
        std::string error;
        const auto start = std::chrono::steady_clock::now();
        // Runs without the lock, so the job's thread can acquire and submit meanwhile.
        const bool encoded = encode_(*frame, error);
        const int64_t spentUs =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
        {
            const std::lock_guard lock(lock_);
            encodeUs_ += spentUs;
            if (!encoded) {
                failed_ = true;
                failure_ = std::move(error);
                // Read before the frame moves to free_ below.
                failedIndex_ = frame->index;
            }
            --outstanding_;
            free_.push_back(std::move(frame));
        }
        changed_.notify_all();
    }
}

}  // namespace orvelle::runner
