/*
 * Draws posted frames on Qt's global thread pool with a bounded number of drain runs, each holding
 * a slot that picks its canvas. post() queues a frame and starts another drain only while fewer
 * than workerCount_ are running; a drain takes frames until the queue is empty and then gives its
 * slot back. mutex_ guards the queue, the slots and the counters, while the frames' own callbacks
 * run outside it.
 */
#include "export/paint/overlay_frame_workers.h"

#include <QThread>
#include <QThreadPool>

#include <sched.h>

namespace orvelle {

int overlayFrameWorkerCountFor(int cores) {
    // 2 cores give 2 workers, 6 give 3 and 16 give 4.
    return std::min(std::max(cores / 2, 2), 4);
}

int defaultOverlayFrameWorkerCount() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    int cores = QThread::idealThreadCount();
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
        cores = CPU_COUNT(&allowed);
    }
    return overlayFrameWorkerCountFor(cores);
}

OverlayFrameWorkers::OverlayFrameWorkers(int workerCount)
    : workerCount_(std::max(workerCount, 1)), canvases_(static_cast<size_t>(workerCount_)) {
    // Pushed in descending order because post() takes slots from the back: three workers are
    // stored as 2, 1, 0, so slot 0 goes out first.
    for (int slot = workerCount_ - 1; slot >= 0; --slot) {
        canvases_[static_cast<size_t>(slot)].worker = slot;
        freeSlots_.push_back(slot);
    }
}

OverlayFrameWorkers::~OverlayFrameWorkers() {
    stop();
    // A frame's work never holds the workers, so this never waits on a worker's own thread.
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return running_ == 0; });
}

void OverlayFrameWorkers::post(Frame frame) {
    int slot = -1;
    bool queued = false;
    {
        std::lock_guard lock(mutex_);
        if (!stopped_) {
            queue_.push_back(std::move(frame));
            queued = true;
            if (running_ < workerCount_) {
                ++running_;
                slot = freeSlots_.back();
                freeSlots_.pop_back();
            }
        }
    }
    if (slot >= 0) {
        QThreadPool::globalInstance()->start([this, slot] { drain(slot); });
    }
    // The frame was moved from only if it was queued, so its callback is still intact here.
    if (!queued && frame.dropped) {
        frame.dropped();
    }
}

void OverlayFrameWorkers::stop() {
    std::deque<Frame> dropped;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        dropped.swap(queue_);
    }
    for (Frame& frame : dropped) {
        if (frame.dropped) {
            frame.dropped();
        }
    }
}

int64_t OverlayFrameWorkers::queuedFrames() const {
    std::lock_guard lock(mutex_);
    return static_cast<int64_t>(queue_.size());
}

int64_t OverlayFrameWorkers::drawnFrames() const {
    std::lock_guard lock(mutex_);
    return drawn_;
}

void OverlayFrameWorkers::drain(int slot) {
    Canvas& canvas = canvases_[static_cast<size_t>(slot)];
    std::unique_lock lock(mutex_);
    while (!queue_.empty()) {
        Frame frame = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        frame.draw(canvas);
        // Releases what the callbacks captured before the lock is taken again, so those
        // destructors do not run under mutex_.
        frame = {};
        lock.lock();
        ++drawn_;
    }
    freeSlots_.push_back(slot);
    --running_;
    idle_.notify_all();
}

}  // namespace orvelle
