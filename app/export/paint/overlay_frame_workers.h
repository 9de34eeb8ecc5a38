#pragma once

#include <QImage>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QThread;

// The threads that draw one export's overlay frames ahead of the encoder. Each worker is one
// thread for the whole export, so everything a painter keeps per drawing thread (laid-out texts,
// glyph and glow sprites, blur buffers) is that worker's own and stays warm from frame to frame,
// and each worker keeps its own canvas image, cleared for every frame instead of allocated anew.
// The caches painters share across threads are guarded and hold immutable results.

namespace orvelle {

// Frames each worker may have asked of it ahead of the encoder: one being drawn, one waiting.
inline constexpr int kOverlayFramesPerWorker = 2;

// The workers of an export that may run on `cores` cores: half of them (FFmpeg's encoder needs the
// rest), at least 2 and at most 4.
int overlayFrameWorkerCountFor(int cores);

// overlayFrameWorkerCountFor the cores this process may run on (its CPU affinity).
int defaultOverlayFrameWorkerCount();

class OverlayFrameWorkers {
public:
    // What a worker hands each frame it draws: its own canvas image, kept between its frames (null
    // before its first frame; the frame makes it the size it needs).
    struct Canvas {
        int worker = 0;
        QImage image;
    };

    // One frame's work. `draw` runs on a worker; `dropped` runs instead (on the thread that
    // stopped the workers) when the frame is dropped undrawn. Exactly one of them runs.
    struct Frame {
        std::function<void(Canvas& canvas)> draw;
        std::function<void()> dropped;
    };

    explicit OverlayFrameWorkers(int workerCount = defaultOverlayFrameWorkerCount());
    // Stops, then waits for each worker to end the frame it is drawing.
    ~OverlayFrameWorkers();
    OverlayFrameWorkers(const OverlayFrameWorkers&) = delete;
    OverlayFrameWorkers& operator=(const OverlayFrameWorkers&) = delete;

    int workerCount() const { return static_cast<int>(threads_.size()); }
    // How many frames the encoder may keep asked ahead: kOverlayFramesPerWorker per worker.
    int framesAhead() const { return workerCount() * kOverlayFramesPerWorker; }

    // Queues `frame` for the next free worker, in the order posted. After stop() it is dropped at
    // once. Any thread.
    void post(Frame frame);

    // Drops every queued frame (their `dropped` runs here) and starts no other; a frame being drawn
    // ends. Any thread; a second call does nothing more.
    void stop();

    // Frames queued and not yet taken by a worker; frames drawn so far (for the tests and the bench).
    int64_t queuedFrames() const;
    int64_t drawnFrames() const;

private:
    void work(int worker);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Frame> queue_;
    bool stopped_ = false;
    int64_t drawn_ = 0;
    std::vector<QThread*> threads_;
};

}  // namespace orvelle
