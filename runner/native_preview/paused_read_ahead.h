#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "native_preview/lens_reader.h"

// One lens of the paused main preview decoding on, on a thread of its own at a low priority, the
// pictures after the one a seek has just drawn: a person who steps forward, clicks a little ahead
// on the ruler or starts playback then meets a picture that is ready instead of waiting for the
// decode of every picture on the way.
//
// What is kept: the decoded pictures (NV12, not uploaded or converted) that follow the held one in
// the stream without a gap, up to kAheadMs after it and at most kMostBytes of them (96 MiB a lens:
// about a second of 1080p, a third of a second of a 2880 x 2880 lens). A queued picture answers a
// time as a read of the reader would: the first picture no earlier than the tolerance before it,
// every picture between the held one and it being earlier, so what the queue gives is exactly
// what a decode would have given.
//
// Threads: every call comes from a thread that holds the session's render lock (the UI thread's
// seek, the playback thread), which serialises them. From Start until Stop returns, the reader is
// the read-ahead thread's: nobody else may call it. A new thread begins its first picture only a
// moment after Start, so a seek that follows at once (a scrub) stops it without waiting; later,
// Stop waits for the picture being decoded (one picture), never for the rest of the window. The
// queued pictures stay after a Stop and are taken or handed back as the reader's own.

namespace orvelle::runner {

class PausedReadAhead {
public:
    // How far after the held picture the thread decodes.
    static constexpr double kAheadMs = 1000.0;
    // The most picture bytes kept a lens.
    static constexpr size_t kMostBytes = size_t{96} << 20;

    PausedReadAhead() = default;
    // Stops and joins.
    ~PausedReadAhead();

    PausedReadAhead(const PausedReadAhead&) = delete;
    PausedReadAhead& operator=(const PausedReadAhead&) = delete;

    // Lends `reader` to a new thread, which decodes the pictures after the newest one known (the
    // last queued, else `held`, the picture the reader read last). Nothing starts (false) when the
    // reader is not just after that picture (another read came between) or when no thread can be
    // made. A thread still running goes on after the hold of the last TakeFor.
    bool Start(LensReader& reader, const LensGpuFrame& held);
    // Ends the thread after the picture it is decoding; the reader is its owner's again. The
    // queue stays.
    void Stop();

    enum class Answer {
        held,    // the held picture answers the time (at it, or after it within the tolerance)
        queued,  // a queued picture does: it is in `frame`, and the held one from now on
        outside  // neither; the caller reads (after Stop and HandBack)
    };
    // The picture for `targetMs` read with `toleranceMs` (a read's rule: the first picture no
    // earlier than `targetMs` minus the tolerance). The held picture also answers a time up to
    // `keepAheadMs` before it (a playback read's keeping of a frame a little ahead; 0 for a seek).
    // A queued answer drops the pictures before it. Any answer holds the thread (when running)
    // after the picture in progress until Start, so the caller's draw has the cores; it then goes
    // on past the new held picture.
    Answer TakeFor(double targetMs, double toleranceMs, double keepAheadMs, LensGpuFrame& frame);
    // After Stop, before the owner reads on: the queue goes, and when the read will go on forward
    // from the reader's position (a time after the queue's last picture) `frame` becomes that last
    // picture, the one the reader read last, as if the owner had decoded the queue itself.
    void HandBack(double targetMs, LensGpuFrame& frame);
    // After Stop: the queue goes (an open, a dispose, a reader replaced).
    void Drop();

    // For tests: whether the thread is decoding (or may), and what it keeps.
    bool running() const { return thread_.joinable(); }
    size_t queuedPictures();
    size_t queuedBytes();
    // Waits until the thread has stopped decoding on its own: the window or the byte limit is
    // full, the stream ended or failed, or it is held. Returns at once without a thread.
    void WaitUntilIdle();

private:
    void RunReads(LensReader& reader);
    // The caller holds `lock_`: the window and the byte limit leave room for one more picture.
    bool HasRoom() const;

    std::thread thread_;
    std::mutex lock_;  // guards everything below
    std::condition_variable changed_;
    // The pictures after the held one, in stream order, without a gap.
    std::deque<LensGpuFrame> queue_;
    size_t bytes_ = 0;
    // The held picture's time: the window ends kAheadMs after it.
    double heldMs_ = 0.0;
    bool stopping_ = false;
    // The thread read its last picture (end of stream, a failed read) or waits for room.
    bool ended_ = false;
    bool waiting_ = false;
    // From a TakeFor until the next Start: the owner is drawing what it took.
    bool holding_ = false;
};

}  // namespace orvelle::runner
