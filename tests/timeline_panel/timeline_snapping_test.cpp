/*
 * Checks how a time on the timeline is pulled to nearby anchors: which anchors are collected and
 * in what order, how close a time must come, and when an anchor lets go again. Tests on the
 * fixture load a timeline into a project state and pass that state to the snap functions, while
 * the overlay cases pass plain anchor lists and a playhead. Reaches are set in pixels, so the same
 * distance in milliseconds can snap at one zoom and not at another. A release depends on where the
 * drag began, which is why many calls carry an origin beside the current time.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "support/timeline_builders.h"
#include "timeline_panel/panel_test_values.h"
#include "timeline_panel/model/timeline_snapping.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// 8 px are 200 ms, 4 px 100 ms.
constexpr double kZoom = 0.04;

class Snapping : public ::testing::Test {
protected:
    // Without a playhead argument the playhead sits at 0, on the timeline start, where it adds no
    // anchor of its own.
    void load(const Timeline::Ptr& timeline, double playheadMs = 0.0) {
        state.applyTimeline(timeline);
        state.setPlayheadMs(playheadMs);
    }

    ProjectState state{nullptr};
};

// Both halves matter: an unchanged time may mean that nothing pulled or that it already lay on an
// anchor, and anchorMs tells the two apart.
void expectSnap(const SnapResult& result, double ms, std::optional<double> anchorMs, const char* what) {
    EXPECT_DOUBLE_EQ(result.ms, ms) << what;
    EXPECT_EQ(result.anchorMs, anchorMs) << what;
}

TEST_F(Snapping, AnchorsComeOnceInTheOrderFirstCollected) {
    auto track = std::make_shared<AudioTrack>();
    track->id = "track-1";
    load(timelineOf({videoClip("a", 0, 1000), videoClip("b", 1000, 1000)}, {overlayClip("o", 0, 1000, 2500)})
             ->copyWith({.gpsStagingClips = makeSharedList<GpsStagingClip::Ptr>({stagingClip("g", "gps", 300, 0, 400)}),
                         .audioTracks = makeSharedList<AudioTrack::Ptr>({track}),
                         .audioClips = makeSharedList<AudioClip::Ptr>({audioClip("s", 4000, 500)})}),
         1500);
    // Differs from the playhead at 1500, so the lists below show which of the two each collector
    // reads.
    state.setPreviewPlayheadMs(3000);

    // Start 0, content end 2000 and playhead 1500 come first, then the clip edges: video 1000,
    // overlay 2500, GPS 300 and 700. The audio edges 4000 and 4500 stay out. The order counts,
    // because it settles ties.
    EXPECT_EQ(collectSnapAnchorsMs(state, ""), (std::vector<double>{0, 2000, 1500, 1000, 2500, 300, 700}))
        << "the content end is the video end; the overlay start repeats a video edge";
    // Leaving out "b" removes neither of its edges: 1000 is also the end of "a", and 2000 is still
    // the content end.
    EXPECT_EQ(collectSnapAnchorsMs(state, "b", {.includeGps = false, .includePlayhead = false}),
              (std::vector<double>{0, 2000, 1000, 2500}));
    // The clip's own end at 2500 is gone, while its start at 1000 survives as a video edge.
    EXPECT_EQ(overlaySnapAnchorsMs(state, "o"), (std::vector<double>{0, 2000, 3000, 1000, 4000, 4500}))
        << "the preview playhead, audio in, GPS out";

    // The overlay runs to 2500 and the audio to 4500, yet neither moves the end once there is
    // video.
    EXPECT_DOUBLE_EQ(snapContentEndMs(*state.timeline()), 2000);
    EXPECT_DOUBLE_EQ(snapContentEndMs(*timelineOf({}, {overlayClip("o", 0, 1000, 2500)})), 2500)
        << "without video, the end of everything";
}

TEST_F(Snapping, PointSnapTieAndThePlayheadRelease) {
    // A video clip ending at 1,000 and an overlay starting at 1,400: both 200 ms from 1,200.
    load(timelineOf({videoClip("v", 0, 1000)}, {overlayClip("o", 0, 1400, 3000)}));
    // The reach is inclusive: 8 px / 0.04 is exactly the 200 ms to either edge.
    expectSnap(snapTimeMs(state, "", 1200, kZoom), 1400, 1400, "the later anchor in the list wins a tie");
    expectSnap(snapTimeMs(state, "", 1201, 0.1), 1201, std::nullopt, "at 0.1 px per ms the reach is 80 ms");

    // A trim edge that began at 4,000 with the playhead at 5,000.
    load(timelineOf({videoClip("a", 0, 4000), videoClip("b", 4000, 16000)}), 5000);
    struct Step {
        double timeMs;
        double expectedMs;
        const char* what;
    };
    // Each step is a call of its own with the same origin, 4000. At 5010 the playhead lies only 10
    // ms away but between origin and edge, so it lets go; 4995 snaps again, so a release is not
    // remembered.
    const Step walk[] = {
        {4950, 5000, "approaching, it snaps"},
        {5300, 5300, "far beyond"},
        {5010, 5010, "dragged across: released"},
        {4995, 5000, "back on the near side"},
    };
    for (const Step& step : walk) {
        EXPECT_DOUBLE_EQ(snapTimeMs(state, "a", step.timeMs, kZoom, 4000.0).ms, step.expectedMs) << step.what;
    }
    // An edge that began on the playhead is held only within half a millisecond of it.
    EXPECT_DOUBLE_EQ(snapTimeMs(state, "a", 5000.3, kZoom, 5000.0).ms, 5000);
    // The bound is exclusive: exactly 0.5 ms off, the edge is already free.
    EXPECT_DOUBLE_EQ(snapTimeMs(state, "a", 5000.5, kZoom, 5000.0).ms, 5000.5);
    EXPECT_DOUBLE_EQ(snapTimeMs(state, "a", 5000.5, kZoom).ms, 5000) << "no drag origin: always an anchor";

    // 4950 would reach the playhead at a usable zoom. Dividing 8 px by a zoom of 0 would make the
    // reach endless.
    for (const double zoom : {0.0, -1.0, kPanelNaN}) {
        expectSnap(snapTimeMs(state, "a", 4950, zoom), 4950, std::nullopt, "a zoom that is no size snaps nothing");
    }
    // NaN never equals itself, so expectSnap cannot check this result.
    const SnapResult notANumber = snapTimeMs(state, "a", kPanelNaN, kZoom);
    EXPECT_TRUE(std::isnan(notANumber.ms));
    EXPECT_FALSE(notANumber.anchorMs);
}

TEST_F(Snapping, MovedGpsSpanAndTheSplitLine) {
    const GpsStagingClip::Ptr gps = stagingClip("g", "gps", 0, 0, 3000);
    load(timelineOf({videoClip("v", 0, 20000)}, {overlayClip("o", 0, 10000, 12000)})
             ->copyWith({.gpsStagingClips = makeSharedList<GpsStagingClip::Ptr>({gps})}));
    // The result is the clip's start, the anchor is the line that was met: 6900 + 3000 = 9900, and
    // moving the end to 10000 puts the start at 7000.
    expectSnap(snapGpsClipStartMs(state, *gps, 6900, kZoom, 0), 7000, 10000,
               "its end 100 ms before a clip's start meets it");
    expectSnap(snapGpsClipStartMs(state, *gps, 9850, kZoom, 0), 10000, 10000, "its start meets it");
    expectSnap(snapGpsClipStartMs(state, *gps, 5000, kZoom, 0), 5000, std::nullopt, "nothing near");

    // The playhead stops pulling once either edge has crossed it.
    state.setPlayheadMs(5000);
    expectSnap(snapGpsClipStartMs(state, *gps, 1900, kZoom, 0), 2000, 5000, "the end edge approaches the playhead");
    // The start went from 4000 to 5100 across the playhead at 5000, so the 100 ms between them no
    // longer pull.
    expectSnap(snapGpsClipStartMs(state, *gps, 5100, kZoom, 4000), 5100, std::nullopt, "the start edge crossed it");

    // The split line: the playhead within 10 px (200 ms at 0.05), nothing else.
    expectSnap(snapSplitTimeMs(10000, 10150, 0.05), 10000, 10000, "7.5 px away");
    expectSnap(snapSplitTimeMs(10000, 10250, 0.05), 10250, std::nullopt, "12.5 px away");
    expectSnap(snapSplitTimeMs(10000, 10150, 0.0), 10150, std::nullopt, "no zoom");
}

TEST(OverlaySnapping, OtherAnchorsFromFourPixelsThePlayheadFromEight) {
    // Anchors: a clip edge at 2,000 and the effective playhead at 5,000.
    const std::vector<double> anchors{0, 2000, 5000, 9000};
    const double playhead = 5000;
    struct Case {
        double timeMs;
        double originMs;
        double expectedMs;
        const char* what;
    };
    // At this zoom 4 px are 100 ms and 8 px are 200 ms. So 150 ms is too far from the edge at 2000
    // but near enough to the playhead. At 2080 the edge is in reach, but the drag from 1000 has
    // crossed it.
    const Case cases[] = {
        {2080, 1000, 2080, "dragged past the edge: released"},
        {1920, 1000, 2000, "80 ms short of the edge"},
        {1850, 1000, 1850, "150 ms is beyond 4 px"},
        {4850, 1000, 5000, "the playhead pulls from 8 px"},
        {2000.3, 2000, 2000, "began on the edge, still on it"},
        {2010, 2000, 2010, "began on the edge, moved off"},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(snapOverlayEdgeMs(anchors, playhead, c.timeMs, c.originMs, 0, std::nullopt, kZoom).ms,
                         c.expectedMs)
            << c.what;
    }
    // The bound rules out anchors and does not clamp: 1920 comes back unchanged although it lies
    // above 1900.
    EXPECT_DOUBLE_EQ(snapOverlayEdgeMs(anchors, playhead, 1920, 1000, 0, 1900.0, kZoom).ms, 1920)
        << "an anchor above the upper bound is not taken";

    // A 1,000 ms clip moved by either edge.
    struct Move {
        std::vector<double> anchors;
        double startMs;
        double originStartMs;
        double maxStartMs;
        double expectedMs;
        std::optional<double> expectedAnchor;
        const char* what;
    };
    // In the last case the start is 50 ms past 6000 and the end, at 7050, 50 ms past 7000. Either
    // snap gives a start of 6000, so only the anchor shows which edge won.
    const Move moves[] = {
        {{0, 6000}, 4950, 3000, 8000, 5000, 6000, "its end meets the edge"},
        {{0, 6000}, 4950, 3000, 4500, 4950, std::nullopt, "a snap past the latest start is not taken"},
        {anchors, 5150, 8000, 8000, 5000, 5000, "its start meets the playhead from 150 ms"},
        {anchors, 2500, 0, 8000, 2500, std::nullopt, "the start edge has passed the clip edge"},
        {{1000, 2000}, 1040, 1000, 8000, 1040, std::nullopt, "edges that began on anchors leave them"},
        {{6000, 7000}, 6050, 6550, 8000, 6000, 7000, "start and end equally near: the end wins"},
    };
    for (const Move& m : moves) {
        expectSnap(snapOverlayMoveStartMs(m.anchors, playhead, m.startMs, m.originStartMs, 1000, m.maxStartMs, kZoom),
                   m.expectedMs, m.expectedAnchor, m.what);
    }
    EXPECT_FALSE(snapOverlayMoveStartMs(anchors, playhead, kPanelNaN, 0, 1000, 8000, kZoom).anchorMs);
}

}  // namespace
