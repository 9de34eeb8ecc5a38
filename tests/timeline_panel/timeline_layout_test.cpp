/*
 * Checks the numbers that TimelineLayout derives from a timeline and its inputs: row tops, clip
 * boxes, zoom, content size and the time at an x position. No widget takes part: layoutOf builds a
 * layout, and the tests ask it for pixels. Rows stack downwards as overlays, GPS, video tracks
 * from the highest to 0, then audio, so a changed row height moves every expected value below it.
 */
#include <gtest/gtest.h>

#include <limits>

#include "support/timeline_builders.h"
#include "timeline_panel/panel_test_values.h"
#include "timeline_panel/model/timeline_layout.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// One overlay row, a GPS clip, video tracks 0 and 1 and one audio track.
Timeline::Ptr mixedTimeline() {
    // The builders differ in their arguments: a video clip takes start, length and track, an
    // overlay clip takes track, start and end. So "upper" runs from 1 s to 3 s on track 1, and "o"
    // from 0 to 3 s on row 0.
    return timelineOf({videoClip("main", 0, 5000), videoClip("upper", 1000, 2000, 1)}, {overlayClip("o", 0, 0, 3000)})
        ->copyWith({.gpsStagingClips = makeSharedList<GpsStagingClip::Ptr>({stagingClip("g", "gps", 0, 0, 4000)}),
                    .audioTracks = makeSharedList<AudioTrack::Ptr>({panelAudioTrack("t1")}),
                    .audioClips = makeSharedList<AudioClip::Ptr>({audioClip("a", 500, 500, "t1")})});
}

// A test that passes its own inputs replaces the default as a whole, including the width of 1000.
TimelineLayout layoutOf(Timeline::Ptr timeline, TimelineLayoutInputs inputs = {.maxWidthPx = 1000.0}) {
    return TimelineLayout(std::move(timeline), inputs);
}

TEST(TimelineLayout, RowGeometryOfAMixedProject) {
    const TimelineLayout layout = layoutOf(mixedTimeline());
    ASSERT_EQ(layout.overlayRows().size(), 1u);
    ASSERT_TRUE(layout.gpsRowShown());
    EXPECT_EQ(layout.visibleVideoTracks(), (std::vector<int64_t>{1, 0}));

    struct Row {
        const char* what;
        double top;
        double expected;
    };
    // The expected tops add up. With one overlay row of 44 px the GPS row starts at 14 + 44 = 58,
    // and its 36 px put the video rows at 94. Video rows are 78 px apart, so track 0 is at 172,
    // and the audio rows start 2 px after it at 252. Audio rows are 48 px apart, and the height is
    // 252 + 2 * 48 + 8 = 356, with a free row below the last track. An overlay row that is not
    // shown gives the place one row above the first, 6 - 44 = -38.
    const Row rows[] = {
        {"overlay row", layout.overlayRowTop(0), 6},
        {"overlay clip", layout.overlayClipBox(*layout.overlayRows()[0].clips[0]).top(), 9},
        {"GPS row", layout.gpsRowTop(), 58},
        {"GPS clip", layout.gpsClipBox(*layout.timeline()->gpsStagingClips->front()).top(), 61},
        {"GPS clip bottom", layout.gpsClipBox(*layout.timeline()->gpsStagingClips->front()).bottom(), 85},
        {"video track 1", layout.videoRowTop(1), 94},
        {"video track 0", layout.videoRowTop(0), 172},
        {"video track 0 bottom", layout.videoClipBox(*layout.videoRows()[1].clips[0]).bottom(), 244},
        {"audio top", layout.audioTracksTopY(), 252},
        {"audio clip", layout.audioClipBox(*layout.audioRows()[0].clips[0], 0).top(), 255},
        {"free audio row", layout.audioRowTop(1), 300},
        {"content height", layout.contentHeight(), 356},
        {"overlay row not shown", layout.overlayRowTop(5), -38},
    };
    for (const Row& row : rows) {
        // The label is printed on failure, since all rows of the table share this one check.
        EXPECT_DOUBLE_EQ(row.top, row.expected) << row.what;
    }

    // Band tops of two overlay rows over the GPS row: the video rows start at 14 + 88 + 36.
    const TimelineLayout twoRows =
        layoutOf(mixedTimeline()->copyWith({.overlayClips = makeSharedList<OverlayClip::Ptr>(
                                                {overlayClip("o", 0, 0, 3000), overlayClip("p", 1, 0, 3000)})}));
    EXPECT_DOUBLE_EQ(twoRows.gpsRowTop(), 102);
    EXPECT_DOUBLE_EQ(twoRows.videoRowTop(1), 138);
    EXPECT_DOUBLE_EQ(twoRows.videoRowTop(0), 216);
    EXPECT_DOUBLE_EQ(twoRows.videoRowTop(7), 138) << "a track not shown takes the top row's place";
}

