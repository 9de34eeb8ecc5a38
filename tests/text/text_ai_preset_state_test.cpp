#include "text/model/text_ai_preset_state.h"

#include <cmath>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace orvelle
