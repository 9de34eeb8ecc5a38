/*
 * Checks how a timeline is cut into the segments that are exported one after another. planOf()
 * turns clips and transitions into a plan, and expectPlan() compares it with a table while also
 * checking that indexes and frame numbers run on without holes. Further tests cover the source
 * spans of the segments, the shared frame grid and the two mappings from timeline time to output
 * time, which leave out the gaps. The last one covers a missing asset and unusable frame
 * durations.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "export/model/timeline_composite_segments.h"
#include "support/timeline_builders.h"
#include "timeline/model/timeline_resolver.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

constexpr double kFrameMs = 1000.0 / 30.0;

// The duration is set on a copy of the built transition. A fade has a clip on one side only: the
// outgoing id is nullopt for a fade-in, the incoming id for a fade-out.
TimelineTransition::Ptr transitionOf(TimelineTransitionKind kind, std::optional<std::string> outgoing,
                                     std::optional<std::string> incoming, int64_t durationMs) {
    auto made = std::make_shared<TimelineTransition>(*transition("t", kind, std::move(outgoing), std::move(incoming)));
    made->durationMs = durationMs;
    return made;
}

struct PlanInput {
    std::vector<VideoClip::Ptr> clips;
    std::vector<TimelineTransition::Ptr> transitions;
};

// One asset, "asset-1", serves all the clips, so a clip naming another asset cannot be planned
// through this helper.
std::vector<TimelineCompositeExportSegment> planOf(const PlanInput& input, double frameMs = kFrameMs) {
    const MediaAssetsById assets{{"asset-1", mediaAsset("asset-1", 1920, 1080)}};
    return buildTimelineCompositeSegments(assets, TimelineResolver(timelineOf(input.clips)),
                                          makeSharedList(input.transitions), frameMs);
}

// One expected segment: its timeline span, outgoing clip, incoming clip ("" for solo) and fades.
struct Expected {
    double startMs, endMs;
    std::string clipId, incomingId;
    std::string fades;
};

// Beyond the table, this holds the plan to its frame rule: each segment starts where the one
// before it ended, also across a timeline gap, and has at least one frame. The assertion on the
// size must come first, because the loop indexes the plan by the expected entries.
void expectPlan(const std::vector<TimelineCompositeExportSegment>& plan, const std::vector<Expected>& expected) {
    ASSERT_EQ(plan.size(), expected.size());
    int64_t nextFrame = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& segment = plan[i];
        EXPECT_EQ(segment.index, static_cast<int64_t>(i));
        EXPECT_EQ(segment.startFrame, nextFrame);
        EXPECT_GE(segment.frameCount, 1);
        nextFrame += segment.frameCount;
        EXPECT_NEAR(segment.clip->timelineStartMs, expected[i].startMs, 1e-9);
        EXPECT_NEAR(segment.clip->durationMs(), expected[i].endMs - expected[i].startMs, 1e-9);
        EXPECT_EQ(segment.clip->clipId, expected[i].clipId);
        EXPECT_EQ(segment.incomingClip ? segment.incomingClip->clipId : "", expected[i].incomingId);
        // A transition object and an incoming clip come together: a solo segment has neither.
        EXPECT_EQ(segment.transition != nullptr, !expected[i].incomingId.empty());
        EXPECT_EQ(segment.edgeFadeFilter, expected[i].fades);
        ASSERT_TRUE(segment.asset);
        EXPECT_EQ(segment.asset->assetId, "asset-1");
    }
}

}  // namespace

// A transition is centred on the cut: 1000 ms around 4000 gives 3500 to 4500. When one clip is too
// short it gives half its length and the other makes up the rest, so 3000 ms around 1000 becomes
// 500 before and 2500 after. Clips 0.4 ms apart count as touching, while 0.6 ms is a gap.
TEST(TimelineSegmentPlan, CutsGapsAndFades) {
    using K = TimelineTransitionKind;
    struct Case {
        const char* name;
        PlanInput input;
        std::vector<Expected> expected;
    };
    // Fade lengths follow the part of the fade that falls inside a piece. The 2000 ms fade-in over
    // a clip split at 1000 to 1500 leaves 1000 ms for the first piece and 2000 - 1500 = 500 ms for
    // the second. The 1500 ms fade-out covers 2500 to 4000, so the piece from 3000 is fading
    // throughout and gets st=0 with d=1. The times in a filter count from the start of the
    // segment: a 3500 ms segment with a 1000 ms fade-out starts it at 2.5 s.
    const std::vector<Case> cases{
        {"cross dissolve between two 4 s clips",
         {{videoClip("a", 0, 4000), videoClip("b", 4000, 4000)}, {transitionOf(K::crossDissolve, "a", "b", 1000)}},
         {{0, 3500, "a", "", ""}, {3500, 4500, "a", "b", ""}, {4500, 8000, "b", "", ""}}},
        {"a short clip gives half of itself, the long one the rest",
         {{videoClip("a", 0, 1000), videoClip("b", 1000, 10000)}, {transitionOf(K::crossDissolve, "a", "b", 3000)}},
         {{0, 500, "a", "", ""}, {500, 3500, "a", "b", ""}, {3500, 11000, "b", "", ""}}},
        {"no transition across a gap",
         {{videoClip("a", 0, 4000), videoClip("b", 6000, 4000)}, {transitionOf(K::crossDissolve, "a", "b", 1000)}},
         {{0, 4000, "a", "", ""}, {6000, 10000, "b", "", ""}}},
        {"0.4 ms apart still abut",
         {{videoClip("a", 0, 4000), videoClip("b", 4000.4, 4000)}, {transitionOf(K::crossDissolve, "a", "b", 1000)}},
         {{0, 3500, "a", "", ""}, {3500, 4500, "a", "b", ""}, {4500, 8000.4, "b", "", ""}}},
        {"0.6 ms apart do not",
         {{videoClip("a", 0, 4000), videoClip("b", 4000.6, 4000)}, {transitionOf(K::crossDissolve, "a", "b", 1000)}},
         {{0, 4000, "a", "", ""}, {4000.6, 8000.6, "b", "", ""}}},
        {"a transition of 0 ms is ignored, a reversed one does not match",
         {{videoClip("a", 0, 4000), videoClip("b", 4000, 4000)},
          {transitionOf(K::crossDissolve, "a", "b", 0), transitionOf(K::crossDissolve, "b", "a", 1000)}},
         {{0, 4000, "a", "", ""}, {4000, 8000, "b", "", ""}}},
        {"fades are capped at half the clip; transition segments get none",
         {{videoClip("a", 0, 4000), videoClip("b", 4000, 4000)},
          {transitionOf(K::fadeIn, std::nullopt, "a", 5000), transitionOf(K::crossDissolve, "a", "b", 1000),
           transitionOf(K::fadeOut, "b", std::nullopt, 1000)}},
         {{0, 3500, "a", "", ",fade=t=in:st=0:d=2.000000"},
          {3500, 4500, "a", "b", ""},
          {4500, 8000, "b", "", ",fade=t=out:st=2.500000:d=1.000000"}}},
        {"a fade-in split by a clip above starts again on the second piece",
         {{videoClip("a", 0, 4000), videoClip("c", 1000, 500, 1)}, {transitionOf(K::fadeIn, std::nullopt, "a", 2000)}},
         {{0, 1000, "a", "", ",fade=t=in:st=0:d=1.000000"},
          {1000, 1500, "c", "", ""},
          {1500, 4000, "a", "", ",fade=t=in:st=0:d=0.500000"}}},
        {"a fade-out ending a split clip covers only the piece it reaches",
         {{videoClip("a", 0, 4000), videoClip("c", 2000, 1000, 1)},
          {transitionOf(K::fadeOut, "a", std::nullopt, 1500)}},
         {{0, 2000, "a", "", ""},
          {2000, 3000, "c", "", ""},
          {3000, 4000, "a", "", ",fade=t=out:st=0.000000:d=1.000000"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectPlan(planOf(c.input), c.expected);
    }
}

// The dissolve runs from 4500 to 5500 ms, so the first segment uses 3500 ms of source, from 200 to
// 3700.
TEST(TimelineSegmentPlan, TheSourceSpansFollowTheSegments) {
    const auto plan = planOf({{videoClip("a", 1000, 4000, 0, 200), videoClip("b", 5000, 4000, 0, 7000)},
                              {transitionOf(TimelineTransitionKind::crossDissolve, "a", "b", 1000)}});
    ASSERT_EQ(plan.size(), 3u);
    EXPECT_DOUBLE_EQ(plan[0].clip->sourceInMs, 200);
    EXPECT_DOUBLE_EQ(plan[0].clip->sourceOutMs, 3700);
    EXPECT_DOUBLE_EQ(plan[1].clip->sourceInMs, 3700);
    // Clip "a" ends at source time 4200. The outgoing side of the dissolve reads 500 ms past that
    // out-point, to 4700.
    EXPECT_DOUBLE_EQ(plan[1].clip->sourceOutMs, 4700);
    // The incoming side starts 500 ms ahead of the in-point of 7000, so that "b" has reached 7500
    // when its solo segment takes over.
    EXPECT_DOUBLE_EQ(plan[1].incomingClip->sourceInMs, 6500);
    EXPECT_DOUBLE_EQ(plan[1].incomingClip->sourceOutMs, 7500);
    EXPECT_DOUBLE_EQ(plan[1].incomingClip->timelineStartMs, 4500);
    EXPECT_DOUBLE_EQ(plan[2].clip->sourceInMs, 7500);
}

TEST(TimelineSegmentPlan, SegmentsStayOnOneFrameGrid) {
    // A sub-frame clip still gets one frame.
    const auto tiny = planOf({{videoClip("a", 0, 10)}, {}});
    ASSERT_EQ(tiny.size(), 1u);
    EXPECT_EQ(tiny[0].frameCount, 1);

    // Sixty cutaways of 1234.5 ms: rounding per segment would add up to nearly two seconds.
    std::vector<VideoClip::Ptr> clips;
    // Each clip is 37.035 frames long. Rounding each one up to 38 frames would add about 32 ms per
    // clip, or 1.93 s over sixty.
    for (int i = 0; i < 60; ++i) {
        clips.push_back(videoClip("c" + std::to_string(i), i * 1234.5, 1234.5));
    }
    const auto plan = planOf({clips, {}});
    ASSERT_EQ(plan.size(), 60u);
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const double coveredMs = static_cast<double>(i + 1) * 1234.5;
        const double outputMs = static_cast<double>(plan[i].startFrame + plan[i].frameCount) * kFrameMs;
        // A segment ends on the first grid line at or after its timeline end. The first ends at
        // frame 38 and the second at 75 (2469 ms is 74.07 frames), so the second has just 37
        // frames and the excess stays below one frame.
        EXPECT_GE(outputMs, coveredMs - 1e-6) << i;
        EXPECT_LT(outputMs - coveredMs, kFrameMs) << i;
    }
}

// The output drops the leading second and the gap: "a" fills 0 to 4000 ms and "b" 4000 to 6000, so
// timeline time 8000 becomes 5000. Ends are exclusive, and a time inside a gap has no output time
// at all.
TEST(TimelineSegmentPlan, TimelineTimeMapsToOutputTimeAcrossGaps) {
    const auto plan = planOf({{videoClip("a", 1000, 4000), videoClip("b", 7000, 2000)}, {}});
    ASSERT_EQ(plan.size(), 2u);
    struct Case {
        double timelineMs;
        std::optional<double> outputMs;
    };
    for (const Case c : {Case{0, std::nullopt}, Case{1000, 0.0}, Case{2500, 1500.0}, Case{5000, std::nullopt},
                         Case{6999, std::nullopt}, Case{7000, 4000.0}, Case{8000, 5000.0}, Case{9000, std::nullopt}}) {
        SCOPED_TRACE(c.timelineMs);
        const auto got = outputTimeMsFor(plan, kFrameMs, c.timelineMs);
        // Both sides must agree on having a value before either is dereferenced.
        ASSERT_EQ(got.has_value(), c.outputMs.has_value());
        if (got) {
            EXPECT_NEAR(*got, *c.outputMs, 1e-6);
        }
        // The sound's map agrees to within a frame.
        const auto sound = timelineOutputMapFor(plan, kFrameMs).outputMsAt(c.timelineMs);
        ASSERT_EQ(sound.has_value(), c.outputMs.has_value());
        if (sound) {
            EXPECT_NEAR(*sound, *c.outputMs, kFrameMs);
        }
    }
}

TEST(TimelineSegmentPlan, TheSoundMapJoinsSegmentsThatFollowEachOther) {
    // Back to back with a cut transition, then a gap: two stretches, a sound across the first
    // three segments stays one piece.
    const auto plan = planOf({{videoClip("a", 0, 3000), videoClip("b", 3000, 2000), videoClip("c", 8000, 1000)},
                              {transitionOf(TimelineTransitionKind::crossDissolve, "a", "b", 500)}});
    // The dissolve takes 2750 to 3250 ms, which makes four segments: "a", the transition, "b", and
    // "c" after the gap.
    ASSERT_EQ(plan.size(), 4u);
    const TimelineOutputMap map = timelineOutputMapFor(plan, kFrameMs);
    // The range starts and ends inside a stretch, so the first piece is trimmed to begin at 1000
    // ms. The second begins where "c" does, at 8000 ms, and follows the 5000 ms of output before
    // it.
    const auto pieces = map.piecesOf(1000, 8500);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].timelineStartMs, 1000.0);
    EXPECT_EQ(pieces[0].timelineEndMs, 5000.0);
    EXPECT_EQ(pieces[0].outputStartMs, 1000.0);
    EXPECT_EQ(pieces[1].timelineStartMs, 8000.0);
    EXPECT_NEAR(pieces[1].outputStartMs, 5000.0, kFrameMs);
}

TEST(TimelineSegmentPlan, BadInputs) {
    const MediaAssetsById noAssets;
    // The clip's id is "a" and its asset's id is "gone". The expected message names the asset.
    const TimelineResolver resolver(timelineOf({videoClip("a", 0, 1000, 0, 0, "gone")}));
    try {
        buildTimelineCompositeSegments(noAssets, resolver, emptySharedList<TimelineTransition::Ptr>(), kFrameMs);
        FAIL() << "no error";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Missing media asset for gone");
    }
    // A frame duration that is zero, negative or not finite gives no usable grid. The result is an
    // empty plan and not an exception.
    for (const double frameMs : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_TRUE(planOf({{videoClip("a", 0, 1000)}, {}}, frameMs).empty()) << frameMs;
    }
}
