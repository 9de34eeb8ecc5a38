#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/video_source_reader.h"

// The encoder's side of an export on a thread of its own, so that the job's thread renders and
// reads back frame n while frame n − 1 is encoded (and the lens read-aheads decode frame n + 1).
// Frames go to the encoder in the order they were submitted, each exactly once; the first failed
// encode stops the queue and keeps its text, which the job reports as it would a direct write.
//
// The job's thread fills a free frame (Acquire), hands it over (Submit) and at the end waits for
// the queue to empty (Drain). The encode callback runs only on the queue's thread, and the writer it
// feeds belongs to that thread from construction to Drain or destruction.

namespace orvelle::runner {

// One output frame in one of the writer's two feeds.
struct ExportEncodeFrame {
    int64_t index = 0;
    Nv12Picture nv12;           // the NV12 feed
    std::vector<uint8_t> bgra;  // the memory feed: bottom-first B, G, R, A rows
};

class ExportEncodeQueue {
public:
    // Encodes `frame`; false on failure with the failure's text in `error`.
    using Encode = std::function<bool(const ExportEncodeFrame& frame, std::string& error)>;

    // `depth` frames at most wait for or are in the encoder (at least 1).
    ExportEncodeQueue(size_t depth, Encode encode);
    // Drops what waits, lets the encode in progress end and joins.
    ~ExportEncodeQueue();

    ExportEncodeQueue(const ExportEncodeQueue&) = delete;
    ExportEncodeQueue& operator=(const ExportEncodeQueue&) = delete;

    // A frame to fill, waiting while every frame is queued; null once an encode has failed.
    std::unique_ptr<ExportEncodeFrame> Acquire();
    // Queues a filled frame.
    void Submit(std::unique_ptr<ExportEncodeFrame> frame);
    // Waits until everything submitted is encoded; false when an encode failed (see failure()).
    bool Drain();
    // The failed encode's text and frame index; empty while none failed.
    std::string failure();
    int64_t failedIndex();
    // Microseconds spent in the encode callback so far.
    int64_t encodeMicroseconds();

private:
    void RunEncodes();

    const size_t depth_;
    const Encode encode_;
    std::mutex lock_;  // guards everything below
    std::condition_variable changed_;
    std::deque<std::unique_ptr<ExportEncodeFrame>> waiting_;
    std::vector<std::unique_ptr<ExportEncodeFrame>> free_;
    size_t outstanding_ = 0;  // frames handed out by Acquire or waiting or being encoded
    bool stopped_ = false;
    bool failed_ = false;
    std::string failure_;
    int64_t failedIndex_ = -1;
    int64_t encodeUs_ = 0;
    std::thread thread_;
};

}  // namespace orvelle::runner
