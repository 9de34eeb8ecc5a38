/*
 * Checks how a reframed view is worked out for a time from a clip's keyframes. The first tests
 * cover the angle and easing helpers, and the next ones the lookup built on them: finding the two
 * keyframes around a time, blending or holding between them, and falling back to the default view.
 * Export evaluation follows the same keyframes but lets angles run on past the seam instead of
 * wrapping them. The sampler must match both kinds of single lookup, and the last test covers the
 * step before them, which turns a clip's source time into keyframe time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "timeline/model/viewport_evaluation.h"
#include "timeline/model/clip_viewport.h"
#include "timeline/model/flat_clip_reframe_settings.h"

using namespace orvelle;

namespace {

SphericalViewport view(double yawDeg, double pitchDeg = 0.0, double fovDeg = 90.0, std::string preset = "linear") {
    SphericalViewport viewport;
    viewport.yawDeg = yawDeg;
    viewport.pitchDeg = pitchDeg;
    viewport.fovDeg = fovDeg;
    viewport.fovPresetId = std::move(preset);
    return viewport;
}

// The interpolation belongs to the segment that ends at this keyframe, while lockAfter acts on the
// segment that starts at it.
ReframeKeyframe::Ptr keyframe(double timeMs, const SphericalViewport& viewport, std::string interpolation = "smooth",
                              bool lockAfter = false) {
    return std::make_shared<const ReframeKeyframe>(
        ReframeKeyframe{timeMs, viewport, std::move(interpolation), lockAfter});
}

Insta360ClipSettings settingsWith(std::vector<ReframeKeyframe::Ptr> keyframes, bool enabled = true) {
    Insta360ClipSettings settings;
    settings.enabled = enabled;
    // No keyframe in these tests has a yaw of 12, so a result of 12 shows that the default view
    // was used.
    settings.defaultViewport = view(12.0);
    settings.keyframes = makeSharedList(std::move(keyframes));
    return settings;
}

}  // namespace

TEST(ViewportEvaluation, AnglesWrapClampAndEase) {
    struct Case {
        double in, wrapped;
    };
    // Wrapped angles lie above -180 and up to 180 inclusive, so -180 itself comes back as 180.
    for (const auto& c : {Case{540, 180}, Case{-180, 180}, Case{180, 180}, Case{181, -179}, Case{-190, 170},
                          Case{360, 0}, Case{-720.5, -0.5}}) {
        EXPECT_DOUBLE_EQ(wrapDegrees(c.in), c.wrapped) << c.in;
    }
    SphericalViewport wild = view(540.0, 100.0, 10.0, "globe");
    wild.rollDeg = -270.0;
    wild.distortion = 3.0;
    // Yaw and roll wrap, 540 to 180 and -270 to 90, while pitch and field of view are clamped, 100
    // to 90 and 10 to 20. Distortion passes through unchanged.
    const auto normalized = wild.normalized();
    EXPECT_EQ(normalized.yawDeg, 180.0);
    EXPECT_EQ(normalized.pitchDeg, 90.0);
    EXPECT_EQ(normalized.rollDeg, 90.0);
    EXPECT_EQ(normalized.fovDeg, 20.0);
    EXPECT_EQ(normalized.fovPresetId, "globe");
    EXPECT_EQ(normalized.distortion, 3.0);
    EXPECT_EQ(view(0, -95, 200).normalized().fovDeg, 170.0);

    EXPECT_EQ(smoothstep01(-1.0), 0.0);
    // The curve is t * t * (3 - 2t): 0.0625 * 2.5 = 0.15625.
    EXPECT_EQ(smoothstep01(0.25), 0.15625);
    EXPECT_EQ(smoothstep01(7.0), 1.0);
    EXPECT_EQ(blendWeight("linear", 1.5), 1.0);
    EXPECT_EQ(blendWeight("hold", 0.7), 0.0);
    // An unknown interpolation name eases like "smooth".
    EXPECT_EQ(blendWeight("bouncy", 0.25), 0.15625);
}

TEST(ViewportEvaluation, YawTakesTheShorterWayRound) {
    // The way through the seam is 20 degrees, the other way 340. At 750 ms the yaw is 170 + 15 =
    // 185, which wraps to -175. The second keyframe's "linear" governs the blend, not the first
    // one's "smooth".
    const auto settings = settingsWith({keyframe(0, view(170)), keyframe(1000, view(-170), "linear")});
    EXPECT_DOUBLE_EQ(viewportAt(settings, 500).yawDeg, 180.0);
    EXPECT_DOUBLE_EQ(viewportAt(settings, 250).yawDeg, 175.0);
    EXPECT_DOUBLE_EQ(viewportAt(settings, 750).yawDeg, -175.0);

    // A difference of exactly 180 turns the way of the raw difference.
    EXPECT_DOUBLE_EQ(interpolateViewport(view(10), view(190), "linear", 0.5).yawDeg, 100.0);
    // The raw difference is -180 here, so the turn goes down: 190 - 90 = 100. Turning up would
    // give 280, which wraps to -80.
    EXPECT_DOUBLE_EQ(interpolateViewport(view(190), view(10), "linear", 0.5).yawDeg, 100.0);
    EXPECT_DOUBLE_EQ(interpolateViewport(view(0), view(100), "smooth", 0.25).yawDeg, 15.625);
    // Whole turns in the difference do not count; huge differences end in finite time.
    EXPECT_DOUBLE_EQ(lerpDegrees(0, 810, 0.5), 45.0);
    // At 1e300 taking away 360 no longer changes a double, so a loop removing one turn at a time
    // would not end.
    EXPECT_TRUE(std::isfinite(lerpDegrees(0, 1e300, 0.5)));
}

TEST(ViewportEvaluation, PitchFovAndPresetBlend) {
    const auto a = view(0, 10, 60, "linear");
    const auto b = view(0, 50, 120, "narrow");
    const auto quarter = interpolateViewport(a, b, "linear", 0.25);
    EXPECT_DOUBLE_EQ(quarter.pitchDeg, 20.0);
    EXPECT_DOUBLE_EQ(quarter.fovDeg, 75.0);
    EXPECT_EQ(quarter.fovPresetId, "linear");
    // A preset name cannot be blended, so it switches at exactly one half; the next line takes the
    // largest double below one half to show that the old name lasts until then.
    EXPECT_EQ(interpolateViewport(a, b, "linear", 0.5).fovPresetId, "narrow");
    EXPECT_EQ(interpolateViewport(a, b, "linear", std::nextafter(0.5, 0.0)).fovPresetId, "linear");
}

TEST(ViewportEvaluation, BoundsHoldsAndFallbacks) {
    // Before the first keyframe its viewport comes back as stored, not normalised.
    const auto outside = settingsWith({keyframe(100, view(270)), keyframe(900, view(10))});
    EXPECT_EQ(viewportAt(outside, 0).yawDeg, 270.0);
    EXPECT_EQ(viewportAt(outside, 100).yawDeg, 270.0);
    EXPECT_EQ(viewportAt(outside, 5000).yawDeg, 10.0);

    // A lock on the first keyframe and a hold on the second describe the same segment: the first
    // view stays until 1000 and the second takes over exactly there, with no blend.
    const auto locked = settingsWith({keyframe(0, view(10), "smooth", true), keyframe(1000, view(50), "linear")});
    const auto held = settingsWith({keyframe(0, view(10)), keyframe(1000, view(50), "hold")});
    for (const auto* settings : {&locked, &held}) {
        EXPECT_EQ(viewportAt(*settings, 999.9).yawDeg, 10.0);
        EXPECT_EQ(viewportAt(*settings, 1000).yawDeg, 50.0);
    }

    const auto single = settingsWith({keyframe(400, view(33))});
    for (double t : {0.0, 400.0, 9000.0}) {
        EXPECT_EQ(viewportAt(single, t).yawDeg, 33.0);
    }
    const auto disabled = settingsWith({keyframe(0, view(10)), keyframe(1000, view(50))}, false);
    EXPECT_EQ(viewportAt(disabled, 500), disabled.defaultViewport);
    EXPECT_EQ(viewportAt(settingsWith({}), 500), view(12.0));
    // NaN is neither before nor after a keyframe, so it gets the default view and not that of the
    // first or last keyframe.
    EXPECT_EQ(viewportAt(outside, std::numeric_limits<double>::quiet_NaN()), view(12.0));

    // Stored out of order: evaluated in time order.
    const auto unordered = settingsWith({keyframe(1000, view(40), "linear"), keyframe(0, view(0))});
    EXPECT_DOUBLE_EQ(viewportAt(unordered, 500).yawDeg, 20.0);
}

TEST(ViewportEvaluation, HoldSegmentsForFlatAndSphericalKeyframes) {
    FlatReframeKeyframe plain;
    FlatReframeKeyframe holding;
    holding.interpolation = "hold";
    FlatReframeKeyframe locking;
    locking.lockAfter = true;
    EXPECT_FALSE(isHoldSegment(plain, plain));
    EXPECT_TRUE(isHoldSegment(plain, holding));
    EXPECT_TRUE(isHoldSegment(locking, plain));
    // A hold on the first keyframe concerns the segment before it, so this one still blends.
    EXPECT_FALSE(isHoldSegment(holding, plain));
    EXPECT_TRUE(isHoldSegment(*keyframe(0, view(0), "smooth", true), *keyframe(1, view(0))));
}

TEST(ViewportEvaluation, ViewportEqualityAndHash) {
    SphericalViewport a = view(10);
    SphericalViewport b = view(10);
    EXPECT_EQ(a, b);
    EXPECT_EQ(valueHash(a), valueHash(b));
    b.distortion = 0.5;
    EXPECT_NE(a, b);
    a.yawDeg = std::numeric_limits<double>::quiet_NaN();
    // Equality compares the numbers themselves, so a view holding NaN differs even from itself.
    EXPECT_NE(a, a);
    SphericalViewport negativeZero = view(-0.0);
    EXPECT_EQ(negativeZero, view(0.0));
    // Zero and negative zero compare equal but differ in their bits, so the hash must treat them
    // alike or equal views would land in different buckets.
    EXPECT_EQ(valueHash(negativeZero), valueHash(view(0.0)));
    // copyWith keeps the distortion.
    EXPECT_EQ(b.copyWith({.yawDeg = 5, .fovPresetId = "globe"}).distortion, 0.5);
}

TEST(ViewportEvaluation, ExportViewportCarriesTurnsOnPastTheSeam) {
    SphericalViewport from = view(170);
    from.rollDeg = -170;
    SphericalViewport to = view(-170, 0, 90, "narrow");
    to.rollDeg = 170;
    // Yaw climbs from 170 by 20 degrees and roll falls from -170 by 20, so each crosses the seam
    // in its own direction.
    const auto settings = settingsWith({keyframe(0, from), keyframe(1000, to, "linear")});
    struct Case {
        double timeMs;
        double yaw, roll;
        const char* preset;
    };
    for (const auto& c :
         {Case{-50, 170, -170, "linear"}, Case{250, 175, -175, "linear"}, Case{500, 180, -180, "narrow"},
          Case{750, 185, -185, "narrow"}, Case{1000, 190, -190, "narrow"}, Case{4000, 190, -190, "narrow"}}) {
        // From the last keyframe on, the export view stays at the carried-on 190 and does not
        // return to the stored -170. Both are the same direction, but going back would be a jump
        // of a full turn between two exported times.
        const auto exported = exportViewportAt(settings, c.timeMs);
        EXPECT_DOUBLE_EQ(exported.yawDeg, c.yaw) << c.timeMs;
        EXPECT_DOUBLE_EQ(exported.rollDeg, c.roll) << c.timeMs;
        EXPECT_EQ(exported.fovPresetId, c.preset) << c.timeMs;
    }
    // The preview's evaluation wraps and ends on the stored view.
    EXPECT_DOUBLE_EQ(viewportAt(settings, 750).yawDeg, -175.0);
    EXPECT_EQ(viewportAt(settings, 4000).yawDeg, -170.0);

    // Not normalised either; holds, single keyframes and disabled settings as viewportAt.
    const auto steep = settingsWith({keyframe(0, view(0, 80)), keyframe(1000, view(0, 120), "linear")});
    EXPECT_DOUBLE_EQ(exportViewportAt(steep, 500).pitchDeg, 100.0);
    const auto locked = settingsWith({keyframe(0, view(10), "smooth", true), keyframe(1000, view(400), "linear")});
    EXPECT_EQ(exportViewportAt(locked, 999).yawDeg, 10.0);
    // A held segment makes no turn to carry on, so the stored 400 comes back as it is.
    EXPECT_EQ(exportViewportAt(locked, 1000).yawDeg, 400.0);
    EXPECT_EQ(exportViewportAt(locked, 3000).yawDeg, 400.0);
    EXPECT_EQ(exportViewportAt(settingsWith({keyframe(400, view(270))}), 900).yawDeg, 270.0);
    EXPECT_EQ(exportViewportAt(settingsWith({keyframe(0, view(10)), keyframe(1000, view(50))}, false), 500),
              view(12.0));
}

TEST(ViewportEvaluation, SamplerWalkingForwardGivesTheViewsOfSingleLookups) {
    // Stored out of order, with keyframes sharing a time, a hold, a lock, a turn across the seam and
    // a time that is not a number (sorted last, never reached).
    const auto settings = settingsWith({
        keyframe(2400, view(-170, 5, 120), "linear"),
        keyframe(0, view(30)),
        keyframe(std::numeric_limits<double>::quiet_NaN(), view(77)),
        keyframe(600, view(90, 20, 60), "linear", true),
        keyframe(600, view(100, -10, 70), "hold"),
        keyframe(1500, view(170, 0, 100)),
        keyframe(1000, view(120), "hold"),
    });
    std::vector<double> times;
    // Steps of 7.3 miss every keyframe time, so the exact times are added below; 600 goes in twice
    // because two keyframes share it and a repeated time must give the same view.
    for (double t = -100; t <= 3000; t += 7.3) {
        times.push_back(t);
    }
    for (double t : {0.0, 600.0, 600.0, 1000.0, 1500.0, 2400.0}) {
        times.push_back(t);
    }
    std::sort(times.begin(), times.end());
    // Then times going back and forth, and not a number.
    for (double t : {2000.0, 10.0, 600.0, std::numeric_limits<double>::quiet_NaN(), 599.0, 1800.0, -5.0, 2399.0}) {
        times.push_back(t);
    }
    // One sampler serves all the times in turn, so whatever place it keeps from one call is
    // carried into the next. The sorted times walk it forward; the tail makes it go back, jump
    // ahead and recover from NaN.
    ReframeViewportSampler sampler(settings);
    for (double t : times) {
        // Exact equality is wanted here, not closeness. It can hold for the NaN time too, because
        // the view returned there contains no NaN.
        EXPECT_EQ(sampler.viewportAt(t), viewportAt(settings, t)) << t;
        EXPECT_EQ(sampler.exportViewportAt(t), exportViewportAt(settings, t)) << t;
    }
}

TEST(ClipViewport, DefaultsSettingsOffAndTheInPointRule) {
    VideoClip bare;
    bare.sourceInMs = 10'000.0;
    // Without settings the time makes no difference: the view is straight ahead at 90 degrees.
    for (const double at : {0.0, 5'000.0, 1e9}) {
        const SphericalViewport viewport = clipViewportAtSourceMs(bare, at);
        EXPECT_EQ(viewport.yawDeg, 0.0);
        EXPECT_EQ(viewport.pitchDeg, 0.0);
        EXPECT_EQ(viewport.rollDeg, 0.0);
        EXPECT_EQ(viewport.fovDeg, 90.0);
    }

    VideoClip off;
    off.insta360 = std::make_shared<const Insta360ClipSettings>(settingsWith({keyframe(0.0, view(50.0))}, false));
    EXPECT_EQ(clipViewportAtSourceMs(off, 0.0).yawDeg, 12.0);

    // Keyframes stored from the in-point are read at s - in; those in source time at s.
    struct Case {
        double sourceInMs;
        double firstKeyframeMs;
        double sourceTimeMs;
        double expectedReadAtMs;
    };
    // The earliest keyframe decides. With the in-point at 10000, a first keyframe at 9600 still
    // counts as source time, while 9499 counts as measured from the in-point, so the switch lies a
    // little below the in-point. An in-point of 0.4 is treated as none: 700 is read at 700, not at
    // 699.6.
    const Case cases[] = {
        {10'000.0, 2'000.0, 12'000.0, 2'000.0},
        {10'000.0, 9'600.0, 12'000.0, 12'000.0},
        {10'000.0, 9'499.0, 12'000.0, 2'000.0},
        {0.4, -100.0, 700.0, 700.0},
    };
    // The later keyframe is put first in the list, so taking the front one as the earliest would
    // fail: in the first case it lies at 42000, past the in-point, and the time would be read as
    // 12000.
    for (const Case& c : cases) {
        VideoClip clip;
        clip.sourceInMs = c.sourceInMs;
        clip.insta360 = std::make_shared<const Insta360ClipSettings>(
            settingsWith({keyframe(c.firstKeyframeMs + 40'000.0, view(80.0)), keyframe(c.firstKeyframeMs, view(10.0))}));
        EXPECT_DOUBLE_EQ(reframeKeyframeTimeMs(clip, c.sourceTimeMs), c.expectedReadAtMs) << c.firstKeyframeMs;
        EXPECT_DOUBLE_EQ(clipViewportAtSourceMs(clip, c.sourceTimeMs).yawDeg,
                         viewportAt(*clip.insta360, c.expectedReadAtMs).yawDeg);
    }
}
