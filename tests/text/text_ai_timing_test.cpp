/*
 * Follows an animation definition from JSON to the progress of a single unit. Compiling resolves
 * presets, tracks and seeds; the definition and the unit counts give the phase windows of a clip;
 * a frame time then falls into one phase with a progress; and order, stagger and falloff turn that
 * into a progress for each unit. The last test chains these steps twice over the same cells, to
 * show that no result depends on the order in which frames are asked for.
 */
#include "text/model/text_ai_timing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>

#include <gtest/gtest.h>

#include "text/model/text_ai_compiled_animation.h"
#include "text/model/text_ai_primitives.h"
#include "text/model/text_ai_seed.h"

namespace orvelle {
namespace {

TextAiAnim::Ptr timingDefinition(const char* json) {
    return TextAiAnim::fromJson(Json::parse(json));
}

TEST(TextAiCompiledAnimation, ResolvesPresetsDropsBadTracksAndSeedsPhases) {
    const auto anim = timingDefinition(R"json({
        "in": {"preset": "burnAway", "durationMs": 800, "seed": 77, "props": [
            {"prop": "opacity", "expr": "t"},
            {"prop": "wobble", "expr": "t"},
            {"prop": "scale", "expr": "1 +"},
            {"prop": "scale", "expr": "   "},
            {"prop": "scale", "expr": "1 + t"},
            {"prop": "opacity", "expr": "1 - t"}]},
        "out": {"preset": "fadeIn", "stagger": 0.3, "order": "reverse"},
        "loop": {"periodMs": 1500, "props": [{"prop": "sheen", "expr": "tri(t)"}]}})json");
    // Of the six tracks in the in phase three survive: "wobble" is no property, "1 +" does not
    // parse and the third is blank.
    const auto compiled = TextAiCompiledAnimation::compile(anim);
    EXPECT_EQ(compiled.anim, anim);
    EXPECT_EQ(compiled.inPhase.preset, "fadeIn");  // an exit preset on the way in
    EXPECT_EQ(compiled.outPhase.preset, "fadeOut");
    ASSERT_EQ(compiled.inPhase.tracks.size(), 3u);
    EXPECT_EQ(compiled.inPhase.tracks[0].prop, TextAiProperty::opacity);
    // Survivors keep their written order, and a property may appear twice: opacity, scale, then
    // opacity again with 1 - t, which gives 0.75 at t = 0.25.
    EXPECT_EQ(compiled.inPhase.tracks[1].prop, TextAiProperty::scale);
    EXPECT_EQ(compiled.inPhase.tracks[2].expression.evaluate({.t = 0.25}), 0.75);
    EXPECT_EQ(compiled.inPhase.seed, 77u);
    // The in phase carries its own seed of 77. The out and loop phases name none, so both take the
    // one derived from the whole animation.
    const uint32_t seed = animationSeed(*anim);
    EXPECT_EQ(compiled.outPhase.seed, seed);
    EXPECT_EQ(compiled.outPhase.stagger, 0.3);
    EXPECT_EQ(compiled.outPhase.order, TextAiOrder::reverse);
    ASSERT_TRUE(compiled.loopPhase);
    EXPECT_EQ(compiled.loopPhase->seed, seed);
    // A loop made only of tracks keeps its preset empty; no default is filled in as a stand-alone
    // choice.
    EXPECT_FALSE(compiled.loopPhase->preset);
    ASSERT_EQ(compiled.loopPhase->tracks.size(), 1u);
    EXPECT_EQ(compiled.loopPhase->tracks[0].prop, TextAiProperty::sheen);
    EXPECT_FALSE(TextAiCompiledAnimation::compile(timingDefinition("{}")).loopPhase);
}

TEST(TextAiTiming, WindowsAndFramePhases) {
    // Fixed-rate in over 10 words (interval 400, transition 160): 3760 ms; the out phase does not
    // fit a 4000 ms clip and is dropped.
    const auto timed = timingDefinition(R"json({
        "in": {"preset": "wordSwapPopIn", "unit": "char", "timing": {"mode": "fixedRate"}},
        "out": {"durationMs": 500}})json");
    const TextAiUnitCounts counts{40, 10, 2};
    // The last of the 10 words starts at 9 × 400 = 3600 ms and needs 160 ms more. Words are
    // counted although the phase says char; 40 characters would give 39 × 400 + 160 = 15760.
    EXPECT_EQ(phaseLength(timed->in(), counts), 3760.0);
    const auto w = phaseWindows(*timed, {0, 4000}, counts);
    EXPECT_EQ(w.inMs, 3760.0);
    EXPECT_EQ(w.outMs, 0.0);
    // A dropped out phase starts at the clip's end, so no time inside the clip belongs to it.
    EXPECT_EQ(w.outStartMs, 4000.0);
    // Now 3760 + 500 = 4260 ms fits into 5000, so the out phase keeps its full length and ends
    // with the clip.
    const auto w2 = phaseWindows(*timed, {0, 5000}, counts);
    EXPECT_EQ(w2.outMs, 500.0);
    EXPECT_EQ(w2.outStartMs, 4500.0);

