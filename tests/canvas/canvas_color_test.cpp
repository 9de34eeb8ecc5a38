/*
 * Checks the arithmetic on packed 0xAARRGGBB colours: replacing the alpha, blending two colours,
 * and going to HSL and back. The expected values are exact, so they also fix how halves round and
 * how values out of range are clamped.
 */
#include "canvas/paint/canvas_color.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace orvelle {
namespace {

TEST(CanvasColor, OpacityReplacesAlphaWithTheRoundedClampedValue) {
    struct Case {
        double opacity;
        uint32_t alpha;
    };
    const Case cases[] = {
        {0.5, 128},  // 127.5 rounds away from zero
        {0.0, 0},   {1.0, 255}, {-0.3, 0}, {1.7, 255}, {std::numeric_limits<double>::quiet_NaN(), 255}, {0.2, 51},
    };
    for (const auto& c : cases) {
        // The old alpha 0x12 is discarded, not multiplied: opacity 0.5 gives 0x80345678.
        EXPECT_EQ(colorWithOpacity(0x12345678u, c.opacity), (c.alpha << 24) | 0x345678u) << c.opacity;
    }
}

TEST(CanvasColor, LerpBlendsEveryChannelAndSaturates) {
    // Halfway between 0 and 255 is 127.5, which rounds up to 0x80.
    EXPECT_EQ(lerpColor(0xFF000000u, 0xFFFFFFFFu, 0.5), 0xFF808080u);
    EXPECT_EQ(lerpColor(0x00102030u, 0xFF203040u, 0.0), 0x00102030u);
    EXPECT_EQ(lerpColor(0x00102030u, 0xFF203040u, 1.0), 0xFF203040u);
    // Overshoot stays in 0..255 per channel.
    EXPECT_EQ(lerpColor(0xFF000000u, 0xFFFF8000u, 2.0), 0xFFFFFF00u);
}

TEST(CanvasColor, HslRoundTripsAndAdjusts) {
    const uint32_t colors[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x80336699u,
                               0xFF808080u, 0xFFFFFFFFu, 0xFF000000u};
    for (const uint32_t color : colors) {
        EXPECT_EQ(HslColor::fromColor(color).toColor(), color) << std::hex << color;
    }
    const HslColor red = HslColor::fromColor(0xFFFF0000u);
    EXPECT_DOUBLE_EQ(red.hue, 0.0);
    EXPECT_DOUBLE_EQ(red.saturation, 1.0);
    EXPECT_DOUBLE_EQ(red.lightness, 0.5);
    EXPECT_EQ(red.withHue(120.0).toColor(), 0xFF00FF00u);
    // Hue wraps around the circle: -240 + 360 = 120, which is green.
    EXPECT_EQ(red.withHue(-240.0).toColor(), 0xFF00FF00u);
    EXPECT_EQ(red.withLightness(1.0).toColor(), 0xFFFFFFFFu);
    // Without saturation only the lightness is left, and 0.5 * 255 rounds to 0x80 in each channel.
    EXPECT_EQ(red.withSaturation(0.0).toColor(), 0xFF808080u);
    EXPECT_DOUBLE_EQ(HslColor::fromColor(0xFF0000FFu).hue, 240.0);
}

}  // namespace
}  // namespace orvelle
