/*
 * Checks the rules that turn a position on the timeline into a meaning: the track a drop goes to,
 * the clip a cut would hit, whether a clip may be split there, and which join between two clips is
 * nearest. The functions under test are called directly with a layout or timeline, so no window is
 * needed. Most cases sit in tables of a position and its expected answer, placed on both sides of
 * a row edge or limit. Positions in the stack start below the 22 px ruler, while content positions
 * include it.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "support/timeline_builders.h"
#include "timeline_panel/panel_test_values.h"
#include "timeline_panel/model/cut_target.h"
#include "timeline_panel/model/eligible_cuts.h"
#include "timeline_panel/model/timeline_hit_rules.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

TimelineLayout hitLayout(const Timeline::Ptr& timeline) {
    return TimelineLayout(timeline, {.maxWidthPx = 1000});
}

TEST(TimelineHitRules, OverlayDropRows) {
    // Rows for tracks 2 and 0, at stack y 6-46 and 50-90.
    const TimelineLayout layout =
        hitLayout(timelineOf({videoClip("v", 0, 5000)}, {overlayClip("a", 2, 0, 1000), overlayClip("b", 0, 0, 1000)}));
    struct Case {
        double stackY;
        int64_t expected;
    };
    // Above the first row the answer is a new track, one past the highest: 2 + 1 = 3. The gap
    // between rows belongs to the row above it, up to and including y 50. Below the last row, and
    // for a value that is not a number, it is track 0.
    const Case cases[] = {{3, 3}, {48, 2}, {50, 2}, {60, 0}, {200, 0}, {-kPanelInf, 3}, {kPanelNaN, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(overlayDropTrackIndex(layout, c.stackY), c.expected) << c.stackY;
    }

    const TimelineLayout pending(layout.timeline(), {.maxWidthPx = 1000, .pendingNewOverlayRow = 3});
    // The pending row takes the top place and pushes the others down by one row, so y 60, which
    // was track 0 above, is now track 2.
    EXPECT_EQ(overlayDropTrackIndex(pending, 20), 3) << "the pending row is the new track";
    EXPECT_EQ(overlayDropTrackIndex(pending, 60), 2);
    EXPECT_EQ(overlayDropTrackIndex(hitLayout(timelineOf({videoClip("v", 0, 5000)})), 3), 0) << "no rows";

    // A damaged file's highest row cannot overflow into a negative one.
    const TimelineLayout highest = hitLayout(
        timelineOf({videoClip("v", 0, 5000)}, {overlayClip("a", std::numeric_limits<int64_t>::max(), 0, 1000)}));
    // One past the highest would overflow here, so the result stays at the largest value.
    EXPECT_EQ(overlayDropTrackIndex(highest, 0), std::numeric_limits<int64_t>::max());
}

TEST(TimelineHitRules, AudioBandsAndVideoRows) {
    const Timeline::Ptr twoTracks =
        timelineOf({videoClip("v", 0, 5000)})
            ->copyWith({.audioTracks = makeSharedList<AudioTrack::Ptr>({panelAudioTrack("t1"), panelAudioTrack("t2")}),
                        .audioClips = makeSharedList<AudioClip::Ptr>(
                            {audioClip("a", 0, 500, "t1"), audioClip("b", 0, 500, "t2")})});
    const TimelineLayout layout = hitLayout(twoTracks);
    const double top = layout.audioTracksTopY();
    ASSERT_DOUBLE_EQ(top, 94);
    struct Case {
        std::optional<double> stackY;
        AudioTrackDropTarget expected;
    };
    // Each band is 48 px high and includes its top edge but not its bottom one: "t1" from 94, "t2"
    // from 142, and from 190 one more band that stands for a new track. From 238 on there is no
    // target.
    const Case cases[] = {
        {top - 0.5, {}},
        {top, {"t1", false}},
        {top + 47.9, {"t1", false}},
        {top + 48, {"t2", false}},
        {top + 96, {std::nullopt, true}},
        {top + 144, {}},
        {std::nullopt, {}},
        {kPanelNaN, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(audioTrackDropTargetAt(layout, c.stackY), c.expected) << c.stackY.value_or(-1);
    }
    const TimelineLayout noTracks = hitLayout(timelineOf({videoClip("v", 0, 5000)}));
    EXPECT_TRUE(audioTrackDropTargetAt(noTracks, noTracks.audioTracksTopY() + 10).isNone())
        << "without tracks nothing is a target";

    // Video rows as a move saw them: tracks 1 and 0 under one overlay row, no GPS row.
    const Timeline::Ptr video = timelineOf({videoClip("m", 0, 5000), videoClip("u", 0, 1000, 1)});
    // The rows are passed in top first, so track 1 lies above track 0.
    const std::vector<int64_t> rows{1, 0};
    struct Row {
        double stackY;
        int64_t expected;
    };
    // Track 1 starts at y 58 and track 0 at 136, each 72 px high. y 57 is above both and means a
    // new track 2; y 133 lies in the gap and still counts as track 1. Past the bottom it stays
    // track 0.
    const Row videoCases[] = {{57, 2}, {58, 1}, {133, 1}, {136, 0}, {207, 0}, {208, 0}, {kPanelNaN, 0}};
    for (const Row& c : videoCases) {
        EXPECT_EQ(videoTrackIndexAtStackY(*video, 1, false, rows, c.stackY), c.expected) << c.stackY;
    }
    EXPECT_EQ(videoTrackIndexAtStackY(*video, 1, false, {}, 60), 1) << "the timeline's rows, top first";
    // With the GPS row the first video row starts at 94 instead of 58, so y 60 is now above the
    // video rows.
    EXPECT_EQ(videoTrackIndexAtStackY(*video, 1, true, rows, 60), 2) << "the GPS row pushes the rows down";
}

TEST(TimelineHitRules, CutTargetsByRowAndTheSplitRules) {
    const Timeline::Ptr timeline =
        timelineOf({videoClip("v", 0, 5000, 0, 1000)}, {overlayClip("o", 0, 1000, 4000)})
            ->copyWith({.gpsStagingClips = makeSharedList<GpsStagingClip::Ptr>({stagingClip("g", "gps", 0, 0, 3000)}),
                        .audioTracks = makeSharedList<AudioTrack::Ptr>({panelAudioTrack("t1")}),
                        .audioClips = makeSharedList<AudioClip::Ptr>({audioClip("a", 0, 1000, "t1")})});
    const TimelineLayout layout = hitLayout(timeline);
    // Stack: overlay row 6-46, GPS 58-88, video 94-166, audio 174-218; content y is 22 lower.
    struct Case {
        double contentY;
        double timeMs;
        std::optional<std::string> expected;
    };
    // The row is picked by y first and the clip by time within it. A row's bottom edge still hits,
    // as at 22 + 46, but a clip's end does not: the audio clip from 0 to 1000 is missed at 1000.
    const Case cases[] = {
        {10, 2000, std::nullopt},  // the ruler
        {22 + 6, 2000, "o"},          {22 + 46, 2000, "o"},           {22 + 47, 2000, std::nullopt},
        {22 + 26, 500, std::nullopt},  // the overlay row, no clip at the time; no other row looked at
        {22 + 70, 2000, "g"},         {22 + 100, 2000, "v"},          {22 + 170, 2000, std::nullopt},
        {22 + 180, 500, "a"},         {22 + 180, 1000, std::nullopt}, {22 + 100, kPanelNaN, std::nullopt},
    };
    const auto idOf = [](const CutTarget& target) {
        return std::visit(
            [](const auto& t) -> std::string {
                // The target types name their clip's id differently, so the branch is chosen at
                // compile time by whichever field exists.
                if constexpr (requires { t.clip->clipId; }) {
                    return t.clip->clipId;
                } else {
                    return t.clip->id;
                }
            },
            target);
    };
    for (const Case& c : cases) {
        const auto target = cutTargetAt(layout, c.contentY, 0, c.timeMs);
        EXPECT_EQ(target ? std::optional(idOf(*target)) : std::nullopt, c.expected) << c.contentY << " " << c.timeMs;
    }
    // Content y 62 less the ruler is 40, which alone would be the overlay row. The 60 px of scroll
    // make it 100, inside the video row at 94 to 166.
    const auto scrolled = cutTargetAt(layout, 22 + 40, 60, 2000);
    ASSERT_TRUE(scrolled);
    EXPECT_EQ(idOf(*scrolled), "v") << "the stack scrolls under the ruler";

    // The split rules: strictly more than 50 ms inside, video and GPS measured in their source.
    const CutTarget audio = CutAudioTarget{audioClip("a", 0, 1000)};
    const CutTarget overlay = CutOverlayTarget{overlayClip("o", 0, 0, 3000)};
    // On the timeline this clip runs from 1000 to 3000, in its source from 500 to 2500. At 1050
    // the source time is 550, exactly 50 ms in and so refused; 1051 is enough.
    const CutTarget videoTarget = CutVideoTarget{videoClip("v", 1000, 2000, 0, 500)};
    const CutTarget gps = CutGpsTarget{stagingClip("g", "gps", 1000, 500, 2500)};
    struct Rule {
        const CutTarget* target;
        double timeMs;
        bool expected;
    };
    // Both sides need more than 50 ms: in the audio clip of 1000 ms a cut at 949 leaves 51 and
    // passes, one at 950 leaves 50 and does not.
    const Rule rules[] = {
        {&audio, 50, false},         {&audio, 51, true},          {&audio, 950, false},
        {&audio, 949, true},         {&overlay, 50, false},       {&overlay, 51, true},
        {&overlay, 2950, false},     {&videoTarget, 1050, false}, {&videoTarget, 1051, true},
        {&videoTarget, 2950, false}, {&videoTarget, 3000, false}, {&gps, 1051, true},
        {&gps, 2950, false},         {&gps, kPanelInf, false},
    };
    for (const Rule& r : rules) {
        EXPECT_EQ(canSplitTarget(*r.target, r.timeMs), r.expected) << r.target->index() << " at " << r.timeMs;
    }
    EXPECT_FALSE(canSplitTarget(std::nullopt, 500));
}

TEST(EligibleCuts, TouchingNeighboursAndTheNearestCut) {
    const Timeline::Ptr timeline =
        timelineOf({videoClip("a", 0, 1000), videoClip("b", 1000.4, 1000), videoClip("c", 2000.4, 1000),
                    videoClip("x", 5000, 1000, 1), videoClip("y", 6000, 500, 1), videoClip("gap", 7000, 500, 1)});
    const std::vector<EligibleCut> cuts = eligibleCuts(*timeline);
    // "a" ends at 1000 and "b" starts at 1000.4, and that still counts as touching. The 500 ms
    // between "y" and "gap" do not.
    ASSERT_EQ(cuts.size(), 3u);
    EXPECT_EQ(cuts[0].outgoing->clipId, "a");
    EXPECT_EQ(cuts[1].incoming->clipId, "c");
    EXPECT_EQ(cuts[2].outgoing->clipId, "x") << "track by track, then by time";

    // Two cuts each 50 px away: the first of the list.
    const std::vector<EligibleCut> pair{cuts[2], cuts[0]};
    // The cuts lie at 6000 and 1000, both 2500 ms or 50 px from 3500. The later one is put first
    // in the list, so winning the tie comes from list order and not from time.
    const auto nearest = nearestEligibleCut(pair, 3500, 0.02);
    ASSERT_TRUE(nearest);
    EXPECT_TRUE(nearest->sameClipsAs(cuts[2]));
    // At 1/64 px per ms the last cut (6,000 ms) is 60 px from 9,840 ms and 61 px from 9,904 ms.
    EXPECT_TRUE(nearestEligibleCut(cuts, 9840, 1.0 / 64)) << "exactly 60 px still lands";
    // 1/64 is exact in binary, so (9904 - 6000) / 64 is 61 with no rounding to blur the limit.
    EXPECT_FALSE(nearestEligibleCut(cuts, 9904, 1.0 / 64)) << "61 px from every cut is too far";
    EXPECT_FALSE(nearestEligibleCut(cuts, kPanelNaN, 0.02));
    EXPECT_FALSE(nearestEligibleCut({}, 1000, 0.02));
}

}  // namespace
