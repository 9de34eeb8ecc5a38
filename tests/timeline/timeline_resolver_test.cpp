/*
 * Pins down how clips that overlap in time or across tracks are flattened into a list of visible
 * segments, and how a time is then looked up in that list. Each segment has a place on the
 * timeline and a place in the playlist, where segments follow one another with the gaps taken out.
 * Several tests build a timeline, make a resolver from it and hand it to expectSegments, which
 * compares the whole list in order. The random sweep checks the resolver's lookups against the
 * static clipAt on the same sorted clips, so both ways of finding the visible clip must agree.
 */
#include <gtest/gtest.h>

#include <random>

#include "support/timeline_builders.h"
#include "timeline/model/timeline_resolver.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

struct ExpectedSegment {
    std::string clipId;
    double startMs, endMs, originMs, playlistEndMs;
};

// The size check has to be an ASSERT because the loop indexes both lists. It leaves only this
// helper, so the calling test carries on after a mismatch.
void expectSegments(const TimelineResolver& resolver, const std::vector<ExpectedSegment>& expected) {
    const auto& segments = resolver.videoSegments();
    ASSERT_EQ(segments.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(segments[i].clip->clipId, expected[i].clipId);
        EXPECT_EQ(segments[i].timelineStartMs, expected[i].startMs);
        EXPECT_EQ(segments[i].timelineEndMs, expected[i].endMs);
        EXPECT_EQ(segments[i].playlistOriginMs, expected[i].originMs);
        EXPECT_EQ(segments[i].playlistEndMs, expected[i].playlistEndMs);
    }
}

}  // namespace

TEST(TimelineResolver, EmptyTimelineResolvesToNothing) {
    const TimelineResolver resolver(Timeline::empty());
    EXPECT_TRUE(resolver.videoSegments().empty());
    EXPECT_EQ(resolver.playlistDurationMs(), 0.0);
    EXPECT_TRUE(resolver.activeSampleAt(0).isEmpty());
}

TEST(TimelineResolver, LookupsAtSegmentEdges) {
    const TimelineResolver resolver(timelineOf({videoClip("a", 1000, 2000, 0, 500)}));
    expectSegments(resolver, {{"a", 1000, 3000, 0, 2000}});

    struct Case {
        double timeMs;
        bool plays;
        double sourceTimeMs;
    };
    // The start belongs to the segment and the end does not: 1000 plays, 3000 is already empty.
    // Source time is the in-point plus the time since the start, so 2999.5 gives 500 + 1999.5 =
    // 2499.5; an empty sample reports 0.
    for (const Case c : {Case{999.999, false, 0}, Case{1000, true, 500}, Case{1500, true, 1000},
                         Case{2999.5, true, 2499.5}, Case{3000, false, 0}, Case{-1, false, 0}}) {
        SCOPED_TRACE(c.timeMs);
        const ActiveSample sample = resolver.activeSampleAt(c.timeMs);
        EXPECT_EQ(!sample.isEmpty(), c.plays);
        EXPECT_EQ(sample.sourceTimeMs, c.sourceTimeMs);
        EXPECT_EQ(sample.assetId.has_value(), c.plays);
    }
    // NaN compares false with both bounds, so it has to end up in no segment.
    EXPECT_FALSE(resolver.segmentAt(std::nan("")).has_value());
}

