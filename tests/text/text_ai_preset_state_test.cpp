#include "text/model/text_ai_preset_state.h"

#include <cmath>

#include <gtest/gtest.h>

#include "text/model/text_ai_behaviors.h"
#include "text/model/text_ai_preset_table.h"
#include "text/model/text_easing.h"

namespace orvelle {
namespace {

using P = TextAiProperty;

TextAiAnim::Ptr definition(const char* json) {
    return TextAiAnim::fromJson(Json::parse(json));
}

TEST(TextAiPresetState, WordSwapShowsOneWordAtATime) {
    // Three words at progress 0.5: the word at rank 1 is shown, half-way through its slot.
    const int current = unitAtRank(1, 3, TextAiOrder::forward, 7);
    for (int word = 0; word < 3; ++word) {
        const auto state =
            wordSwapState(3, TextAiDirection::up, std::nullopt, word, TextAiOrder::forward, 7, 0.5, std::nullopt);
        if (word != current) {
            EXPECT_EQ(state.valueOf(P::opacity), 0.0);
            EXPECT_EQ(state.valueOf(P::scale), 0.55);
            continue;
        }
        // g = 0.5 is past the pop-in (m = 1) and before the fade-out (0.68).
        EXPECT_DOUBLE_EQ(state.valueOf(P::opacity), 1.0);
        EXPECT_DOUBLE_EQ(state.valueOf(P::scale), 1.0);
        EXPECT_DOUBLE_EQ(state.valueOf(P::blurEm), 0.0);
    }
    // The preset table routes the name to the word swap.
    EXPECT_EQ(presetState("wordSwapPopIn", current, 3, std::nullopt, std::nullopt, TextAiOrder::forward, 0.5, 7,
                          std::nullopt),
              wordSwapState(3, TextAiDirection::up, std::nullopt, current, TextAiOrder::forward, 7, 0.5, std::nullopt));
}

TEST(TextAiPresetState, TimedWordSwapPopsInThenFadesAtTheSlotEnd) {
    const auto anim = definition(R"json({"in": {"preset": "wordSwapPopIn", "unit": "word",
        "timing": {"mode": "fixedRate", "intervalMs": 400, "transitionMs": 160}}})json");
    const auto compiled = TextAiCompiledAnimation::compile(anim);
    const int first = unitAtRank(0, 3, compiled.inPhase.order, compiled.inPhase.seed);
    const auto at = [&](double ms) { return timedPresetState(3, first, compiled.inPhase, ms); };
    EXPECT_EQ(at(0).valueOf(P::opacity), 0.0);
    EXPECT_DOUBLE_EQ(at(160).valueOf(P::opacity), 1.0);
    EXPECT_DOUBLE_EQ(at(328).valueOf(P::opacity), 1.0);
    // Half-way through the 72 ms fade-out.
    EXPECT_NEAR(at(364).valueOf(P::opacity), 1.0 - easeInOutCubic(0.5), 1e-9);
    EXPECT_NEAR(at(364).valueOf(P::blurEm), 0.04, 1e-9);
    // The next slot belongs to the next word.
    EXPECT_EQ(at(400).valueOf(P::opacity), 0.0);
    EXPECT_EQ(at(400).valueOf(P::scale), 0.55);

    // The shown word follows the slots, then the last word stays through loop and out.
    TextAiFramePhase frame{TextAiRenderPhase::inPhase, 0.5, 500, 500};
    EXPECT_EQ(compiled.swapWordIndex(frame, 3), unitAtRank(1, 3, compiled.inPhase.order, compiled.inPhase.seed));
    frame.phase = TextAiRenderPhase::outPhase;
    EXPECT_EQ(compiled.swapWordIndex(frame, 3), unitAtRank(2, 3, compiled.inPhase.order, compiled.inPhase.seed));
    EXPECT_FALSE(
        TextAiCompiledAnimation::compile(definition(R"json({"in": {"preset": "popIn"}})json")).swapWordIndex(frame, 3));
}

TEST(TextAiPresetState, BlockStateHoldsOnlyBlockTracks) {
    const auto block = TextAiCompiledAnimation::compile(definition(R"json({"in": {"preset": "popIn", "props": [
        {"prop": "opacity", "expr": "t * 0.5"}, {"prop": "scale", "expr": "2"}, {"prop": "scale", "expr": "3"},
        {"prop": "blurEm", "expr": "1 / 0"}]}})json"));
    const auto state = blockStateAt(block, {TextAiRenderPhase::inPhase, 0.5, 100, 100});
    EXPECT_DOUBLE_EQ(state.valueOf(P::opacity), 0.25);
    EXPECT_EQ(state.valueOf(P::scale), 3.0);
    EXPECT_TRUE(state.has(P::blurEm));
    EXPECT_EQ(state.valueOf(P::blurEm, 9.0), 0.0);
    EXPECT_FALSE(state.has(P::glowBoost));
    const auto chars = TextAiCompiledAnimation::compile(
        definition(R"json({"in": {"unit": "char", "props": [{"prop": "opacity", "expr": "0"}]}})json"));
    EXPECT_TRUE(blockStateAt(chars, {TextAiRenderPhase::inPhase, 0.5, 100, 100}).empty());
}

