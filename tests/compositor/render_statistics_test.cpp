/*
 * Checks the figures kept about presented frames and how they are reported. RecordPresentedFrame
 * fills a RenderStatistics frame by frame, MaybePublishPosition keeps the time of its last
 * publication in the same struct, and BuildDebugStats turns the struct and a clock into the reply
 * map. Times are passed in as plain numbers or read from a local variable through the clock's
 * lambda, so no test waits and the intervals are chosen exactly.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "compositor/render_statistics.h"
#include "compositor/session_clock.h"

namespace orvelle::runner {
namespace {

TEST(RenderStatistics, HistogramBucketsRoundToFourMsHalvesUpAndCapAt100) {
    // Buckets are multiples of 4: 18.0 / 4 = 4.5 rounds up to 5 and gives 20, while 17.9 / 4 =
    // 4.475 gives 16. The cap also covers 1e300, which would not fit the int32_t result.
    const std::pair<double, int32_t> cases[] = {
        {16.7, 16}, {33.4, 32}, {18.0, 20}, {17.9, 16}, {250.0, 100}, {98.0, 100}, {97.9, 96},
        {1.9, 0},   {2.0, 4},   {0.0, 0},   {1e300, 100},
    };
    for (const auto& [intervalMs, bucket] : cases) {
        EXPECT_EQ(DurationHistogramBucket(intervalMs), bucket) << intervalMs;
    }
    EXPECT_EQ(FormatDurationHistogram({}), "");
    // The output is in ascending bucket order, and each entry, the last one too, ends with a
    // space.
    EXPECT_EQ(FormatDurationHistogram({{32, 3}, {16, 120}}), "16ms:120 32ms:3 ");
}

// The input of one RecordPresentedFrame call. A segmentStartUs that differs from the previous
// playing frame's counts as a boundary crossing; the paused case changes it twice and counts none.
struct PresentedFrame {
    double now;
    bool playing;
    int64_t segmentStartUs;
    int64_t timelineUs = 0;
};

struct StatisticsCase {
    const char* name;
    std::vector<PresentedFrame> frames;
    const char* histogram;
    int32_t boundaryCrossings;
    double maxSteadyIntervalMs;
    double maxBoundaryIntervalMs;
    std::vector<std::string> log;
};

TEST(RenderStatistics, PresentedFramesMeasureOnlyWhilePlaying) {
    const std::vector<std::string> layers{"a", "b"};
    // In the last case the intervals are 16.7, 40.0, 20.0, 51.0 and 1072.3 ms. The 40.0 crosses
    // into the new segment, so it sets only the boundary maximum and is missing from the
    // histogram; the others land in 16, 20, 52 and 100. The frame at 11.2 comes 1.1433 s after the
    // crossing and closes the window, so the logged worst is 51.0 and not 1072.3.
    const StatisticsCase cases[] = {
        {"steady intervals fill the histogram; the first frame measures nothing",
         {{10.0, true, 0}, {10.0167, true, 0}, {10.0501, true, 0}, {10.3001, true, 0}},
         "16ms:1 32ms:1 100ms:1 ",
         0,
         250.0,
         0.0,
         {}},
        {"paused frames count but measure nothing, also across segments",
         {{10.0, false, 0}, {10.2, false, 0}, {10.4, false, 500000}, {10.6, false, 0}},
         "",
         0,
         0.0,
         0.0,
         {}},
        {"a boundary interval stays out of the steady figures; its window closes after one second",
         {{10.0, true, 0},
          {10.0167, true, 0},
          {10.0567, true, 2000000, 2000000},
          {10.0767, true, 2000000},
          {10.1277, true, 2000000},
          {11.2, true, 2000000}},
         "16ms:1 20ms:1 52ms:1 100ms:1 ",
         1,
         1072.3,
         40.0,
         {"session 7: boundary crossed at 2000000us interval=40.0ms layers=[a,b,]",
          "session 7: post-boundary 1s worst=51.0ms"}},
    };
    for (const StatisticsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs fresh statistics, since its first frame must find no earlier present to
        // measure from.
        RenderStatistics stats;
        std::vector<std::string> log;
        for (const PresentedFrame& frame : c.frames) {
            PlanSegment segment;
            segment.startUs = frame.segmentStartUs;
            RecordPresentedFrame(stats, frame.now, frame.playing, 7, frame.timelineUs, segment, layers,
                                 [&log](std::string_view line) { log.emplace_back(line); });
        }
        EXPECT_EQ(stats.renderedFrames, static_cast<int32_t>(c.frames.size()));
        EXPECT_EQ(FormatDurationHistogram(stats.presentedDurationHistogram), c.histogram);
        EXPECT_EQ(stats.boundaryCrossings, c.boundaryCrossings);
        // The intervals come from subtracting seconds, which leaves small rounding errors, hence
        // the tolerance.
        EXPECT_NEAR(stats.maxSteadyIntervalMs, c.maxSteadyIntervalMs, 1e-6);
        EXPECT_NEAR(stats.maxBoundaryIntervalMs, c.maxBoundaryIntervalMs, 1e-6);
        EXPECT_EQ(log, c.log);
        // These fields follow paused frames too: the paused case ends with 10.6 here although it
        // measured no interval.
        EXPECT_DOUBLE_EQ(stats.lastPresentSeconds, c.frames.back().now);
        EXPECT_EQ(stats.lastSegmentStartUs, c.frames.back().segmentStartUs);
        EXPECT_EQ(stats.activeLayerIds, layers);
    }
}

TEST(RenderStatistics, PositionsAreNeverPublishedCloserThanAThirtiethOfASecond) {
    double hostNow = 100.0;
    HostTimeSessionClock clock([&hostNow] { return hostNow; });
    RenderStatistics stats;
    stats.lastPositionSeconds = 10.0;
    std::vector<std::pair<int64_t, bool>> published;
    const PositionCallback callback = [&published](int64_t timelineUs, bool playing) {
        published.emplace_back(timelineUs, playing);
    };
    // From 10.0, 20 ms is too soon and 33.4 ms is enough, so the limit then counts from 10.0334:
    // 10.0667 is 33.3 ms later and refused, 10.0668 is 33.4 ms later and published. A refused call
    // must not move the stored time; had 10.05 done so, 10.0668 would be only 16.8 ms after it.
    const std::pair<double, bool> calls[] = {
        {10.02, false}, {10.0334, true}, {10.05, false}, {10.0667, false}, {10.0668, true},
    };
    int64_t timelineUs = 0;
    for (const auto& [now, publishes] : calls) {
        const size_t before = published.size();
        // The timeline value goes up with every call, so the published pairs identify the calls
        // that got through, the second and the fifth.
        MaybePublishPosition(stats, now, ++timelineUs, clock, callback);
        EXPECT_EQ(published.size() - before, publishes ? 1u : 0u) << now;
    }
    // A paused session keeps publishing, with playing false.
    EXPECT_EQ(published, (std::vector<std::pair<int64_t, bool>>{{2, false}, {5, false}}));
    // Without a callback the time still moves on.
    MaybePublishPosition(stats, 11.0, 0, clock, {});
    EXPECT_DOUBLE_EQ(stats.lastPositionSeconds, 11.0);
}

TEST(RenderStatistics, DebugStatsWithoutTheAudioClockCarryOnlyAudioClockFalse) {
    double hostNow = 100.0;
    HostTimeSessionClock clock([&hostNow] { return hostNow; });
    clock.seek(1500000);
    RenderStatistics stats;
    stats.renderedFrames = 123;
    stats.presentedDurationHistogram = {{16, 120}, {32, 3}};
    stats.activeLayerIds = {"l1", "l2"};
    stats.maxSteadyIntervalMs = 33.5;
    std::mutex sessionMutex;
    const channels::EncodableMap reply = BuildDebugStats(sessionMutex, stats, 4, int64_t{9}, clock, nullptr);
    const channels::EncodableMap expected{
        {"sessionId", int32_t{4}},
        {"textureId", int64_t{9}},
        {"timelineUs", int64_t{1500000}},
        {"playing", false},
        {"renderedFrames", int32_t{123}},
        {"heldFrameTicks", int32_t{0}},
        {"boundaryCrossings", int32_t{0}},
        {"maxBoundaryIntervalMs", 0.0},
        {"maxSteadyIntervalMs", 33.5},
        {"activeLayerIds", channels::EncodableList{"l1", "l2"}},
        {"presentedDurationHistogram", "16ms:120 32ms:3 "},
        {"deviceRemoved", false},
        {"audioClock", false},
    };
    // Comparing whole maps means an extra key fails the test as well, so further audio entries
    // could not slip in unnoticed.
    EXPECT_EQ(reply, expected);
}

}  // namespace
}  // namespace orvelle::runner