TEST(TimelineResolver, VisibilityAcrossTracksStartsAndGaps) {
    // An upper-track clip interrupts A; both A segments keep one playlist origin.
    const TimelineResolver interrupted(timelineOf({videoClip("a", 0, 10000), videoClip("b", 4000, 2000, 1)}));
    // The playlist ends are running sums of the visible lengths: 4000, then 4000 + 2000, then 6000
    // + 4000.
    expectSegments(interrupted, {{"a", 0, 4000, 0, 4000}, {"b", 4000, 6000, 4000, 6000}, {"a", 6000, 10000, 0, 10000}});
    // The clip's source keeps running underneath B, so A resumes at 7000 and not at 1000 ms after
    // its second segment begins.
    EXPECT_EQ(interrupted.activeSampleAt(7000).sourceTimeMs, 7000);
    EXPECT_EQ(interrupted.activeSampleAt(7000).clip->clipId, "a");

    // On one track the later start wins.
    expectSegments(TimelineResolver(timelineOf({videoClip("a", 0, 5000), videoClip("b", 3000, 5000)})),
                   {{"a", 0, 3000, 0, 3000}, {"b", 3000, 8000, 3000, 8000}});

    // Same start and track: the smaller clip id, whatever the list order.
    expectSegments(TimelineResolver(timelineOf({videoClip("z", 0, 1000), videoClip("m", 0, 1000)})),
                   {{"m", 0, 1000, 0, 1000}});

    // A gap takes no playlist room.
    const TimelineResolver gapped(timelineOf({videoClip("a", 0, 1000), videoClip("b", 3000, 1000)}));
    // B starts at 3000 on the timeline but at 1000 in the playlist, right behind A.
    expectSegments(gapped, {{"a", 0, 1000, 0, 1000}, {"b", 3000, 4000, 1000, 2000}});
    EXPECT_EQ(gapped.playlistDurationMs(), 2000);
    EXPECT_TRUE(gapped.activeSampleAt(2000).isEmpty());

    // Zero-length clips are never visible.
    expectSegments(TimelineResolver(timelineOf({videoClip("a", 0, 1000), videoClip("b", 500, 0, 3)})),
                   {{"a", 0, 1000, 0, 1000}});
}

TEST(TimelineResolver, SweepAgreesWithTheVisibleClipAtEveryIntervalMiddle) {
    // The fixed seed repeats the same clips on one standard library; the distributions may give
    // other numbers on another.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> start(0, 60);
    std::uniform_int_distribution<int> length(0, 15);
    std::uniform_int_distribution<int> track(0, 3);
    for (int round = 0; round < 40; ++round) {
        std::vector<VideoClip::Ptr> clips;
        for (int i = 0; i < 25; ++i) {
            clips.push_back(
                videoClip("c" + std::to_string(i), start(random) * 100.0, length(random) * 100.0, track(random)));
        }
        const TimelineResolver resolver(timelineOf(clips));
        const auto& sorted = *resolver.sortedVideoClips();
        // Clip edges fall on multiples of 100, the latest at 6000 + 1500 = 7500. Steps of 50
        // therefore hit the edges as well as the middles, with room before the first clip and
        // after the last.
        for (double t = -50; t < 8000; t += 50) {
            const VideoClip::Ptr expected = TimelineResolver::clipAt(sorted, t);
            const ActiveSample sample = resolver.activeSampleAt(t);
            ASSERT_EQ(sample.clip, expected) << "round " << round << " at " << t;
        }
        double playlistMs = 0;
        for (const auto& segment : resolver.videoSegments()) {
            playlistMs += segment.timelineEndMs - segment.timelineStartMs;
            // Exact comparison works because the lengths are whole hundreds, which doubles add
            // without rounding.
            EXPECT_EQ(segment.playlistEndMs, playlistMs);
        }
        EXPECT_EQ(resolver.playlistDurationMs(), playlistMs);
    }
}

TEST(TimelineResolver, WithTimelineKeepsTheVideoPart) {
    const TimelineResolver resolver(timelineOf({videoClip("a", 0, 1000)}));
    const TimelineResolver overlaysOnly =
        resolver.withOverlayClips(makeSharedList<OverlayClip::Ptr>({overlayClip("o", 0, 0, 500)}));
    EXPECT_EQ(overlaysOnly.timeline()->overlayClips->size(), 1u);
    // Comparing addresses shows that the segments are shared between the two resolvers and not
    // worked out again.
    EXPECT_EQ(&overlaysOnly.videoSegments(), &resolver.videoSegments());
    EXPECT_EQ(overlaysOnly.sortedVideoClips(), resolver.sortedVideoClips());
}

TEST(TimelineResolver, TimelineEndCoversEveryKindOfClip) {
    EXPECT_EQ(Timeline::empty()->endMs(), 0.0);
    EXPECT_EQ(Timeline::empty()
                  ->copyWith({.audioClips = makeSharedList<AudioClip::Ptr>({audioClip("x", 2000, 1500)})})
                  ->endMs(),
              3500.0);
    // The overlay outlasts the video clip, which ends at 1000, so the answer has to come from the
    // overlay.
    const auto mixed = timelineOf({videoClip("a", 0, 1000)}, {overlayClip("o", 0, 200, 4200)});
    EXPECT_EQ(mixed->endMs(), 4200.0);
}