TEST(TextAiPresetState, AnimationFrontIsTheUnitNearestMidTransition) {
    // riseIn over 5 units (stagger 0.15, ltr): at progress 0.5 every unit is mid-transition and the
    // one nearest 0.5 is the front.
    const auto compiled =
        TextAiCompiledAnimation::compile(definition(R"json({"in": {"preset": "riseIn", "unit": "char"}})json"));
    const auto front = animationFront(compiled, {TextAiRenderPhase::inPhase, 0.5, 100, 100}, 5);
    ASSERT_TRUE(front);
    EXPECT_GT(front->progress, 0.02);
    EXPECT_LT(front->progress, 0.98);
    for (int i = 0; i < 5; ++i) {
        const double g =
            presetUnitProgress(*presetImplementation("riseIn"), i, 5, compiled.inPhase.stagger,
                               compiled.inPhase.falloff, compiled.inPhase.order, 0.5, compiled.inPhase.seed);
        EXPECT_LE(std::fabs(front->progress - 0.5), std::fabs(g - 0.5) + 1e-15);
    }
    EXPECT_FALSE(animationFront(compiled, {TextAiRenderPhase::inPhase, 1.0, 100, 100}, 5));
    EXPECT_FALSE(animationFront(compiled, {TextAiRenderPhase::loop, 0.5, 100, 100}, 5));
    EXPECT_FALSE(animationFront(compiled, {TextAiRenderPhase::inPhase, 0.5, 100, 100}, 0));
}

TextAiUnitState unitAt(const TextAiCompiledAnimation& compiled, const TextAiFramePhase& frame, int charIndex,
                       int wordIndex = 0, int wordCount = 3) {
    return unitStateAt(compiled, 5, charIndex, frame, {4.0}, 1, 0, wordCount, wordIndex);
}

TEST(TextAiUnitStateAt, PresetThenTracksThenBehaviors) {
    // The middle of five characters at in progress 0.6 with stagger 0.5 is at 0.7 of its rise; the
    // track reads the same progress; floatDrift (a block behavior) runs at 0.6 of its intensity.
    const auto compiled = TextAiCompiledAnimation::compile(definition(R"json({
        "in": {"preset": "riseIn", "unit": "char", "stagger": 0.5, "props": [{"prop": "sheen", "expr": "t + i + n + u"}]},
        "behaviors": [{"name": "floatDrift"}]})json"));
    const auto state = unitAt(compiled, {TextAiRenderPhase::inPhase, 0.6, 600, 600}, 2);
    EXPECT_NEAR(state.valueOf(P::opacity), 0.973, 1e-9);
    EXPECT_NEAR(state.valueOf(P::sheen), 8.2, 1e-9);
    EXPECT_NEAR(state.valueOf(P::translateXEm), 0.012411848679776261, 1e-9);
    EXPECT_NEAR(state.valueOf(P::translateYEm), 0.04848162006207665, 1e-9);
    EXPECT_NEAR(state.valueOf(P::rotationDeg), 0.08876610126796303, 1e-9);
    // Evaluating other units, frames and seeds first changes nothing.
    const auto shuffled = TextAiCompiledAnimation::compile(definition(R"json({
        "in": {"preset": "dissolveIn", "unit": "char", "order": "randomSeeded", "seed": 99}})json"));
    for (int i = 0; i < 5; ++i) {
        unitAt(shuffled, {TextAiRenderPhase::inPhase, 0.3, 300, 300}, i);
    }
    EXPECT_EQ(unitAt(compiled, {TextAiRenderPhase::inPhase, 0.6, 600, 600}, 2), state);
}

TEST(TextAiUnitStateAt, LoopHoldsOnlyTracksAndBehaviors) {
    const auto compiled = TextAiCompiledAnimation::compile(definition(R"json({
        "in": {"preset": "popIn", "unit": "char"},
        "loop": {"unit": "char", "props": [{"prop": "scale", "expr": "1.5"}]},
        "behaviors": [{"name": "floatDrift"}, {"name": "unknownBehavior"}]})json"));
    const TextAiFramePhase loop{TextAiRenderPhase::loop, 0.25, 1700, 500};
    TextAiUnitState expected;
    expected.set(P::scale, 1.5);
    applyBehaviors(compiled.anim->behaviors(), expected, loop, 1, 5, {4.0});
    const auto state = unitAt(compiled, loop, 1);
    EXPECT_EQ(state, expected);
    EXPECT_FALSE(state.has(P::opacity));
    EXPECT_TRUE(state.has(P::translateXEm));
}

