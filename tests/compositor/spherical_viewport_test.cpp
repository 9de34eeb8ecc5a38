// The 360 view maths: the viewport between keyframes, the way round the circle, the field of view
// limits and globe blend, and the cache key's six digits.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "compositor/spherical_viewport.h"

namespace orvelle::runner {
namespace {

// Builds keyframes at 0 and 1000 ms. The interpolation sits on the second one because the keyframe
// being approached decides the easing, while lockAfter sits on the first, the one being left. The
// default viewport differs from both, so a fallback to it shows in the result.
PlanSphericalViewport keyed(const PlanViewport& first, const PlanViewport& second, const std::string& interpolation,
                            bool lockAfter) {
    PlanSphericalViewport viewport;
    viewport.defaultViewport = PlanViewport{5.0, 6.0, 7.0, 80.0};
    viewport.keyframes.push_back(PlanSphericalKeyframe{0.0, first, "smooth", lockAfter});
    viewport.keyframes.push_back(PlanSphericalKeyframe{1000.0, second, interpolation, false});
    return viewport;
}

TEST(SphericalViewport, KeyframesDecideHoldEasingAndTheShortWayRound) {
    const PlanViewport a{170.0, 0.0, 0.0, 90.0};
    const PlanViewport b{-170.0, 20.0, 0.0, 110.0};
    struct Case {
        const char* name;
        std::string interpolation;
        bool lockAfter;
        double ms;
        PlanViewport expected;
    };
    // The yaw pair 170 and -170 is 20 degrees apart through 180, so halfway is 180 and not 0. The
    // smooth quarter is 0.25 * 0.25 * (3 - 2 * 0.25) = 0.15625 of the way, which moves yaw by
    // 3.125 degrees.
    const Case cases[] = {
        {"linear middle passes 180", "linear", false, 500.0, {180.0, 10.0, 0.0, 100.0}},
        {"linear quarter", "linear", false, 250.0, {175.0, 5.0, 0.0, 95.0}},
        {"smooth quarter", "smooth", false, 250.0, {170.0 + 20.0 * 0.15625, 20.0 * 0.15625, 0.0, 90.0 + 3.125}},
        {"hold", "hold", false, 999.0, a},
        {"hold reached", "hold", false, 1000.0, b},
        {"lockAfter", "linear", true, 999.0, a},
        {"before", "linear", false, -1.0, a},
        {"after", "linear", false, 2000.0, b},
    };
    for (const Case& c : cases) {
        const PlanViewport got = sphericalViewportAt(keyed(a, b, c.interpolation, c.lockAfter), c.ms);
        EXPECT_NEAR(got.yawDeg, c.expected.yawDeg, 1e-9) << c.name;
        EXPECT_NEAR(got.pitchDeg, c.expected.pitchDeg, 1e-9) << c.name;
        EXPECT_NEAR(got.fovDeg, c.expected.fovDeg, 1e-9) << c.name;
    }
    // -180 is reported as 180; the result stays in (-180, 180].
    EXPECT_EQ(wrapLerpDegrees(170.0, -170.0, 0.5), 180.0);
    EXPECT_EQ(wrapLerpDegrees(-170.0, 170.0, 0.5), 180.0);
    // From 10 to 350 the short way is 20 degrees down, so the middle is 0 and not 180.
    EXPECT_NEAR(wrapLerpDegrees(10.0, 350.0, 0.5), 0.0, 1e-12);

    // Disabled, without keyframes, or not finite: the default, or (0, 0, 0, 90) for a bad value.
    PlanSphericalViewport disabled = keyed(a, b, "linear", false);
    disabled.enabled = false;
    EXPECT_EQ(sphericalViewportAt(disabled, 500.0), (PlanViewport{5.0, 6.0, 7.0, 80.0}));
    // One bad number in a keyframe gives a default-constructed PlanViewport, not the plan's own
    // defaultViewport.
    PlanSphericalViewport broken = keyed(a, b, "linear", false);
    broken.keyframes[1].viewport.fovDeg = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(sphericalViewportAt(broken, 500.0), PlanViewport{});
    EXPECT_EQ(SanitizedViewport(PlanViewport{std::numeric_limits<double>::infinity(), 0, 0, 90}), PlanViewport{});
}

TEST(SphericalViewport, FieldOfViewLimitsGlobeBlendAndCacheKey) {
    struct Case {
        double fovDeg;
        double drawnDeg;
        double blend;
    };
    // Drawn angles are held to 20..170 degrees. The blend is 0 at 125, 0.5 at 145 and 1 at 165.
    const Case cases[] = {{10, 20, 0.0}, {125, 125, 0.0}, {145, 145, 0.5}, {165, 165, 1.0}, {200, 170, 1.0}};
    for (const Case& c : cases) {
        const double radians = ClampedFovRadians(c.fovDeg);
        EXPECT_NEAR(radians * 180.0 / M_PI, c.drawnDeg, 1e-9) << c.fovDeg;
        // The blend is taken from the clamped angle, so 200 is judged as 170.
        EXPECT_NEAR(GlobeProjectionBlend(radians), c.blend, 1e-9) << c.fovDeg;
    }

    const std::string key = SphericalCacheKey(33'333, 2, PlanViewport{10.0, 0.0, 0.0, 90.0});
    EXPECT_EQ(key, "33333|2|10,0,0,90");
    EXPECT_NE(SphericalCacheKey(33'333, 2, PlanViewport{10.1, 0.0, 0.0, 90.0}), key);
    // At six digits 10.0000001 is written as 10, so tiny differences share a key while 10.1 gets
    // its own.
    EXPECT_EQ(SphericalCacheKey(33'333, 2, PlanViewport{10.0000001, 0.0, 0.0, 90.0}), key);
    EXPECT_NE(SphericalCacheKey(33'333, 3, PlanViewport{10.0, 0.0, 0.0, 90.0}), key);
}

}  // namespace
}  // namespace orvelle::runner