TEST(TimelineLayout, RowOrderWithPendingRowsAndWithoutVideo) {
    // The clips are listed out of order on purpose: "b" comes before "c" although it starts later
    // on the same row, so the layout has to sort both rows and clips.
    const Timeline::Ptr overlays =
        timelineOf({videoClip("v", 0, 1000)},
                   {overlayClip("b", 1, 2000, 3000), overlayClip("a", 0, 0, 1000), overlayClip("c", 1, 500, 900)});
    const TimelineLayout plain = layoutOf(overlays);
    ASSERT_EQ(plain.overlayRows().size(), 2u);
    EXPECT_EQ(plain.overlayRows()[0].trackIndex, 1) << "the highest track on top";
    EXPECT_EQ(plain.overlayRows()[0].clips[0]->clipId, "c") << "clips by start";

    const TimelineLayout pending = layoutOf(overlays, {.maxWidthPx = 1000, .pendingNewOverlayRow = 3});
    ASSERT_EQ(pending.overlayRows().size(), 3u);
    EXPECT_EQ(pending.overlayRows()[0].trackIndex, 3);
    EXPECT_TRUE(pending.overlayRows()[0].clips.empty());
    EXPECT_DOUBLE_EQ(pending.overlayRowTop(1), 50);
    // The pending row counts as a full row of 44 px although it holds no clip, and everything
    // below moves down by that much.
    EXPECT_DOUBLE_EQ(pending.contentHeight() - plain.contentHeight(), 44);
    EXPECT_EQ(layoutOf(timelineOf({videoClip("v", 0, 1000)}), {.pendingNewOverlayRow = 3}).overlayRows().size(), 0u)
        << "no pending row without other rows";

    // The target of a video move and the track offered to a file drop both show as rows before any
    // clip is on them.
    const TimelineLayout moving = layoutOf(overlays, {.videoMoveTargetTrack = 2, .fileDropCreateTrack = 1});
    EXPECT_EQ(moving.visibleVideoTracks(), (std::vector<int64_t>{2, 1, 0}));
    EXPECT_TRUE(moving.videoRows()[0].clips.empty());

    // No video: the single row 0 is laid out all the same.
    const TimelineLayout empty = layoutOf(Timeline::empty());
    EXPECT_EQ(empty.visibleVideoTracks(), (std::vector<int64_t>{0}));
    // Without overlay and GPS rows only the 14 px above the video remain. One video row gives 14 +
    // 78 + 2 = 94 for the audio, and the free audio row ends the content at 94 + 48 + 8 = 150.
    EXPECT_DOUBLE_EQ(empty.videoRowTop(0), 14);
    EXPECT_DOUBLE_EQ(empty.audioTracksTopY(), 94);
    EXPECT_DOUBLE_EQ(empty.contentHeight(), 150);
}

