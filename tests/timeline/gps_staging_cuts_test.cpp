/*
 * Checks how spans already used elsewhere are cut out of staged GPS clips. Spans are given in the
 * track's source time, so each surviving piece must have its timeline start worked out again from
 * its source start. The results are flattened to plain values for comparison, while ids, offsets
 * and object identity are checked separately.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/timeline_builders.h"
#include "timeline/model/gps_staging_cuts.h"

namespace orvelle {
namespace {

// One staging piece as [timeline start | source in, source out).
struct Placed {
    double startMs;
    double inMs;
    double outMs;
    bool operator==(const Placed&) const = default;
};

// Copies the three times out of the shared clips, so that lists compare by value and not by
// pointer.
std::vector<Placed> placedOf(const GpsStagingClipList& clips) {
    std::vector<Placed> placed;
    for (const auto& clip : *clips) {
        placed.push_back({clip->timelineStartMs, clip->sourceInMs, clip->sourceOutMs});
    }
    return placed;
}

TEST(GpsStagingCuts, SpansOfTheClipsTrackAreCutOutWhereverTheyOverlap) {
    // A clip showing 0 to 10,000 ms of track g1 from timeline time 2,000 on.
    const auto clips = makeSharedList<GpsStagingClip::Ptr>({testing::stagingClip("s1", "g1", 2000, 0, 10000, 250.0)});
    struct Case {
        const char* name;
        std::vector<ConsumedGpsSpan> spans;
        std::vector<Placed> expected;
    };
    const std::vector<Case> cases = {
        {"middle", {{"g1", 3000, 6000}}, {{2000, 0, 3000}, {8000, 6000, 10000}}},
        {"both leftovers too short", {{"g1", 20, 9970}}, {}},
        {"only touches the end", {{"g1", 10000, 12000}}, {{2000, 0, 10000}}},
        {"another track", {{"g2", 3000, 6000}}, {{2000, 0, 10000}}},
        {"over the start", {{"g1", -500, 4000}}, {{6000, 4000, 10000}}},
        {"two spans, in order",
         {{"g1", 2000, 3000}, {"g1", 7000, 8000}},
         {{2000, 0, 2000}, {5000, 3000, 7000}, {10000, 8000, 10000}}},
        {"a leftover of exactly 50 ms goes", {{"g1", 50, 9950}}, {}},
        {"a leftover of 51 ms stays", {{"g1", 51, 10000}}, {{2000, 0, 51}}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A piece starts at the clip's start plus the source time cut or skipped before it: with
        // 3000 to 6000 removed, the right piece begins at 2000 + 6000 = 8000. With 20 to 9970
        // removed, the leftovers of 20 and 30 ms are both dropped.
        const GpsStagingClipList cut = gpsStagingClipsWithout(clips, testCase.spans);
        EXPECT_EQ(placedOf(cut), testCase.expected);
        for (std::size_t index = 0; index < cut->size(); ++index) {
            const GpsStagingClip& piece = *(*cut)[index];
            EXPECT_EQ(piece.assetId, "g1");
            // The manual offset is carried onto each piece but does not shift where the span cuts.
            EXPECT_EQ(piece.manualOffsetMs, 250.0);
            // The first piece keeps the clip's id, the others get new ones.
            EXPECT_EQ(piece.clipId == "s1", index == 0);
        }
    }
}

TEST(GpsStagingCuts, NothingToCutHandsBackTheSameListAndClips) {
    const auto other = testing::stagingClip("s2", "g2", 0, 0, 5000);
    const auto clips = makeSharedList<GpsStagingClip::Ptr>({testing::stagingClip("s1", "g1", 0, 0, 10000), other});
    EXPECT_EQ(gpsStagingClipsWithout(clips, {}), clips);
    // The g1 span only touches the clip's end and no clip uses g3, so neither counts as a cut.
    EXPECT_EQ(gpsStagingClipsWithout(clips, {{"g1", 10000, 11000}, {"g3", 0, 100}}), clips);

    const GpsStagingClipList cut = gpsStagingClipsWithout(clips, {{"g1", 0, 5000}});
    // One piece of s1 is left, 5000 to 10,000, followed by the whole of s2.
    ASSERT_EQ(cut->size(), 2u);
    EXPECT_EQ(cut->at(1), other);  // untouched clips keep their objects and their place
}

}  // namespace
}  // namespace orvelle
