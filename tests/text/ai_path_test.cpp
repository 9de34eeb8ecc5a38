/*
 * Checks the curve that text is laid along: points given as fractions of a canvas go in, and
 * samples, running lengths, bounds and a position with direction for a fraction of the length come
 * out. Open and closed paths are tested apart because they treat fractions outside 0 to 1
 * differently: one clamps, the other wraps. The last test covers the input that yields no path.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "text/model/ai_path.h"

using orvelle::AiPath;
using orvelle::TextAiLayout;
using orvelle::TextAiPoint;

namespace {

TextAiLayout layoutOf(const std::vector<std::pair<double, double>>& fractions, bool closed) {
    std::vector<TextAiPoint> points;
    for (const auto& [x, y] : fractions) {
        points.push_back(TextAiPoint().copyWith({.x = x, .y = y}));
    }
    return TextAiLayout().copyWith({.path = std::move(points), .closed = closed});
}

void expectSamePoint(const QPointF& a, const QPointF& b) {
    EXPECT_NEAR(a.x(), b.x(), 1e-9);
    EXPECT_NEAR(a.y(), b.y(), 1e-9);
}

}  // namespace

TEST(AiPath, OpenStraightPathClampsAndFollowsArcLength) {
    const auto path = AiPath::fromLayout(layoutOf({{0.0, 0.5}, {0.5, 0.5}, {1.0, 0.5}}, false), QSizeF(200, 100));
    ASSERT_TRUE(path);
    // Three points on an open path make two segments. The joint between them is stored once, so
    // only the final end point adds a sample.
    EXPECT_EQ(path->samples().size(), 2u * AiPath::kSamplesPerSegment + 1);
    EXPECT_EQ(path->cumulativeLengths().front(), 0.0);
    EXPECT_NEAR(path->totalLength(), 200.0, 1e-9);
    EXPECT_EQ(path->bounds(), QRectF(0, 50, 200, 0));
    EXPECT_FALSE(path->closed());

    struct Case {
        double fraction;
        double x;
    };
    // Fractions past either end stick to that end, so 1.5 gives x = 200 and -3 gives 0. NaN counts
    // as the start.
    const Case cases[] = {{0.0, 0.0},
                          {0.25, 50.0},
                          {0.5, 100.0},
                          {1.0, 200.0},
                          {1.5, 200.0},
                          {-3.0, 0.0},
                          {std::numeric_limits<double>::quiet_NaN(), 0.0}};
    for (const auto& c : cases) {
        const auto sample = path->sampleAt(c.fraction);
        EXPECT_NEAR(sample.point.x(), c.x, 1e-9) << c.fraction;
        EXPECT_NEAR(sample.point.y(), 50.0, 1e-9) << c.fraction;
        EXPECT_NEAR(sample.angleRad, 0.0, 1e-12) << c.fraction;
    }
}

TEST(AiPath, ClosedPathWrapsAndReturnsToItsStart) {
    const auto path =
        AiPath::fromLayout(layoutOf({{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.8}}, true), QSizeF(100, 100));
    ASSERT_TRUE(path);
    // The fourth segment runs from the last point back to the first, which is why the first and
    // last samples must be equal.
    EXPECT_EQ(path->samples().size(), 4u * AiPath::kSamplesPerSegment + 1);
    EXPECT_EQ(path->samples().front(), path->samples().back());
    EXPECT_EQ(path->samples().front(), QPointF(20, 20));
    for (const auto& sample : path->samples()) {
        EXPECT_TRUE(path->bounds().adjusted(-1e-9, -1e-9, 1e-9, 1e-9).contains(sample));
    }
    // The rounded square bulges beyond its corner points.
    EXPECT_LT(path->bounds().left(), 20.0);

    const auto quarter = path->sampleAt(0.25);
    // Whole turns drop out: 1.25 - 1 and -0.75 + 1 are both 0.25.
    expectSamePoint(path->sampleAt(1.25).point, quarter.point);
    expectSamePoint(path->sampleAt(-0.75).point, quarter.point);
    EXPECT_DOUBLE_EQ(path->sampleAt(1.25).angleRad, quarter.angleRad);
    expectSamePoint(path->sampleAt(1.0).point, QPointF(20, 20));
    // Going round clockwise on screen: along the top edge the direction points right.
    EXPECT_NEAR(path->sampleAt(0.125).angleRad, 0.0, 0.05);
    // The four sides are equally long, so 0.375 is the middle of the second one. Y grows downwards
    // on screen, so heading down is +π/2.
    EXPECT_NEAR(path->sampleAt(0.375).angleRad, M_PI / 2, 0.05);
}

TEST(AiPath, NoPathForTooFewPointsOrNoLength) {
    EXPECT_FALSE(AiPath::fromLayout(layoutOf({{0.1, 0.1}, {0.9, 0.9}}, false), QSizeF(100, 100)));
    // Three points are enough in number, but they coincide and leave no length. The zero canvas
    // below does the same to distinct points.
    EXPECT_FALSE(AiPath::fromLayout(layoutOf({{0.5, 0.5}, {0.5, 0.5}, {0.5, 0.5}}, true), QSizeF(100, 100)));
    EXPECT_FALSE(AiPath::fromLayout(layoutOf({{0.1, 0.1}, {0.5, 0.5}, {0.9, 0.9}}, false), QSizeF(0, 0)));
}
