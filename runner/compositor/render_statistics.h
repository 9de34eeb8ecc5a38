#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "channels/encodable_value.h"
#include "compositor/composition_plan_model.h"

// The frame statistics of one preview session: intervals between presented frames, segment
// boundary crossings and the second after each, and the 4 ms histogram of steady intervals that
// "debugStats" and the dispose log line report. The functions take the time as an argument so the
// render thread passes HostSeconds and tests pass the times they need.

namespace orvelle::runner {

class AudioMasterClock;
class SessionClock;

// Guarded by the session mutex. Never reset: each session starts from these values.
struct RenderStatistics {
    bool deviceRemoved = false;
    int32_t renderedFrames = 0;
    int32_t heldFrameTicks = 0;
    int32_t boundaryCrossings = 0;
    double maxBoundaryIntervalMs = 0.0;
    double maxSteadyIntervalMs = 0.0;
    // Steady intervals by 4 ms bucket (ascending); 100 holds everything from 98 ms on.
    std::map<int32_t, int32_t> presentedDurationHistogram;
    // Layer ids of the last presented frame, in draw order.
    std::vector<std::string> activeLayerIds;
    // -1: none yet.
    double lastPresentSeconds = -1.0;
    int64_t lastSegmentStartUs = -1;
    // -1: no boundary window open.
    double lastBoundarySeconds = -1.0;
    double postBoundaryWorstMs = 0.0;
    double lastPositionSeconds = 0.0;
};

using RenderStatsLog = std::function<void(std::string_view)>;
using PositionCallback = std::function<void(int64_t timelineUs, bool playing)>;

// One presented frame at `nowSeconds`, session mutex held. Only while `playing` and after a first
// frame does it measure the interval: into the boundary figures when the segment changed, else
// into the steady maximum, the open post-boundary window and the histogram. Baselines always move.
void RecordPresentedFrame(RenderStatistics& stats, double nowSeconds, bool playing, int32_t sessionId,
                          int64_t timelineUs, const PlanSegment& segment,
                          const std::vector<std::string>& activeLayerIds, const RenderStatsLog& log);

// Forgets the last presented frame (session mutex held), so the next interval is not measured: on
// play, and on a seek while paused, the time since the last frame is the pause, not a slow frame.
void RestartIntervalClock(RenderStatistics& stats);

// The histogram bucket of a steady interval: the nearest multiple of 4 ms (halves up), at most 100.
int32_t DurationHistogramBucket(double intervalMs);

// "16ms:120 32ms:3 " (each bucket followed by a space); empty for an empty histogram.
std::string FormatDurationHistogram(const std::map<int32_t, int32_t>& histogram);

// Publishes the position when at least 1/30 s passed since the last one (session mutex held; the
// callback posts to the UI thread). The time moves on also without a callback.
void MaybePublishPosition(RenderStatistics& stats, double nowSeconds, int64_t timelineUs, SessionClock& clock,
                          const PositionCallback& callback);

// The "debugStats" reply: the statistics and the clock's position read as one snapshot under
// `sessionMutex`, then the audio device's figures (or "audioClock" false without one).
channels::EncodableMap BuildDebugStats(std::mutex& sessionMutex, const RenderStatistics& stats, int32_t sessionId,
                                       int64_t textureId, SessionClock& clock, AudioMasterClock* audioClock);

}  // namespace orvelle::runner
