#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "native_preview/lens_reader.h"

// The flat footage of a playing main preview decoded on a thread of its own, a few pictures ahead
// of the playhead: a playback tick then only takes the picture that is ready for its time and
// draws it, and never waits for the decoder (a 1080p picture takes a good part of a tick to
// decode on a busy machine).
//
// The reader belongs to this object's thread from construction to destruction; nobody else may
// call it meanwhile. Take and Restart are called from one thread (the playback thread).

namespace orvelle::runner {

class FlatPlaybackAhead {
public:
    // Pictures decoded ahead of the one on screen.
    static constexpr size_t kDepth = 4;

    // Starts decoding at `startMs`; `held` is the picture on screen, which the first read keeps
    // when it still serves that time.
    FlatPlaybackAhead(LensReader& reader, double startMs, const LensGpuFrame& held);
    // Stops after the read in progress and joins.
    ~FlatPlaybackAhead();

    FlatPlaybackAhead(const FlatPlaybackAhead&) = delete;
    FlatPlaybackAhead& operator=(const FlatPlaybackAhead&) = delete;

    // The picture for `sourceMs` into `frame`: the first decoded picture no earlier than 1 ms
    // before it (the ones before it are dropped), as a playback read gives it, waiting up to
    // `waitNs` for it (negative: until it is there or the footage has ended). When the decoder is
    // behind, the newest picture decoded; false when none is there: `frame` stays as it was.
    bool Take(double sourceMs, LensGpuFrame& frame, int64_t waitNs);
    // The playhead jumped to `sourceMs`: what was decoded ahead is dropped and decoding starts
    // again there, after the read in progress.
    void Restart(double sourceMs);
    // The footage has no picture at or after the last time asked for.
    bool ended() const;

private:
    void RunReads(LensReader& reader, LensGpuFrame held);

    mutable std::mutex lock_;  // guards everything below
    std::condition_variable changed_;
    std::deque<LensGpuFrame> ready_;
    double startMs_ = 0.0;
    // Raised by each restart: a read begun before it is not queued.
    unsigned restarts_ = 0;
    bool stopped_ = false;
    bool ended_ = false;
    std::thread thread_;
};

}  // namespace orvelle::runner
