/*
 * Checks the pure text and geometry rules behind the reframe controls, with no widget or project
 * involved. One table pins how keyframe times and slider values read as text, the other how
 * zooming or moving a crop rectangle keeps it within the unit square.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "editors/model/flat_crop_zoom.h"
#include "editors/model/reframe_control_texts.h"

using namespace orvelle;

TEST(ReframeControlTexts, KeyframeClock) {
    // Whole seconds are cut, not rounded: 59999 ms stays "0:59". Negative and NaN times both read
    // "0:00".
    const std::pair<double, const char*> cases[] = {
        {65900, "1:05"}, {-400, "0:00"}, {760000, "12:40"}, {5000, "0:05"}, {59999, "0:59"}, {std::nan(""), "0:00"},
    };
    for (const auto& [timeMs, text] : cases) {
        EXPECT_EQ(formatKeyframeClock(timeMs), QString::fromLatin1(text)) << timeMs;
    }
    EXPECT_EQ(reframeKeyframeStatusText(1, false), "1 keyframe");
    EXPECT_EQ(reframeKeyframeStatusText(3, false), "3 keyframes");
    // A value that rounds to zero from below must not show as "-0".
    EXPECT_EQ(reframeValueText(-0.4), "0");
    EXPECT_EQ(reframeValueText(std::numeric_limits<double>::infinity()), "—");
}

TEST(FlatCropZoom, ZoomAndMoveKeepTheRectangleInsideTheSource) {
    struct Case {
        const char* what;
        NormalizedRect result;
        NormalizedRect expected;
    };
    // Zoom is 1 / width about the rectangle's centre, the aspect kept: zoom 4 on 0.5 x 0.9 gives
    // width 0.25 and height 0.45. A move stops at the edge: centre 0.98 on width 0.2 would put
    // left at 0.88, so it is held at 0.8.
    const Case cases[] = {
        {"zoom 4 on 0.5 x 0.9", zoomFlatCropRect({0.25, 0.05, 0.5, 0.9}, 4), {0.375, 0.275, 0.25, 0.45}},
        {"zoom 1 on 0.4 x 0.8: full height, width by the aspect",
         zoomFlatCropRect({0.3, 0.1, 0.4, 0.8}, 1),
         {0.25, 0.0, 0.5, 1.0}},
        {"zoom past 20 stops at 20", zoomFlatCropRect({0.0, 0.0, 0.5, 0.5}, 50), {0.225, 0.225, 0.05, 0.05}},
        {"X 0.98 on width 0.2", moveFlatCropRectCenterX({0.1, 0.1, 0.2, 0.3}, 0.98), {0.8, 0.1, 0.2, 0.3}},
        {"Y 0.1 on height 0.5", moveFlatCropRectCenterY({0.1, 0.3, 0.2, 0.5}, 0.1), {0.1, 0.0, 0.2, 0.5}},
        // Taken as 0.2 x 0.05 (aspect 4) about (0.5, 0.525); the new height 0.025 is held at 0.05.
        {"a zero-height stored rectangle zooms at its clamped size",
         zoomFlatCropRect({0.4, 0.5, 0.2, 0.0}, 10),
         {0.45, 0.5125, 0.1, 0.05}},
        {"a not finite zoom changes nothing",
         zoomFlatCropRect({0.1, 0.1, 0.5, 0.5}, std::nan("")),
         {0.1, 0.1, 0.5, 0.5}},
        {"a not finite X changes nothing",
         moveFlatCropRectCenterX({0.1, 0.1, 0.5, 0.5}, INFINITY),
         {0.1, 0.1, 0.5, 0.5}},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(c.result.left, c.expected.left, 1e-9) << c.what;
        EXPECT_NEAR(c.result.top, c.expected.top, 1e-9) << c.what;
        EXPECT_NEAR(c.result.width, c.expected.width, 1e-9) << c.what;
        EXPECT_NEAR(c.result.height, c.expected.height, 1e-9) << c.what;
    }
    EXPECT_EQ(flatCropZoom({0.0, 0.0, 0.0, 0.0}), 20) << "a zero width reads as the narrowest rectangle";
    EXPECT_EQ(flatCropZoom({0.0, 0.0, 0.25, 0.5}), 4);
}
