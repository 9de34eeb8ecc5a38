/*
 * Keeps frame-timing figures for a session and formats them for logs and a debug reply.
 * RecordPresentedFrame takes the time since the last present as a boundary crossing when the
 * segment changed, and otherwise as a steady interval that also goes into the histogram. Negative
 * times and segment starts mean "none yet". Only BuildDebugStats locks the session mutex itself;
 * the other functions change or read the figures without locking.
 */
#include "compositor/render_statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "compositor/audio_master_clock.h"
#include "compositor/session_clock.h"

namespace orvelle::runner {

namespace {

constexpr double kRenderStatsPositionPeriod = 1.0 / 30.0;
constexpr double kRenderStatsBoundaryWindowSeconds = 1.0;

std::string RenderStatsOneDecimal(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string RenderStatsSessionPrefix(int32_t sessionId) {
    return "session " + std::to_string(sessionId) + ": ";
}

}  // namespace

// Rounds to the nearest multiple of 4 ms, halves upward: 16.7 gives 4 * trunc(4.675) = 16 and 18
// gives 20. From 98 ms on the result is 100, the last bucket.
int32_t DurationHistogramBucket(double intervalMs) {
    const double bucket = 4.0 * std::trunc(intervalMs / 4.0 + 0.5);
    // A NaN or an interval past the range lands in the last bucket rather than an undefined cast.
    if (!(bucket < 100.0)) {
        return 100;
    }
    return static_cast<int32_t>(bucket);
}

void RecordPresentedFrame(RenderStatistics& stats, double nowSeconds, bool playing, int32_t sessionId,
                          int64_t timelineUs, const PlanSegment& segment,
                          const std::vector<std::string>& activeLayerIds, const RenderStatsLog& log) {
    stats.renderedFrames += 1;
    // The first frame, and one shown while not playing, has no interval to judge, but still
    // updates the last-present fields below.
    if (stats.lastPresentSeconds >= 0.0 && playing) {
        const double intervalMs = (nowSeconds - stats.lastPresentSeconds) * 1000.0;
        if (stats.lastSegmentStartUs >= 0 && stats.lastSegmentStartUs != segment.startUs) {
            stats.boundaryCrossings += 1;
            stats.maxBoundaryIntervalMs = std::max(stats.maxBoundaryIntervalMs, intervalMs);
            std::string line = RenderStatsSessionPrefix(sessionId) + "boundary crossed at " +
                               std::to_string(timelineUs) + "us interval=" + RenderStatsOneDecimal(intervalMs) +
                               "ms layers=[";
            for (const std::string& id : activeLayerIds) {
                line += id + ",";
            }
            log(line + "]");
            stats.lastBoundarySeconds = nowSeconds;
            // A new crossing restarts the one-second window, even if the previous window has not
            // been logged yet. The crossing's own interval is not part of the worst value.
            stats.postBoundaryWorstMs = 0.0;
        } else {
            stats.maxSteadyIntervalMs = std::max(stats.maxSteadyIntervalMs, intervalMs);
            if (stats.lastBoundarySeconds >= 0.0) {
                if (nowSeconds - stats.lastBoundarySeconds <= kRenderStatsBoundaryWindowSeconds) {
                    stats.postBoundaryWorstMs = std::max(stats.postBoundaryWorstMs, intervalMs);
                } else {
                    // Logged by the first steady frame after the window, whose own interval is
                    // left out. Setting the time to -1 keeps this to one line per crossing.
                    log(RenderStatsSessionPrefix(sessionId) +
                        "post-boundary 1s worst=" + RenderStatsOneDecimal(stats.postBoundaryWorstMs) + "ms");
                    stats.lastBoundarySeconds = -1.0;
                }
            }
            stats.presentedDurationHistogram[DurationHistogramBucket(intervalMs)] += 1;
        }
    }
    stats.lastPresentSeconds = nowSeconds;
    stats.lastSegmentStartUs = segment.startUs;
    stats.activeLayerIds = activeLayerIds;
}

// Makes the next frame a starting point, so a pause is not measured as a long interval. A segment
// change over that gap is not counted as a crossing either.
void RestartIntervalClock(RenderStatistics& stats) {
    stats.lastPresentSeconds = -1.0;
}

std::string FormatDurationHistogram(const std::map<int32_t, int32_t>& histogram) {
    std::string text;
    // The map is ordered, so buckets come out ascending, each followed by a space: 16 with 3 and
    // 20 with 1 give "16ms:3 20ms:1 ".
    for (const auto& [bucket, count] : histogram) {
        text += std::to_string(bucket) + "ms:" + std::to_string(count) + " ";
    }
    return text;
}

void MaybePublishPosition(RenderStatistics& stats, double nowSeconds, int64_t timelineUs, SessionClock& clock,
                          const PositionCallback& callback) {
    // Lets through at most about 30 positions a second; calls that come sooner are dropped, not
    // queued.
    if (nowSeconds - stats.lastPositionSeconds < kRenderStatsPositionPeriod) {
        return;
    }
    stats.lastPositionSeconds = nowSeconds;
    if (callback) {
        callback(timelineUs, clock.isPlaying());
    }
}

channels::EncodableMap BuildDebugStats(std::mutex& sessionMutex, const RenderStatistics& stats, int32_t sessionId,
                                       int64_t textureId, SessionClock& clock, AudioMasterClock* audioClock) {
    channels::EncodableMap reply;
    {
        // One lock over all these reads keeps the figures from the same moment. The caller must
        // not already hold the mutex, since std::mutex cannot be locked twice by one thread.
        const std::lock_guard lock(sessionMutex);
        reply.emplace("sessionId", sessionId);
        reply.emplace("textureId", textureId);
        reply.emplace("timelineUs", clock.positionUs());
        reply.emplace("playing", clock.isPlaying());
        reply.emplace("renderedFrames", stats.renderedFrames);
        reply.emplace("heldFrameTicks", stats.heldFrameTicks);
        reply.emplace("boundaryCrossings", stats.boundaryCrossings);
        reply.emplace("maxBoundaryIntervalMs", stats.maxBoundaryIntervalMs);
        reply.emplace("maxSteadyIntervalMs", stats.maxSteadyIntervalMs);
        channels::EncodableList ids;
        for (const std::string& id : stats.activeLayerIds) {
            ids.emplace_back(id);
        }
        reply.emplace("activeLayerIds", std::move(ids));
        reply.emplace("presentedDurationHistogram", FormatDurationHistogram(stats.presentedDurationHistogram));
        reply.emplace("deviceRemoved", stats.deviceRemoved);
    }
    // Outside the block above, so the audio clock is asked after the session mutex is released.
    if (audioClock != nullptr) {
        audioClock->AppendAudioStats(reply);
    } else {
        reply.emplace("audioClock", false);
    }
    return reply;
}

}  // namespace orvelle::runner
