#include "text/model/text_ai_behaviors.h"

#include <cmath>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace orvelle {
namespace {

using P = TextAiProperty;
using Phase = TextAiRenderPhase;

// The behaviors a definition may name, with the ones that act on the text as one block.
const std::set<std::string_view> kNames = {
    "flameWaver",   "heatShimmer",   "waterFloat",    "rippleWave",     "flagRipple",    "windGust",
    "smokeDrift",   "liquidJiggle",  "bubbleWobble",  "electricJitter", "pendulumSwing", "heartbeatThump",
    "carouselSpin", "marqueeScroll", "jitterShake",   "drunkWobble",    "breatheSoft",   "floatDrift",
    "shimmerSweep", "twinkle",       "neonFlicker",   "colorCycle",     "caretBlink",    "wordHighlightCycle",
    "karaokeSweep", "markerSweep",   "underlineDraw", "wordPulse",      "rubberBounce",  "impactShake",
    "glowBreathe",  "gradientFlow"};
const std::set<std::string_view> kBlockNames = {"heartbeatThump", "marqueeScroll", "jitterShake", "breatheSoft",
                                                "floatDrift",     "neonFlicker",   "colorCycle",  "caretBlink",
                                                "underlineDraw",  "impactShake",   "glowBreathe", "gradientFlow"};

TextAiBehavior behavior(std::string_view name, double intensity = 1.0, double speed = 1.0,
                        std::optional<TextAiDirection> direction = std::nullopt) {
    return TextAiBehavior().copyWith({std::string(name), intensity, speed, direction});
}

TextAiFramePhase frame(Phase phase, double progress, double clipMs) {
    return {phase, progress, clipMs, 0.0};
}

// A unit state as a preset and tracks might leave it, so adds and factors have a base.
TextAiUnitState presetLike() {
    TextAiUnitState state;
    state.set(P::opacity, 0.8);
    state.set(P::scaleX, 1.2);
    state.set(P::translateYEm, 0.3);
    state.set(P::glowBoost, 0.5);
    return state;
}

TextAiUnitState applied(const std::vector<TextAiBehavior>& list, const TextAiFramePhase& at, int glyph = 2,
                        int glyphs = 5, double widthEm = 4.0, TextAiUnitState state = presetLike()) {
    applyBehaviors(list, state, at, glyph, glyphs, {widthEm});
    return state;
}

TEST(TextAiBehaviors, TableHoldsTheBehaviorNamesWithTheirUnits) {
    EXPECT_EQ(static_cast<int>(behaviorImplementations().size()), 32);
    EXPECT_EQ(std::set<std::string_view>(kBehaviorNames.begin(), kBehaviorNames.end()), kNames);
    for (const auto name : kNames) {
        const BehaviorDefinition* definition = behaviorImplementation(name);
        ASSERT_NE(definition, nullptr) << name;
        EXPECT_NE(definition->sample, nullptr) << name;
        EXPECT_EQ(definition->unit, kBlockNames.contains(name) ? BehaviorUnit::block : BehaviorUnit::char_) << name;
    }
    EXPECT_EQ(behaviorImplementation("Twinkle"), nullptr);
    EXPECT_EQ(behaviorImplementation(""), nullptr);
}

TEST(TextAiBehaviors, DirectionSign) {
    EXPECT_EQ(directionSign(TextAiDirection::left, 1.0), -1.0);
    EXPECT_EQ(directionSign(TextAiDirection::up, 1.0), -1.0);
    EXPECT_EQ(directionSign(TextAiDirection::right, -1.0), 1.0);
    EXPECT_EQ(directionSign(TextAiDirection::down, -1.0), 1.0);
    EXPECT_EQ(directionSign(std::nullopt, -1.0), -1.0);
    EXPECT_EQ(directionSign(std::nullopt, 0.5), 0.5);
}

TEST(TextAiBehaviors, LeaveTheStateAloneWhenSilenced) {
    const TextAiUnitState before = presetLike();
    EXPECT_EQ(applied({}, frame(Phase::loop, 0.5, 1234)), before);
    EXPECT_EQ(applied({behavior("noSuchBehavior"), behavior("Twinkle")}, frame(Phase::loop, 0.5, 1234)), before);
    for (const auto name : kNames) {
        const std::vector<TextAiBehavior> list = {behavior(name, 2.0, 1.5, TextAiDirection::right)};
        for (const double clipMs : {0.0, 777.0, 4321.0}) {
            // The envelope is closed at the start of the in phase and the end of the out phase.
            EXPECT_EQ(applied(list, frame(Phase::inPhase, 0.0, clipMs)), before) << name;
            EXPECT_EQ(applied(list, frame(Phase::inPhase, 0.001, clipMs)), before) << name;
            EXPECT_EQ(applied(list, frame(Phase::outPhase, 1.0, clipMs)), before) << name;
            // No intensity, no effect.
            EXPECT_EQ(applied({behavior(name, 0.0)}, frame(Phase::loop, 0.0, clipMs)), before) << name;
        }
    }
}

TEST(TextAiBehaviors, EnvelopeScalesIntensityAndSpeedAndIntensityAreClamped) {
    for (const auto name : kNames) {
        for (const double clipMs : {0.0, 250.0, 1337.0, 9876.0}) {
            for (const int glyph : {0, 3, 6}) {
                const auto at = [&](const TextAiBehavior& b, const TextAiFramePhase& f) {
                    return applied({b}, f, glyph, 7);
                };
                const auto loop = frame(Phase::loop, 0.3, clipMs);
                // Half-way into the in phase a behavior acts at half its intensity; half-way out too.
                EXPECT_EQ(at(behavior(name, 2.0), frame(Phase::inPhase, 0.5, clipMs)), at(behavior(name, 1.0), loop))
                    << name << " at " << clipMs;
                EXPECT_EQ(at(behavior(name, 1.6), frame(Phase::outPhase, 0.75, clipMs)), at(behavior(name, 0.4), loop))
                    << name;
                // Speed within 0.1..6 and intensity within 0..3.
                EXPECT_EQ(at(behavior(name, 1.0, 10.0), loop), at(behavior(name, 1.0, 6.0), loop)) << name;
                EXPECT_EQ(at(behavior(name, 1.0, 0.05), loop), at(behavior(name, 1.0, 0.1), loop)) << name;
                EXPECT_EQ(at(behavior(name, 5.0), loop), at(behavior(name, 3.0), loop)) << name;
            }
        }
    }
    // The four that ignore intensity run unchanged through the envelope; gradientFlow at clip time
    // 2 s: 0.5 − 1 on the offset.
    for (const auto name : {"carouselSpin", "marqueeScroll", "shimmerSweep", "gradientFlow"}) {
        EXPECT_EQ(applied({behavior(name)}, frame(Phase::inPhase, 0.5, 2000)),
                  applied({behavior(name)}, frame(Phase::loop, 0.5, 2000)))
            << name;
    }
    EXPECT_DOUBLE_EQ(applied({behavior("gradientFlow")}, frame(Phase::inPhase, 0.5, 2000)).valueOf(P::gradientOffset),
                     -0.5);
}

TEST(TextAiBehaviors, HandComputedValues) {
    const auto loopAt = [](double clipMs) { return frame(Phase::loop, 0.0, clipMs); };
    const TextAiUnitState empty;
    // flagRipple on the middle of five glyphs at 1 s: a = 3.5 − 3.2.
    const auto flag = applied({behavior("flagRipple")}, loopAt(1000), 2, 5, 4.0, empty);
    EXPECT_NEAR(flag.valueOf(P::translateYEm), 0.02393713673956849, 1e-9);
    EXPECT_NEAR(flag.valueOf(P::rotationDeg), 2.423301623514788, 1e-9);
    // rippleWave at 2 s: the crest at c = 0.5375, just right of the middle glyph.
    const auto ripple = applied({behavior("rippleWave")}, loopAt(2000), 2, 5, 4.0, empty);
    EXPECT_NEAR(ripple.valueOf(P::translateYEm), 0.09448309085013487, 1e-9);
    EXPECT_NEAR(ripple.valueOf(P::scaleY), 1.091685535573203, 1e-9);
    // heartbeatThump at 0.2 s with intensity 1.5, multiplied onto scaleX 1.2 and added to brightness 1.
    const auto heart = applied({behavior("heartbeatThump", 1.5)}, loopAt(200));
    EXPECT_NEAR(heart.valueOf(P::scaleX), 1.2 * 1.0595799187632222, 1e-9);
    EXPECT_NEAR(heart.valueOf(P::scaleY), 1.0595799187632222, 1e-9);
    EXPECT_NEAR(heart.valueOf(P::brightness), 1.0 + 0.09532787002115561, 1e-9);
    // impactShake at 3 s: 0.6 s after the 2.4 s period's hit.
    const auto impact = applied({behavior("impactShake")}, loopAt(3000), 2, 5, 4.0, empty);
    EXPECT_NEAR(impact.valueOf(P::translateXEm), 0.0004015311482038025, 1e-9);
    EXPECT_NEAR(impact.valueOf(P::rotationDeg), -0.024592189163885683, 1e-9);
    // Block behaviors give every glyph the same values.
    EXPECT_EQ(applied({behavior("impactShake")}, loopAt(3000), 0, 5),
              applied({behavior("impactShake")}, loopAt(3000), 4, 5));
}

TEST(TextAiBehaviors, SheenAndAnchorOnlyFillWhatIsOpen) {
    const auto loop = frame(Phase::loop, 0.0, 1000);  // shimmerSweep: p = 0.35, sheen 2 × 0.35 / 0.55 − 0.5
    const double sweep = 2.0 * 0.35 / 0.55 - 0.5;
    EXPECT_NEAR(applied({behavior("shimmerSweep")}, loop).valueOf(P::sheen), sweep, 1e-12);
    TextAiUnitState tracked;
    tracked.set(P::sheen, 0.9);
    tracked.set(P::anchorY, 0.7);
    EXPECT_EQ(applied({behavior("shimmerSweep")}, loop, 2, 5, 4.0, tracked).valueOf(P::sheen), 0.9);
    // Of two sheen setters the first in the list wins (the second, faster one would give about 1.41).
    EXPECT_NEAR(applied({behavior("shimmerSweep"), behavior("shimmerSweep", 1.0, 1.5)}, loop).valueOf(P::sheen), sweep,
                1e-12);
    // Past 0.55 of its cycle the sweep writes nothing.
    EXPECT_FALSE(applied({behavior("shimmerSweep")}, frame(Phase::loop, 0.0, 2000)).has(P::sheen));

    EXPECT_EQ(applied({behavior("pendulumSwing")}, loop).valueOf(P::anchorY, 0.5), 0.0);
    EXPECT_EQ(applied({behavior("pendulumSwing")}, loop, 2, 5, 4.0, tracked).valueOf(P::anchorY), 0.7);
}

TEST(TextAiBehaviors, GlowNeverDropsBelowZeroAndOrderMatters) {
    // A clip time where neonFlicker dims: N(0.37 f) > 0.72 for f = floor(13 t).
    double clipMs = -1.0;
    double dim = 0.0;
    for (int f = 0; f < 2000 && clipMs < 0.0; ++f) {
        if (textAiNoise(0.37 * f) > 0.72) {
            clipMs = (f + 0.5) / 13.0 * 1000.0;
            dim = textAiNoise(1.9 * f) > 0.0 ? 0.75 : 0.35;
        }
    }
    ASSERT_GE(clipMs, 0.0);
    const double t = clipMs / 1000.0;
    const double breathe = 0.5 * std::sin(1.2 * t) + 0.5;
    const TextAiUnitState empty;
    const auto at = frame(Phase::loop, 0.0, clipMs);
    const auto flicker = applied({behavior("neonFlicker")}, at, 0, 1, 4.0, empty);
    EXPECT_EQ(flicker.valueOf(P::glowBoost, -1.0), 0.0);  // stored, held at 0
    EXPECT_NEAR(flicker.valueOf(P::brightness), 1.0 - dim, 1e-12);
    EXPECT_NEAR(flicker.valueOf(P::opacity), 1.0 - 0.25 * dim, 1e-12);
    // glowBreathe first is reduced by the flicker; the flicker first finds nothing to reduce.
    EXPECT_NEAR(applied({behavior("glowBreathe"), behavior("neonFlicker")}, at, 0, 1, 4.0, empty).valueOf(P::glowBoost),
                std::max(0.0, breathe - 1.5 * dim), 1e-12);
    EXPECT_NEAR(applied({behavior("neonFlicker"), behavior("glowBreathe")}, at, 0, 1, 4.0, empty).valueOf(P::glowBoost),
                breathe, 1e-12);
}

TEST(TextAiBehaviors, CaretMarqueeAndCarouselTimelines) {
    const TextAiUnitState empty;
    const auto highlight = [&](double clipMs) {
        return applied({behavior("caretBlink")}, frame(Phase::loop, 0.0, clipMs), 0, 1, 4.0, empty)
            .valueOf(P::highlightProgress);
    };
    for (const double clipMs : {0.0, 250.0, 499.0, 1000.0, 1499.0, 2000.0}) {
        EXPECT_EQ(highlight(clipMs), 1.0) << clipMs;
    }
    for (const double clipMs : {500.0, 750.0, 999.0, 1500.0}) {
        EXPECT_EQ(highlight(clipMs), 0.0) << clipMs;
    }

    // Without a direction the marquee runs right to left over S = 4 + 6 em, 1.6 em per second.
    const auto marquee = [&](double clipMs, std::optional<TextAiDirection> direction) {
        return applied({behavior("marqueeScroll", 1.0, 1.0, direction)}, frame(Phase::loop, 0.0, clipMs), 0, 1, 4.0,
                       empty)
            .valueOf(P::translateXEm);
    };
    EXPECT_DOUBLE_EQ(marquee(0, std::nullopt), 5.0);
    EXPECT_NEAR(marquee(1000, std::nullopt), 3.4, 1e-12);
    EXPECT_NEAR(marquee(6000, std::nullopt), -4.6, 1e-12);
    EXPECT_NEAR(marquee(6250, std::nullopt), 5.0, 1e-12);  // jumps back after S em
    EXPECT_NEAR(marquee(1000, TextAiDirection::up), 3.4, 1e-12);
    EXPECT_DOUBLE_EQ(marquee(0, TextAiDirection::right), -5.0);
    EXPECT_NEAR(marquee(1000, TextAiDirection::down), -3.4, 1e-12);
    // A width that leaves no span computes nothing finite, so nothing is stored.
    EXPECT_FALSE(
        applied({behavior("marqueeScroll")}, frame(Phase::loop, 0.0, 1000), 0, 1, -6.0, empty).has(P::translateXEm));

    // carouselSpin on one glyph (no glyphs counts as one); on four, a quarter turn apart.
    const auto spin = [&](double clipMs, int glyph, int glyphs) {
        return applied({behavior("carouselSpin")}, frame(Phase::loop, 0.0, clipMs), glyph, glyphs, 4.0, empty)
            .valueOf(P::rotateYDeg);
    };
    EXPECT_NEAR(spin(4000, 0, 1), 120.0, 1e-9);
    EXPECT_NEAR(spin(4000, 0, 0), 120.0, 1e-9);
    EXPECT_NEAR(spin(500, 3, 4), 60.0 + 270.0, 1e-9);
    EXPECT_NEAR(spin(1000, 3, 4), 30.0, 1e-9);
}

TEST(TextAiBehaviors, ListedTwiceActsTwice) {
    const TextAiUnitState empty;
    const auto at = frame(Phase::loop, 0.0, 1700);
    const auto once = applied({behavior("floatDrift")}, at, 0, 1, 4.0, empty);
    const auto twice = applied({behavior("floatDrift"), behavior("floatDrift")}, at, 0, 1, 4.0, empty);
    EXPECT_NEAR(twice.valueOf(P::translateXEm), 2.0 * once.valueOf(P::translateXEm), 1e-15);
    EXPECT_NEAR(twice.valueOf(P::translateYEm), 2.0 * once.valueOf(P::translateYEm), 1e-15);
    EXPECT_NEAR(twice.valueOf(P::rotationDeg), 2.0 * once.valueOf(P::rotationDeg), 1e-15);
    const auto breathe = applied({behavior("breatheSoft")}, at, 0, 1, 4.0, empty);
    const auto breatheTwice = applied({behavior("breatheSoft"), behavior("breatheSoft")}, at, 0, 1, 4.0, empty);
    const double factor = breathe.valueOf(P::scaleX);
    EXPECT_NE(factor, 1.0);
    EXPECT_DOUBLE_EQ(breatheTwice.valueOf(P::scaleX), factor * factor);
    EXPECT_DOUBLE_EQ(breatheTwice.valueOf(P::scaleY), factor * factor);
}

}  // namespace
}  // namespace orvelle