TEST(TimelineLayout, ZoomTimesAndBoxWidths) {
    // 60 s of video at the project's 0.04 px per ms.
    const TimelineLayout layout = layoutOf(timelineOf({videoClip("v", 0, 60000)}),
                                           {.projectPxPerMs = 0.04, .maxWidthPx = 1000, .maxHeightPx = 300});
    EXPECT_DOUBLE_EQ(layout.pxPerMs(), 0.04);
    EXPECT_DOUBLE_EQ(layout.contentWidth(), 60000 * 0.04 + 140);
    EXPECT_DOUBLE_EQ(layout.bodyHeight(), 268);
    // Time 0 sits at x = 116, so 100 lies left of it and (100 - 116) / 0.04 = -400 ms is raised to
    // 0.
    EXPECT_DOUBLE_EQ(layout.msForContentX(100), 0);
    EXPECT_DOUBLE_EQ(layout.msForContentX(10000), 60000) << "clamped from 247,100";
    EXPECT_DOUBLE_EQ(layout.msForContentX(kPanelNaN), 0);
    // Short clips keep a minimum width: 100 ms would be only 4 px and gets 28. Above the minimum a
    // video box is 2 px narrower than its time, so 5 s gives 200 - 2 = 198. Audio and GPS clips
    // have their own minimums of 34 and 42.
    EXPECT_DOUBLE_EQ(layout.videoClipBoxAt(0, 0, 100).width(), 28);
    EXPECT_DOUBLE_EQ(layout.videoClipBoxAt(0, 0, 5000).width(), 198);
    EXPECT_DOUBLE_EQ(layout.audioClipBox(*audioClip("a", 0, 500), 0).width(), 34);
    EXPECT_DOUBLE_EQ(layout.gpsClipBox(*stagingClip("g", "gps", 0, 0, 100)).width(), 42);
    // 116 + 1000 * 0.04 = 156.
    EXPECT_DOUBLE_EQ(layout.overlayClipBox(*overlayClip("o", 0, 1000, 1100)).left(), 156);

    const TimelineLayout empty = layoutOf(Timeline::empty());
    EXPECT_DOUBLE_EQ(empty.msForContentX(10000), (10000 - 116) / 0.04) << "no end, no upper clamp";
    EXPECT_DOUBLE_EQ(empty.contentWidth(), 316);

    // The minimum zoom fits the timeline into a tenth of the usable width.
    struct Case {
        double widthPx;
        double endMs;
        double expected;
    };
    // In the first case 1236 - 116 = 1120 px are usable, a tenth is 112, and 112 / 560000 =
    // 0.0002. The others have no usable width, no length or a width that is not finite, and fall
    // back to 1e-9, so the zoom never becomes 0 and can be divided by.
    const Case cases[] = {
        {1236, 560000, 0.0002},    {116, 560000, 1e-9},     {1236, 0, 1e-9},
        {kPanelInf, 560000, 1e-9}, {kPanelNaN, 1000, 1e-9},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(minimumTimelineZoom(c.widthPx, c.endMs), c.expected) << c.widthPx << " " << c.endMs;
    }
    const TimelineLayout fitted =
        layoutOf(timelineOf({videoClip("v", 0, 560000)}), {.projectPxPerMs = 0.0001, .maxWidthPx = 1236});
    EXPECT_DOUBLE_EQ(fitted.pxPerMs(), 0.0002) << "the project's zoom raised to the minimum";
}

TEST(TimelineLayout, BadInputChangesNothingAndSizesSaturate) {
    // All three sizes are bad at once. The infinite width leaves the minimum zoom at 1e-9, which
    // then also replaces the NaN zoom.
    const TimelineLayout layout =
        layoutOf(timelineOf({videoClip("v", 0, 1000)}),
                 {.projectPxPerMs = kPanelNaN, .maxWidthPx = kPanelInf, .maxHeightPx = kPanelNaN});
    EXPECT_DOUBLE_EQ(layout.pxPerMs(), 1e-9) << "a zoom that is no number is the minimum";
    EXPECT_DOUBLE_EQ(layout.bodyHeight(), 0);

    // A clip far out (a damaged file) gives the largest scroll range, never an infinity.
    const TimelineLayout far =
        layoutOf(timelineOf({videoClip("v", 1e300, 1000)}), {.projectPxPerMs = 2.0, .maxWidthPx = 1000});
    EXPECT_DOUBLE_EQ(far.contentWidth(), std::numeric_limits<int>::max());
    EXPECT_DOUBLE_EQ(far.videoClipBoxAt(0, 0, 1e300).width(), std::numeric_limits<int>::max());

    // The end of "n" is infinite, so the timeline's end comes from "v" alone.
    const Timeline::Ptr notFinite = timelineOf({videoClip("v", 0, 1000), videoClip("n", kPanelInf, 1000)});
    EXPECT_DOUBLE_EQ(notFinite->endMs(), 1000) << "an end that is not finite is passed over";
}

}  // namespace
