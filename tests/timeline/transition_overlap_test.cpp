/*
 * Checks the stretch of time that two clips share around a cut during a transition. The wanted
 * duration is split evenly over the cut, each side is held to its own limit, and what one side
 * cannot take moves to the other. The table tries the bare numbers; the last test derives them
 * from two clips and must reach the same result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "support/timeline_builders.h"
#include "timeline/model/transition_overlap.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

struct OverlapCase {
    const char* name;
    double cutMs;
    double durationMs;
    // Half of the room between the cut and a limit can be used: a cut at 4000 with a right limit
    // of 4300 leaves 150 ms. On the left, 1000 with a limit of 900 leaves 50 ms.
    double rightLimitMs;
    double leftLimitMs;
    std::optional<std::pair<double, double>> expected;
};

TEST(TransitionOverlap, CentresOnTheCutAndMovesWhatOneSideCannotTake) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const OverlapCase cases[] = {
        {"two long clips", 10000, 500, 20000, 0, std::pair(9750.0, 10250.0)},
        // Left room 2000, right room 150: the lead takes the 100 ms the trail cannot.
        {"short incoming clip", 4000, 500, 4300, 0, std::pair(3650.0, 4150.0)},
        // 300 ms out, 200 ms in: both halves are the limit, 250 ms in all.
        {"both sides short", 300, 500, 500, 0, std::pair(150.0, 400.0)},
        {"left side short", 1000, 500, 5000, 900, std::pair(950.0, 1450.0)},
        {"zero duration", 1000, 0, 5000, 0, std::nullopt},
        {"no room on either side", 1000, 500, 1000, 1000, std::nullopt},
        {"limits on the wrong sides", 1000, 500, 0, 2000, std::nullopt},
        {"NaN duration", 1000, nan, 5000, 0, std::nullopt},
        {"NaN cut", nan, 500, 5000, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto overlap = transitionOverlapAtCut(c.cutMs, c.durationMs, c.rightLimitMs, c.leftLimitMs);
        // Stops before the expected pair is read when just one of the two has a value.
        ASSERT_EQ(overlap.has_value(), c.expected.has_value()) << c.name;
        if (overlap) {
            EXPECT_DOUBLE_EQ(overlap->startMs, c.expected->first) << c.name;
            EXPECT_DOUBLE_EQ(overlap->endMs, c.expected->second) << c.name;
        }
    }
}

TEST(TransitionOverlap, ForClipsUsesTheOutgoingEndAsTheCut) {
    const auto outgoing = videoClip("out", 0, 4000);
    const auto incoming = videoClip("in", 4000, 300);
    // The incoming clip goes first, although it plays second.
    const auto overlap = transitionOverlapForClips(*incoming, *outgoing, 500);
    ASSERT_TRUE(overlap);
    EXPECT_DOUBLE_EQ(overlap->startMs, 3650);
    EXPECT_DOUBLE_EQ(overlap->endMs, 4150);
}

}  // namespace