    // In ping-pong mode one period is the way there and back, so each leg takes 1000 ms. At 9499
    // the loop is 8999 ms in, which is 999 ms into a period and gives 0.999.
    const auto looping = timingDefinition(R"json({"in": {"durationMs": 500}, "out": {"durationMs": 500},
        "loop": {"periodMs": 2000, "loopMode": "pingPong"}})json");
    struct Case {
        double localMs;
        TextAiRenderPhase phase;
        double progress;
        double msIntoPhase;
    };
    // The loop fills 500 to 9500 ms. Each phase includes its first instant, so 9500 already
    // belongs to the out phase, and times outside the clip are held at its ends.
    const Case cases[] = {
        {0, TextAiRenderPhase::inPhase, 0.0, 0},        {250, TextAiRenderPhase::inPhase, 0.5, 250},
        {1000, TextAiRenderPhase::loop, 0.5, 500},      {1500, TextAiRenderPhase::loop, 1.0, 1000},
        {2500, TextAiRenderPhase::loop, 0.0, 2000},     {9499, TextAiRenderPhase::loop, 0.999, 8999},
        {9500, TextAiRenderPhase::outPhase, 0.0, 0},    {9750, TextAiRenderPhase::outPhase, 0.5, 250},
        {12000, TextAiRenderPhase::outPhase, 1.0, 500}, {-50, TextAiRenderPhase::inPhase, 0.0, 0},
        // A time that is not a number is the clip's start, as the particles take it.
        {std::numeric_limits<double>::quiet_NaN(), TextAiRenderPhase::inPhase, 0.0, 0},
    };
    for (const Case& c : cases) {
        const auto f = framePhaseAt(*looping, {c.localMs, 10000}, counts);
        EXPECT_EQ(f.phase, c.phase) << c.localMs;
        EXPECT_NEAR(f.progress, c.progress, 1e-12) << c.localMs;
        EXPECT_NEAR(f.msIntoPhase, c.msIntoPhase, 1e-9) << c.localMs;
        // NaN needs its own branch here because std::clamp hands a NaN back, and NaN equals
        // nothing.
        EXPECT_EQ(f.clipMs, std::isnan(c.localMs) ? 0.0 : std::clamp(c.localMs, 0.0, 10000.0));
    }
    // Without a loop the text rests at the end of the in phase; a clip of no length too.
    const auto plain = timingDefinition(R"json({"in": {"durationMs": 500}})json");
    // The time into the phase stops at the phase length as well: 500 ms, not 2000.
    const auto rest = framePhaseAt(*plain, {2000, 10000}, counts);
    EXPECT_EQ(rest.phase, TextAiRenderPhase::inPhase);
    EXPECT_EQ(rest.progress, 1.0);
    EXPECT_EQ(rest.msIntoPhase, 500.0);
    // A clip of no length wins over the loop and the out phase; the text shows fully arrived.
    const auto empty = framePhaseAt(*looping, {300, 0}, counts);
    EXPECT_EQ(empty.phase, TextAiRenderPhase::inPhase);
    EXPECT_EQ(empty.progress, 1.0);
}

