#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

// The decisions of a flat source's frame provider as functions of its state and a given time, so
// the provider only applies them: whether a prime moves the decoder, which queued frame a time
// shows, and how far an idle texture pool shrinks.

namespace orvelle::runner {

// trunc(1 s / rate) for a rate above 1; 30 fps otherwise.
int64_t FrameDurationUs(double frameRate);

// What `prime` sees of the provider, after a retired provider was woken.
struct PrimeState {
    bool wasRetired = false;
    bool readerOpen = false;
    bool openFailed = false;
    // Failed opens in a row: reopening waits 1 s after the first, then twice as long each time.
    int32_t openFailures = 0;
    bool exhausted = false;
    std::optional<int64_t> pendingPrimeUs;
    std::optional<int64_t> firstReadyUs;
    std::optional<int64_t> newestReadyUs;
    // The held frame, when it is of the current generation.
    std::optional<int64_t> heldUs;
    // The newest picture decoded and not yet uploaded.
    std::optional<int64_t> newestRawUs;
    int64_t primedAtUs = 0;
    // Raw samples plus ready frames.
    std::size_t queued = 0;
    // Seconds since the last reprime, and since the last failed prime.
    double sinceLastPrime = 0.0;
    std::optional<int64_t> failedPrimeUs;
    double sinceFailedPrime = 0.0;
    int64_t frameDurationUs = 33'333;
    // The clock stands: a target ahead is a seek the person waits for, not a time playback runs to.
    bool paused = false;
    // Where a seek to the target would start decoding (its key frame), when the file's index says.
    std::optional<int64_t> seekPointUs;
};

enum class PrimeAction {
    nothing,
    wakeWorker,  // decoding ahead is running low
    reprime,     // a new generation from `reason`
    decodeOn,    // a prime to the target from where the decoder stands, without a seek
};

struct PrimeDecision {
    PrimeAction action = PrimeAction::nothing;
    // "idle-resume", "closed", "backward", "forward-jump" or "exhausted"; empty without a reprime.
    std::string reason;
    // The failed prime no longer holds back anything: the request is more than a frame before it.
    bool clearFailedPrime = false;
    // Where the queue starts for the log line.
    int64_t headUs = 0;
};

// How long after a failed open the next one waits: 1, 2, 4, ... seconds, at most 30.
double ReopenBackoffSeconds(int32_t openFailures);

// Beyond the reprime rules of a queue with ready frames, a target more than a window past where
// decoding stands (the newest picture decoded, else the held one) is a forward jump also while no
// frame is ready: decoding ahead would otherwise play every picture up to it through the queue,
// each converted, uploaded and shown, for seconds on a far paused seek.
// While paused, a target within the window that decoding has not reached yet is decoded on to,
// its pictures on the way passed over, unless a seek to its key frame has fewer pictures to decode
// (then it is a forward jump).
PrimeDecision DecidePrime(const PrimeState& state, int64_t targetUs, int64_t windowUs, bool force);

// A frame in the queue or held, as far as choosing goes.
struct QueuedFrameTime {
    int64_t ptsUs = 0;
    uint64_t generation = 0;
};

struct FrameChoice {
    // Frames taken off the front of the queue; the last of them is shown when `showTaken`.
    std::size_t taken = 0;
    bool showTaken = false;
    // The held frame is shown again.
    bool showHeld = false;
};

// The frame for `timeUs`: the newest queued frame due by half a frame, else the first one when it
// is at most half a second early and no current held frame is close, else the held frame when it
// is within half a second.
// `primingToUs`: the target of a prime still under way. The frames it decodes on its way (up to
// seconds before the target on footage whose key frames lie far apart) are pictures of other
// times: while the asked time is the target's, they are taken off the queue but not shown, so the
// picture on screen stays until the target's own frame is there.
// `paused`: the clock stands, so a due frame is shown only when it is the time's own: within half
// a frame of it, or followed in the queue by a frame not yet due, or the last one decoding gives
// (`decodingEnded`). An older one is the decoder catching up: the frames before it are taken, it
// stays at the queue's front (the next frame decoded tells whether it was the time's own), and
// the picture on screen stays. Playing, the newest due frame is shown as it comes.
FrameChoice ChooseFrame(const std::deque<QueuedFrameTime>& ready, const std::optional<QueuedFrameTime>& held,
                        uint64_t generation, int64_t timeUs, int64_t frameDurationUs,
                        std::optional<int64_t> primingToUs = std::nullopt, bool paused = false,
                        bool decodingEnded = false);

// Pooled textures to release now: two at most, never below two left.
std::size_t PoolTrimCount(std::size_t pooled);

}  // namespace orvelle::runner
