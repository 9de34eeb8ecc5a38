#include "export/paint/overlay_frame_workers.h"

#include <QThread>

#include <sched.h>

namespace orvelle {

int overlayFrameWorkerCountFor(int cores) {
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

OverlayFrameWorkers::OverlayFrameWorkers(int workerCount) {
    const int count = std::max(workerCount, 1);
    threads_.reserve(static_cast<size_t>(count));
    for (int worker = 0; worker < count; ++worker) {
        QThread* thread = QThread::create([this, worker] { work(worker); });
        thread->setObjectName(QStringLiteral("overlay frames %1").arg(worker));
        threads_.push_back(thread);
        thread->start();
    }
}

OverlayFrameWorkers::~OverlayFrameWorkers() {
    stop();
    // A frame's work never holds the workers, so this never runs on one of them.
    for (QThread* thread : threads_) {
        thread->wait();
        delete thread;
    }
}

void OverlayFrameWorkers::post(Frame frame) {
    {
        std::lock_guard lock(mutex_);
        if (!stopped_) {
            queue_.push_back(std::move(frame));
            wake_.notify_one();
            return;
        }
    }
    if (frame.dropped) {
        frame.dropped();
    }
}

void OverlayFrameWorkers::stop() {
    std::deque<Frame> dropped;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        dropped.swap(queue_);
        wake_.notify_all();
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

void OverlayFrameWorkers::work(int worker) {
    Canvas canvas;
    canvas.worker = worker;
    for (;;) {
        Frame frame;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopped_ || !queue_.empty(); });
            if (queue_.empty()) {
                return;
            }
            frame = std::move(queue_.front());
            queue_.pop_front();
        }
        frame.draw(canvas);
        std::lock_guard lock(mutex_);
        ++drawn_;
    }
}

}  // namespace orvelle
