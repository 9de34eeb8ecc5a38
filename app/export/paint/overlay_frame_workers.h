#pragma once

#include <QByteArray>
#include <QImage>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "export/model/overlay_frame_pixels.h"

// The workers that draw one export's overlay frames ahead of the encoder: at most workerCount
// frames are drawn at once, each by a worker that keeps its own canvas image between frames
// (cleared for every frame instead of allocated anew). A worker is a run on the global thread
// pool that draws queued frames until none is left: Qt's raster engine hands large fills to that
// pool's threads unless it already paints on one, and an export's frames are already drawn side
// by side, so fanning their fills out again only adds hand-overs. What painters keep per drawing
// thread (laid-out texts, glyph and glow sprites, blur buffers) stays warm on the pool's threads;
// the caches painters share across threads are guarded and hold immutable results.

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
        // A frame buffer this worker filled, with the tiles where it holds ink (outside them it
        // holds the transparent values, which a new frame transparent there need not write again).
        struct KeptFrame {
            QByteArray bytes;
            OverlayInkTiles ink;
            // Which of this worker's fills it holds (counted by `fills`).
            int64_t fill = 0;
        };

        int worker = 0;
        QImage image;
        // Where `image` holds ink as the last frame left it (unknown while a frame is being drawn
        // on it): the next frame clears only those tiles. Whatever changes `image` otherwise
        // forgets it.
        OverlayInkTiles imageInk;
        // The picture of this worker's last frame, as it was converted, with its ink and the fill
        // of the buffer converted from it: the next frame is drawn in `image` (the one before,
        // cleared) and takes the tiles it holds unchanged from that buffer, clearing each tile of
        // `earlier` as it compares it. The two images then trade places. Whatever changes
        // `earlier` otherwise forgets `earlierInk`.
        QImage earlier;
        OverlayInkTiles earlierInk;
        int64_t earlierFill = 0;
        // The frame buffers this worker filled before; one nobody holds any more (the encoder
        // wrote it) is filled again instead of a new one being allocated and faulted in.
        std::vector<KeptFrame> frames;
        int64_t fills = 0;
        // Since which fill each tile of this worker's pictures has stayed as it is: a buffer
        // filled within a tile's run keeps its bytes there.
        OverlayTileRuns runs;
    };

    // One frame's work. `draw` runs on a worker; `dropped` runs instead (on the thread that
    // stopped the workers) when the frame is dropped undrawn. Exactly one of them runs.
    struct Frame {
        std::function<void(Canvas& canvas)> draw;
        std::function<void()> dropped;
    };

    explicit OverlayFrameWorkers(int workerCount = defaultOverlayFrameWorkerCount());
    // Stops, then waits for the frames being drawn.
    ~OverlayFrameWorkers();
    OverlayFrameWorkers(const OverlayFrameWorkers&) = delete;
    OverlayFrameWorkers& operator=(const OverlayFrameWorkers&) = delete;

    int workerCount() const { return workerCount_; }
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
    // Draws queued frames with the canvas of `slot` until the queue is empty or stopped.
    void drain(int slot);

    const int workerCount_;
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    std::deque<Frame> queue_;
    // One canvas per worker; the slots not held by a running worker.
    std::vector<Canvas> canvases_;
    std::vector<int> freeSlots_;
    int running_ = 0;
    bool stopped_ = false;
    int64_t drawn_ = 0;
};

}  // namespace orvelle
