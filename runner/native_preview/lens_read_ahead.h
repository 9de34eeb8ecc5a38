#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "native_preview/lens_reader.h"

// One lens of an export or still job decoded on a thread of its own, a few frames ahead of the
// job's thread, which meanwhile renders and encodes: the reads of a job are known in advance
// (one per output frame or per still), and each lens decodes alone, so the two lenses and the
// render overlap instead of waiting for one another.
//
// The reader belongs to this object's thread from construction to destruction; nobody else may
// call it meanwhile.

namespace orvelle::runner {

class LensReadAhead {
public:
    // Reads frame `index` (0, 1, 2, ... up to count − 1, in order) into `frame`, which holds the
    // previous read's frame (the lens reader keeps it when it still serves); false when it failed.
    using Read = std::function<bool(LensReader& reader, int64_t index, LensGpuFrame& frame)>;

    LensReadAhead(LensReader& reader, int64_t count, Read read, size_t depth = 3);
    // Stops after the read in progress and joins.
    ~LensReadAhead();

    LensReadAhead(const LensReadAhead&) = delete;
    LensReadAhead& operator=(const LensReadAhead&) = delete;

    // The next frame in order, waiting for it; false when its read failed (or there is none).
    bool Take(LensGpuFrame& frame);

private:
    struct Slot {
        bool ok = false;
        LensGpuFrame frame;
    };

    void RunReads(LensReader& reader, int64_t count, const Read& read);

    const size_t depth_;
    std::mutex lock_;  // guards everything below
    std::condition_variable changed_;
    std::deque<Slot> ready_;
    bool stopped_ = false;
    bool ended_ = false;
    std::thread thread_;
};

}  // namespace orvelle::runner