TEST(TextAiTiming, StaggerFalloffAndOrders) {
    // Forward over 5 units with stagger 0.5: unit 0 runs 0..0.5, unit 4 runs 0.5..1.
    EXPECT_EQ(staggerProgress(0, 5, TextAiOrder::forward, 1, 0.5, std::nullopt, 0.5), 1.0);
    EXPECT_EQ(staggerProgress(4, 5, TextAiOrder::forward, 1, 0.5, std::nullopt, 0.5), 0.0);
    // Unit 4 has order value 1, so it starts at 1 × 0.5 and has the other half to run: (0.75 −
    // 0.5) / 0.5 = 0.5.
    EXPECT_EQ(staggerProgress(4, 5, TextAiOrder::forward, 1, 0.5, std::nullopt, 0.75), 0.5);
    EXPECT_EQ(staggerProgress(4, 5, TextAiOrder::forward, 1, 0.5, std::nullopt, 1.0), 1.0);
    // The stagger stops at 0.7; an absent one is none.
    EXPECT_EQ(staggerProgress(4, 5, TextAiOrder::forward, 1, 5.0, std::nullopt, 0.7),
              staggerProgress(4, 5, TextAiOrder::forward, 1, 0.7, std::nullopt, 0.7));
    EXPECT_EQ(staggerProgress(4, 5, TextAiOrder::forward, 1, std::nullopt, std::nullopt, 0.3), 0.3);

    struct Falloff {
        TextAiFalloff falloff;
        double at025;
    };
    // At t = 0.25 the expected values are t² = 0.0625, 1 − 0.75² = 0.4375, 2t² = 0.125, 1 − √(1 −
    // t²) and 3t² − 2t³ = 0.15625. The hard curve is a step that is already 1. All of them must
    // still meet 0 and 1 at the ends, or units would jump there.
    for (const Falloff& f :
         {Falloff{TextAiFalloff::hard, 1.0}, Falloff{TextAiFalloff::rampUp, 0.0625},
          Falloff{TextAiFalloff::rampDown, 0.4375}, Falloff{TextAiFalloff::triangle, 0.125},
          Falloff{TextAiFalloff::round, 1.0 - std::sqrt(0.9375)}, Falloff{TextAiFalloff::smooth, 0.15625}}) {
        EXPECT_DOUBLE_EQ(falloffCurve(f.falloff, 0.25), f.at025);
        EXPECT_EQ(falloffCurve(f.falloff, 0.0), 0.0);
        EXPECT_DOUBLE_EQ(falloffCurve(f.falloff, 1.0), 1.0);
    }
    EXPECT_EQ(orderValue(TextAiOrder::centerOut, 5, 2, 0), 0.0);
    EXPECT_EQ(orderValue(TextAiOrder::edgesIn, 5, 2, 0), 1.0);
    // Order values run from 0 for the first unit to 1 for the last; reversed, unit 1 of 5 is (4 −
    // 1) / 4.
    EXPECT_EQ(orderValue(TextAiOrder::reverse, 5, 1, 0), 0.75);
    // A lone unit gets 0, where index / (count − 1) would divide zero by zero.
    EXPECT_EQ(orderValue(TextAiOrder::forward, 1, 0, 0), 0.0);
    // randomSeeded is hash01(index, seed), written out for (3, 7).
    EXPECT_NEAR(orderValue(TextAiOrder::randomSeeded, 10, 3, 7), 0.355069197423, 1e-9);
    EXPECT_NEAR(presetOrderValue(PresetOrder::random, 10, 2), 0.567011007566, 1e-9);

    // Centre-out over 5: the middle first, then its neighbours by index.
    const auto centre = unitOrder(5, TextAiOrder::centerOut, 0);
    EXPECT_EQ(centre->units, (std::vector<int>{2, 1, 3, 0, 4}));
    EXPECT_EQ(rankOf(4, 5, TextAiOrder::centerOut, 0), 4);
    // An index outside the units gets rank 0, whereas unitAtRank below clamps its rank to the
    // nearest end: −3 becomes rank 0 and 99 becomes rank 4.
    EXPECT_EQ(rankOf(9, 5, TextAiOrder::centerOut, 0), 0);
    EXPECT_EQ(unitAtRank(-3, 5, TextAiOrder::centerOut, 0), 2);
    EXPECT_EQ(unitAtRank(99, 5, TextAiOrder::centerOut, 0), 4);
    // Full progress must give the last rank and not one past the end.
    EXPECT_EQ(unitAtProgress(5, TextAiOrder::centerOut, 0, 1.0), 4);
    EXPECT_EQ(unitAtProgress(5, TextAiOrder::centerOut, 0, 0.45), 3);  // rank 2
    // Even for no units the list holds unit 0, so a lookup has something to return.
    EXPECT_EQ(unitOrder(0, TextAiOrder::forward, 0)->units, (std::vector<int>{0}));
    // The same seed gives the same order every time; the list is shared.
    EXPECT_EQ(unitOrder(50, TextAiOrder::randomSeeded, 1234), unitOrder(50, TextAiOrder::randomSeeded, 1234));

    // A preset's own order and stagger apply unless the phase sets them.
    const PresetDefinition rtl{nullptr, 0.5, PresetOrder::rtl, TextAiDirection::up};
    // Right to left, unit 4 goes first and has finished its half of the phase by 0.5, just as unit
    // 0 is about to start.
    EXPECT_EQ(presetUnitProgress(rtl, 4, 5, std::nullopt, std::nullopt, TextAiOrder::forward, 0.5, 0), 1.0);
    EXPECT_EQ(presetUnitProgress(rtl, 0, 5, std::nullopt, std::nullopt, TextAiOrder::forward, 0.5, 0), 0.0);
    // A stagger of zero counts as set and replaces the preset's 0.5, so the unit runs over the
    // whole phase.
    EXPECT_EQ(presetUnitProgress(rtl, 0, 5, 0.0, std::nullopt, TextAiOrder::forward, 0.5, 0), 0.5);
    EXPECT_EQ(presetUnitProgress(rtl, 0, 5, std::nullopt, std::nullopt, TextAiOrder::forward, 0.5, 0), 0.0);
    EXPECT_EQ(presetUnitProgress(rtl, 0, 5, std::nullopt, std::nullopt, TextAiOrder::forward, 0.5, 0),
              staggerProgress(4, 5, TextAiOrder::forward, 0, 0.5, std::nullopt, 0.5));
    // Reverse replaces the preset's right-to-left order and does not flip it; a flip would put
    // unit 0 first and swap these two results.
    EXPECT_EQ(presetUnitProgress(rtl, 0, 5, std::nullopt, std::nullopt, TextAiOrder::reverse, 0.5, 0), 0.0);
    EXPECT_EQ(presetUnitProgress(rtl, 4, 5, std::nullopt, std::nullopt, TextAiOrder::reverse, 0.5, 0), 1.0);

    // Fixed rate: unit of rank r starts at r × interval and takes one transition.
    const auto compiled = TextAiCompiledAnimation::compile(
        timingDefinition(R"json({"in": {"unit": "char", "timing": {"mode": "fixedRate", "intervalMs": 100,
                        "transitionMs": 200}}})json"));
    // The last argument is milliseconds, not a fraction. Unit 2 starts at 200, so 300 gives (300 −
    // 200) / 200 = 0.5, and 150 is held at 0 because the unit has not started.
    EXPECT_EQ(timedUnitProgress(compiled.inPhase, 2, 5, 300), 0.5);
    EXPECT_EQ(timedUnitProgress(compiled.inPhase, 2, 5, 150), 0.0);
    EXPECT_EQ(timedUnitProgress(compiled.inPhase, 0, 5, 150), 0.75);
}

