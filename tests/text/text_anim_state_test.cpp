/*
 * Checks how in, out and loop animations combine into the state a text is drawn with at one
 * moment. A clip is split into in, hold and out times; evaluate finds where the local time falls
 * and applies the matching animation and then the loop. The later tests call the single steps
 * directly, with a progress given by hand, and compare them with states built by changing
 * neutral(). Two drawing helpers, the noise and the wipe rectangle, come last.
 */
#include "text/model/text_anim_state.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

namespace orvelle {
namespace {

TextAnimSpec animOf(TextAnimKind kind, int durationMs, TextAnimDirection direction = TextAnimDirection::up) {
    return TextAnimSpec().copyWith({.kind = kind, .durationMs = durationMs, .direction = direction});
}

// Here copyWith returns something to dereference, so the result is copied out while the temporary
// still lives.
TextOverlayAnimations animations(TextAnimSpec in, TextAnimSpec out, TextLoopSpec loop = {}) {
    return *TextOverlayAnimations().copyWith({.inAnim = in, .outAnim = out, .loopAnim = loop});
}

TEST(TextPhaseDurations, SplitsShortClipsInProportionAndHoldsLongOnes) {
    struct Case {
        double in, out, clip;
        TextPhaseDurations expected;
    };
    // Expected values are in, hold, out. Besides the two animations the total includes a nominal
    // hold of 2000 ms, so 500 + 2000 + 500 = 3000, and a 1500 ms clip scales each part by 0.5.
    // Longer clips leave the animations alone and only extend the hold.
    const Case cases[] = {
        {500, 500, 1500, {250, 1000, 250}},   // total 3000: everything halves
        {500, 500, 3000, {500, 2000, 500}},   // exactly the total
        {500, 500, 10000, {500, 9000, 500}},  // the rest is hold
        {0, 0, 800, {0, 800, 0}},
        {500, 500, 0, {0, 0, 0}},
        {500, 500, -20, {0, 0, 0}},
        {-300, 400, 4000, {0, 3600, 400}},  // a negative duration counts as none
        {500, 500, std::nan(""), {0, 0, 0}},
    };
    for (const Case& c : cases) {
        const TextPhaseDurations d = TextPhaseDurations::split(c.in, c.out, c.clip);
        EXPECT_DOUBLE_EQ(d.inMs, c.expected.inMs) << c.in << " " << c.out << " " << c.clip;
        EXPECT_DOUBLE_EQ(d.holdMs, c.expected.holdMs) << c.in << " " << c.out << " " << c.clip;
        EXPECT_DOUBLE_EQ(d.outMs, c.expected.outMs) << c.in << " " << c.out << " " << c.clip;
    }
}

TEST(TextAnimState, FadeTimelineOverAClip) {
    const auto fades = animations(animOf(TextAnimKind::fade, 500), animOf(TextAnimKind::fade, 500));
    struct Case {
        double localMs, opacity, inProgress, outProgress;
    };
    // The phases meet at 500 and 2500 ms. At 2750 the out progress is 250 / 500 = 0.5 and the
    // opacity 1 − 0.5, while the in progress stays at 1. Times outside the clip take the values of
    // its ends.
    const Case cases[] = {
        {0, 0.0, 0.0, 0.0},    {250, 0.5, 0.5, 0.0},  {500, 1.0, 1.0, 0.0},
        {1500, 1.0, 1.0, 0.0}, {2500, 1.0, 1.0, 0.0}, {2750, 0.5, 1.0, 0.5},
        {3000, 0.0, 1.0, 1.0}, {-100, 0.0, 0.0, 0.0}, {9999, 0.0, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        const TextAnimState state = TextAnimState::evaluate(fades, {c.localMs, 3000});
        EXPECT_NEAR(state.opacity, c.opacity, 1e-12) << c.localMs;
        EXPECT_NEAR(state.inProgress, c.inProgress, 1e-12) << c.localMs;
        EXPECT_NEAR(state.outProgress, c.outProgress, 1e-12) << c.localMs;
    }
}

TEST(TextAnimState, RestStatesWithoutAnimationTime) {
    // Kind none counts as no duration: at rest from the first frame.
    const auto none = animations(animOf(TextAnimKind::none, 800), animOf(TextAnimKind::none, 800));
    EXPECT_EQ(TextAnimState::evaluate(none, {0, 3000}), TextAnimState::neutral());
    // A clip of no length shows the text at rest, whatever the animations.
    const auto fades = animations(animOf(TextAnimKind::zoom, 500), animOf(TextAnimKind::spin, 500));
    // The NaN must end up here too: it fails every comparison, so a plain test for clip <= 0 would
    // miss it.
    for (const double clip : {0.0, -5.0, std::nan("")}) {
        EXPECT_EQ(TextAnimState::evaluate(fades, {0, clip}), TextAnimState::neutral()) << clip;
    }
    // Out over in: during the out phase only the out animation applies, never both.
    const auto mixed = animations(animOf(TextAnimKind::zoom, 1000), animOf(TextAnimKind::slide, 1000));
    // The total of 4000 ms is squeezed into 500, an eighth. The out phase starts at 375, so 450 is
    // 75 / 125 = 0.6 of the way through it.
    const TextAnimState leaving = TextAnimState::evaluate(mixed, {450, 500});  // in 125, hold 250, out 125 ms
    EXPECT_DOUBLE_EQ(leaving.scale, 1.0);
    EXPECT_GT(leaving.translateYEm, 0.0);
}

TEST(TextAnimState, BreatheFollowsTheInAndOutPhases) {
    const TextLoopSpec breathe =
        TextLoopSpec().copyWith({.kind = TextLoopKind::breathe, .speed = TextLoopSpeed::normal});
    const auto anims = animations(animOf(TextAnimKind::fade, 1000), animOf(TextAnimKind::fade, 1000), breathe);
    const double clip = 6000;  // in 0..1000, hold to 5000, out 5000..6000
    // The strength is smooth(x) = 3x² − 2x³ of the in progress, and on the way out of what
    // remains: at 5750 a quarter is left, and 3 × 0.0625 − 2 × 0.015625 = 0.15625.
    auto strengthAt = [&](double t) { return TextAnimState::evaluate(anims, {t, clip}).loopStrength; };
    EXPECT_DOUBLE_EQ(strengthAt(0), 0.0);
    EXPECT_DOUBLE_EQ(strengthAt(500), 0.5);  // smooth(0.5)
    EXPECT_NEAR(strengthAt(250), 0.15625, 1e-12);
    EXPECT_DOUBLE_EQ(strengthAt(1000), 1.0);
    EXPECT_DOUBLE_EQ(strengthAt(4000), 1.0);
    EXPECT_NEAR(strengthAt(5750), 0.15625, 1e-12);
    EXPECT_DOUBLE_EQ(strengthAt(6000), 0.0);
    // At full strength a quarter period in (500 ms of 2000) the scale peaks at 1.04.
    const TextAnimState peak = TextAnimState::evaluate(anims, {2500, clip});
    // The phase counts from the clip's start and is not wrapped: 2500 / 2000 = 1.25 turns, or
    // 2.5π, where the sine is 1.
    EXPECT_NEAR(peak.loopPhase, 2.5 * std::numbers::pi, 1e-12);
    EXPECT_NEAR(peak.scale, 1.04, 1e-12);
    // With no strength only the loop's kind and phase are written.
    const TextAnimState weak = applyTextLoop(TextAnimState::neutral(), TextLoopKind::breathe, 1.0, 0.0, 0.0);
    EXPECT_EQ(weak.loopKind, TextLoopKind::breathe);
    EXPECT_DOUBLE_EQ(weak.scale, 1.0);
}

TEST(TextAnimState, SpecsAtHalfwayAndAtRest) {
    // The ease is cubic: 1 − 0.5³ = 0.875. Movement follows it, so r = 0.125 is the part still to
    // go, while opacity follows the plain progress of 0.5.
    const double e = 0.875;  // easeOut(0.5)
    const double r = 1.0 - e;
    struct Case {
        TextAnimKind kind;
        bool isIn;
        TextAnimState::Changes expected;
    };
    // Slide, for example, still has −2.2 × 0.125 = −0.275 em to go. Pop overshoots on the way in,
    // to about 1.088 at halfway, but has no overshoot on the way out. Spin differs between in and
    // out only in the sign of its turn.
    const Case cases[] = {
        {TextAnimKind::fade, true, {.opacity = 0.5}},
        {TextAnimKind::slide, true, {.opacity = 0.5, .translateXEm = -2.2 * r}},
        {TextAnimKind::wipe, true, {.wipeFraction = e, .wipeDirection = TextAnimDirection::left}},
        {TextAnimKind::zoom, true, {.opacity = 0.5, .scale = 1.25 - 0.25 * e}},
        {TextAnimKind::pop, true, {.scale = 1.0 - 2.70158 / 8.0 + 1.70158 / 4.0}},
        {TextAnimKind::pop, false, {.scale = 0.5}},
        {TextAnimKind::blur, true, {.opacity = 0.5, .blurEm = 0.45 * r}},
        {TextAnimKind::typewriter, true, {.revealFraction = 0.5}},
        {TextAnimKind::riseByLine, true, {.lineStagger = true}},
        {TextAnimKind::riseByLine, false, {.lineStaggerOut = true}},
        {TextAnimKind::expand, true, {.opacity = 0.5, .trackingExtraEm = 0.45 * r}},
        {TextAnimKind::spin,
         true,
         {.opacity = 0.5, .scale = 0.6 + 0.4 * e, .rotationRad = -0.5 * std::numbers::pi * r}},
        {TextAnimKind::spin,
         false,
         {.opacity = 0.5, .scale = 0.6 + 0.4 * e, .rotationRad = 0.5 * std::numbers::pi * r}},
        {TextAnimKind::shake, true, {.opacity = 0.5, .shakeAmount = r}},
        {TextAnimKind::glitch, true, {.glitchAmount = r}},
    };
    for (const Case& c : cases) {
        const TextAnimSpec s = animOf(c.kind, 500, TextAnimDirection::left);
        // The progress says how far the text is present, for exits as well: 1 is at rest whether
        // it enters or leaves.
        const TextAnimState half = applyTextAnimSpec(TextAnimState::neutral(), s, c.isIn, 0.5);
        // Fields a row does not name stay neutral, so the comparison also catches a kind that
        // writes to a field it should leave alone.
        const TextAnimState expected = TextAnimState::neutral().copyWith(c.expected);
        EXPECT_EQ(half, expected) << kTextAnimKindNames[static_cast<size_t>(c.kind)] << " in " << c.isIn;
        // Every kind but the two that only mark lines is at rest at p = 1.
        if (c.kind != TextAnimKind::riseByLine && c.kind != TextAnimKind::wipe) {
            EXPECT_EQ(applyTextAnimSpec(TextAnimState::neutral(), s, c.isIn, 1.0), TextAnimState::neutral())
                << kTextAnimKindNames[static_cast<size_t>(c.kind)];
        }
    }
    // Pop keeps its fade-in floor and never scales below 0.
    const TextAnimState early = applyTextAnimSpec(TextAnimState::neutral(), animOf(TextAnimKind::pop, 500), true, 0.15);
    // Pop fades in faster than it grows: half opaque at 0.15 and, by the row above, fully opaque
    // at 0.5.
    EXPECT_DOUBLE_EQ(early.opacity, 0.5);
    // At 0 the overshoot curve is 1 − 2.70158 + 1.70158, which rounding could leave slightly under
    // zero, and a negative scale would mirror the text.
    EXPECT_GE(applyTextAnimSpec(TextAnimState::neutral(), animOf(TextAnimKind::pop, 500), true, 0.0).scale, 0.0);
}

TEST(TextAnimState, HashNoiseAndWipeRect) {
    // frac(sin(3 × 12.9898 + 11 × 78.233) × 43758.5453) × 2 − 1, written out.
    const double v = std::sin(3 * 12.9898 + 11 * 78.233) * 43758.5453;
    EXPECT_DOUBLE_EQ(hashNoise(3, 11), (v - std::floor(v)) * 2 - 1);
    for (double k = -50; k < 50; k += 1.0) {
        const double n = hashNoise(k, 3);
        EXPECT_GE(n, -1.0);
        // The fraction is below 1, so doubling it and taking 1 away never reaches 1; the lower
        // end, −1, is possible.
        EXPECT_LT(n, 1.0);
    }
    const QRectF r(10, 20, 100, 40);
    // The direction is the way the edge travels, so a wipe to the left uncovers the right side
    // first: 110 − 25 = 85. In the same way, up starts from the bottom at 60 − 10 = 50.
    EXPECT_EQ(wipeRect(r, TextAnimDirection::left, 0.25), QRectF(85, 20, 25, 40));
    EXPECT_EQ(wipeRect(r, TextAnimDirection::right, 0.25), QRectF(10, 20, 25, 40));
    EXPECT_EQ(wipeRect(r, TextAnimDirection::up, 0.25), QRectF(10, 50, 100, 10));
    EXPECT_EQ(wipeRect(r, TextAnimDirection::down, 0.25), QRectF(10, 20, 100, 10));
    // Fractions are held to 0..1: 7.0 gives the whole rectangle and −1.0 an empty one, not one of
    // negative height.
    EXPECT_EQ(wipeRect(r, TextAnimDirection::down, 7.0), r);
    EXPECT_EQ(wipeRect(r, TextAnimDirection::down, -1.0).height(), 0.0);
}

}  // namespace
}  // namespace orvelle