TEST(TextAiUnitStateAt, TracksOverridePresetsAndEachOther) {
    // An opacity track of 0 hides every unit whatever the preset does; of two scale tracks the
    // second wins; an infinite track value is stored as 0.
    const auto compiled = TextAiCompiledAnimation::compile(definition(R"json({
        "in": {"preset": "popIn", "unit": "char", "props": [{"prop": "opacity", "expr": "0"},
            {"prop": "scale", "expr": "2"}, {"prop": "scale", "expr": "3 + i"}, {"prop": "blurEm", "expr": "1 / 0"}]},
        "out": {"preset": "fadeOut", "unit": "line", "props": [{"prop": "opacity", "expr": "0"}]}})json"));
    for (const double progress : {0.0, 0.4, 1.0}) {
        for (int i = 0; i < 5; ++i) {
            const auto state = unitAt(compiled, {TextAiRenderPhase::inPhase, progress, 100, 100}, i);
            EXPECT_EQ(state.valueOf(P::opacity), 0.0);
            EXPECT_EQ(state.valueOf(P::scale), 3.0 + i);
            EXPECT_EQ(state.valueOf(P::blurEm, 9.0), 0.0);
        }
        EXPECT_EQ(unitAt(compiled, {TextAiRenderPhase::outPhase, progress, 100, 100}, 0).valueOf(P::opacity), 0.0);
    }
}

TEST(TextAiUnitStateAt, WordSwapShowsOneWordThroughEveryPhase) {
    const auto compiled = TextAiCompiledAnimation::compile(definition(R"json({
        "in": {"preset": "wordSwapPopIn", "unit": "char", "order": "randomSeeded", "seed": 5},
        "loop": {"unit": "word", "props": [{"prop": "opacity", "expr": "1"}]}})json"));
    const auto& in = compiled.inPhase;
    // At in progress 0.5 over 3 words the word at rank 1 shows; the others are hidden and small,
    // whatever the unit of the phase says.
    const int current = unitAtRank(1, 3, in.order, in.seed);
    for (int word = 0; word < 3; ++word) {
        const auto state = unitAt(compiled, {TextAiRenderPhase::inPhase, 0.5, 1000, 1000}, 0, word);
        EXPECT_EQ(state.valueOf(P::opacity), word == current ? 1.0 : 0.0) << word;
        EXPECT_EQ(state.valueOf(P::scale) == 0.55, word != current) << word;
    }
    // In the loop and out phases the last word in order stays, even where a track shows the others.
    const int last = unitAtRank(2, 3, in.order, in.seed);
    for (const auto phase : {TextAiRenderPhase::loop, TextAiRenderPhase::outPhase}) {
        for (int word = 0; word < 3; ++word) {
            const auto state = unitAt(compiled, {phase, 0.2, 5000, 100}, 0, word);
            EXPECT_EQ(state.valueOf(P::opacity) > 0.0, word == last) << word;
        }
    }

    // With a fixed-rate timing each word pops in during its first 160 ms and fades out from 328 ms
    // to the end of its 400 ms slot.
    const auto timed = TextAiCompiledAnimation::compile(definition(R"json({"in": {"preset": "wordSwapPopIn",
        "timing": {"mode": "fixedRate", "intervalMs": 400, "transitionMs": 160}}})json"));
    const int first = unitAtRank(0, 3, timed.inPhase.order, timed.inPhase.seed);
    const auto opacityAt = [&](double ms, int word) {
        return unitAt(timed, {TextAiRenderPhase::inPhase, ms / 960.0, ms, ms}, 0, word).valueOf(P::opacity);
    };
    EXPECT_EQ(opacityAt(0, first), 0.0);
    EXPECT_NEAR(opacityAt(20, first), 3.0 * easeSmooth(0.125), 1e-12);
    EXPECT_EQ(opacityAt(328, first), 1.0);
    EXPECT_NEAR(opacityAt(364, first), 1.0 - easeInOutCubic(0.5), 1e-12);
    EXPECT_EQ(opacityAt(400, first), 0.0);
    EXPECT_EQ(opacityAt(200, unitAtRank(1, 3, timed.inPhase.order, timed.inPhase.seed)), 0.0);
}

}  // namespace
}  // namespace orvelle