// With 4 units the centre lies at 1.5, so units 1 and 2 are equally far from it. Rounding may
// leave their values apart in the last bits; the tolerance keeps that from deciding their order.
TEST(TextAiTiming, TiesWithinATrillionthGoByIndex) {
    // Distinct indexes whose hashed values land closer than 1e-12 are rare; a run of equal values
    // (every unit of a one-unit count, the centre pair) shows the rule as well.
    const auto order = unitOrder(4, TextAiOrder::centerOut, 0);
    // d = 0, 1/3, 2/3, 1: values 1, 1/3, 1/3 (within rounding), 1.
    EXPECT_EQ(order->units, (std::vector<int>{1, 2, 0, 3}));
}

TEST(TextAiTiming, BitIdenticalInAnyFrameOrder) {
    const auto anim = timingDefinition(R"json({"in": {"unit": "char", "order": "randomSeeded", "stagger": 0.4,
        "falloff": "triangle", "durationMs": 1200}})json");
    const auto compiled = TextAiCompiledAnimation::compile(anim);
    const TextAiUnitCounts counts{60, 10, 2};
    std::vector<std::pair<int, double>> grid;
    for (int unit = 0; unit < 60; unit += 7) {
        for (double t = 0; t <= 3000; t += 137) {
            grid.emplace_back(unit, t);
        }
    }
    auto evaluateAll = [&](const std::vector<std::pair<int, double>>& cells) {
        std::map<std::pair<int, double>, double> values;
        for (const auto& [unit, t] : cells) {
            const auto f = framePhaseAt(*anim, {t, 3000}, counts);
            // The sum joins the staggered progress and the unit's rank, so one number per cell
            // covers both.
            values[{unit, t}] = staggerProgress(unit, counts.chars, compiled.inPhase.order, compiled.inPhase.seed,
                                                compiled.inPhase.stagger, compiled.inPhase.falloff, f.progress) +
                                rankOf(unit, counts.chars, compiled.inPhase.order, compiled.inPhase.seed);
        }
        return values;
    };
    auto shuffled = grid;
    // The fixed seed makes a failure repeatable with the same library; the check itself holds for
    // any shuffle.
    std::mt19937 generator(5);
    std::shuffle(shuffled.begin(), shuffled.end(), generator);
    const auto first = evaluateAll(grid);
    const auto second = evaluateAll(shuffled);
    for (const auto& [cell, value] : first) {
        // Comparing bytes is stricter than ==, which would let 0.0 pass for −0.0.
        EXPECT_EQ(std::memcmp(&value, &second.at(cell), sizeof(double)), 0);
    }
}

}  // namespace
}  // namespace orvelle
