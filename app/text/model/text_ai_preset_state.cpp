/*
 * Works out how one unit of animated text looks at one frame, as a set of property values. Control
 * enters at unitStateAt, which picks the phase, turns the character, word or line position into an
 * index and count, and asks presetState or timedPresetState for the base values before tracks,
 * behaviors and word hiding follow in that order. The word swap has its own path, because its
 * table entry writes no values. Nothing is kept between calls: the results come from the arguments
 * and the preset table, so frames may be asked for in any order.
 */
#include "text/model/text_ai_preset_state.h"

#include <algorithm>
#include <cmath>

#include "core/clamp.h"
#include "text/model/text_ai_behaviors.h"
#include "text/model/text_ai_preset_table.h"
#include "text/model/text_easing.h"

namespace orvelle {

namespace {

// Must equal the key in the preset table; it is also compared with the entrance preset in
// swapWordIndex.
constexpr std::string_view kWordSwap = "wordSwapPopIn";

// Without a loop phase the loop falls back to the entrance phase, so callers that must not replay
// the entrance check the render phase themselves. The reference points into `compiled`.
const CompiledPhase& activePhase(const TextAiCompiledAnimation& compiled, TextAiRenderPhase phase) {
    switch (phase) {
        case TextAiRenderPhase::outPhase:
            return compiled.outPhase;
        case TextAiRenderPhase::loop:
            return compiled.loopPhase ? *compiled.loopPhase : compiled.inPhase;
        case TextAiRenderPhase::inPhase:
            break;
    }
    return compiled.inPhase;
}

// Spreads the units evenly over 0..1: index 2 of 5 gives 0.5. A lone unit gets 0, which also
// avoids dividing by zero.
double unitPosition(int index, int count) {
    return count >= 2 ? static_cast<double>(index) / (count - 1) : 0.0;
}

// The hidden state of a word that is not the one shown.
TextAiUnitState hiddenWord() {
    TextAiUnitState state;
    state.set(TextAiProperty::opacity, 0.0);
    state.set(TextAiProperty::scale, 0.55);
    return state;
}

// The shown word at pop-in m (0..1) and fade-out e (0..1) with `keep` = how much of it is left.
TextAiUnitState shownWord(double m, double e, double keep, TextAiDirectionVector d) {
    TextAiUnitState state;
    // The offset shrinks from 0.28 to 0 as the word pops in, and the minus signs below start it on
    // the side opposite to d.
    const double travel = (1.0 - easeOutCubic(m)) * 0.28;
    // Opacity is full from m = 1/3 on; `keep` then takes it down during the fade-out.
    state.set(TextAiProperty::opacity, std::min(3.0 * m, 1.0) * keep);
    state.set(TextAiProperty::scale, (0.55 + 0.45 * easeBackOut(m)) * (1.0 + 0.06 * e));
    // The test for 0 avoids storing -0.0, which the negated product would give for an unused axis.
    state.set(TextAiProperty::translateXEm, d.dx == 0.0 ? 0.0 : -d.dx * travel);
    state.set(TextAiProperty::translateYEm, d.dy == 0.0 ? 0.0 : -d.dy * travel);
    state.set(TextAiProperty::glowBoost, std::max(0.0, 1.0 - 1.8 * m) * keep);
    state.set(TextAiProperty::blurEm, 0.08 * e);
    return state;
}

void evaluateTracks(const CompiledPhase& phase, const TextAiExpressionVariables& variables, TextAiUnitState& state) {
    for (const CompiledTrack& track : phase.tracks) {
        const double v = track.expression.evaluate(variables);
        // An expression can yield infinity or NaN; such a result becomes 0 so that it never
        // reaches the state.
        state.set(track.prop, std::isfinite(v) ? v : 0.0);
    }
}

}  // namespace

TextAiUnitState wordSwapState(int count, TextAiDirection direction, std::optional<TextAiFalloff> falloff, int index,
                              TextAiOrder order, uint32_t seed, double progress, std::optional<double> stagger) {
    const int n = std::max(count, 1);
    const double x = clampDouble(progress, 0.0, 1.0);
    if (index != unitAtProgress(n, order, seed, x)) {
        return hiddenWord();
    }
    // The progress is cut into n equal slots: k is the slot and g the position within it. With n =
    // 4 and x = 0.6, n * x is 2.4, so k = 2 and g = 0.4. At x = 1 the last slot is held at its end
    // instead of opening a slot n.
    const double k = x >= 1.0 ? n - 1 : std::min<double>(n - 1, std::floor(n * x));
    const double g = x >= 1.0 ? 1.0 : n * x - k;
    const double s = stagger ? clampDouble(*stagger, 0.0, 0.7) : 0.5;
    // The pop-in fills 0.18 of the slot at stagger 0 and 0.28 at 0.7; the default 0.5 gives about
    // 0.25.
    const double m =
        falloffCurve(falloff.value_or(TextAiFalloff::smooth), clampDouble(g / (0.18 + 0.1 * s / 0.7), 0.0, 1.0));
    const bool last = k == n - 1;
    // The fade-out runs from 0.68 to 0.92 of the slot, so g = 0.8 gives w = 0.5, and the rest of
    // the slot is blank. The last word skips it and stays.
    const double w = last ? 0.0 : clampDouble((g - 0.68) / 0.24, 0.0, 1.0);
    const double keep = last ? 1.0 : 1.0 - easeInOutCubic(w);
    return shownWord(m, w, keep, directionVector(direction));
}

TextAiUnitState presetState(std::string_view preset, int index, int count, std::optional<double> stagger,
                            std::optional<TextAiDirection> direction, TextAiOrder order, double progress, uint32_t seed,
                            std::optional<TextAiFalloff> falloff) {
    const PresetDefinition* impl = presetImplementation(preset);
    if (impl == nullptr) {
        return {};
    }
    const int n = std::max(count, 1);
    const TextAiDirection dir = direction.value_or(impl->direction);
    // Has to branch off before apply, which does nothing for this preset.
    if (preset == kWordSwap) {
        return wordSwapState(n, dir, falloff, index, order, seed, progress, stagger);
    }
    const double p = presetUnitProgress(*impl, index, count, stagger, falloff, order, progress, seed);
    TextAiUnitState state;
    impl->apply(p, index, unitPosition(index, count), directionVector(dir), state);
    return state;
}

TextAiUnitState timedPresetState(int count, int index, const CompiledPhase& phase, double msIntoPhase) {
    const PresetDefinition* impl = phase.preset ? presetImplementation(*phase.preset) : nullptr;
    if (impl == nullptr) {
        return {};
    }
    const TextAiDirectionVector d = directionVector(phase.direction.value_or(impl->direction));
    if (*phase.preset == kWordSwap && phase.timing) {
        const double interval = phase.timing->intervalMs();
        const double transition = phase.timing->transitionMs();
        // Slots are counted in starting order, so the index is turned into its rank before it is
        // compared with the current slot.
        const int r = rankOf(index, count, phase.order, phase.seed);
        const int last = count < 2 ? 0 : count - 1;
        // With an interval of 400, 950 ms falls in slot 2. Holding the slot at `last` keeps the
        // final word shown however long the phase runs.
        const double current = std::min<double>(last, std::max(0.0, std::floor(msIntoPhase / interval)));
        if (r != current) {
            return hiddenWord();
        }
        const double x = std::max(0.0, msIntoPhase - r * interval);
        const double m = falloffCurve(phase.falloff.value_or(TextAiFalloff::smooth), clampDouble(x / transition, 0, 1));
        // The exit takes at least 25 ms and otherwise the smaller share: for transition 160 and
        // interval 400 that is min(72, 140) = 72, starting at 328 ms. It never starts before the
        // pop-in has ended, so when the transition is as long as the interval the next word takes
        // over before any fade.
        const double exitLength = std::max(25.0, std::min(0.45 * transition, 0.35 * interval));
        const double exitStart = std::max(transition, interval - exitLength);
        const double e = r == last ? 0.0 : clampDouble((x - exitStart) / exitLength, 0.0, 1.0);
        return shownWord(m, e, 1.0 - easeInOutCubic(e), d);
    }
    TextAiUnitState state;
    impl->apply(timedUnitProgress(phase, index, count, msIntoPhase), index, unitPosition(index, count), d, state);
    return state;
}

TextAiUnitState unitStateAt(const TextAiCompiledAnimation& compiled, int charCount, int charIndex,
                            const TextAiFramePhase& framePhase, const TextAiLayoutMetrics& metrics, int lineCount,
                            int lineIndex, int wordCount, int wordIndex) {
    const CompiledPhase& phase = activePhase(compiled, framePhase.phase);
    // The word swap works on words whatever unit the phase names.
    const TextAiUnit unit = phase.preset == kWordSwap ? TextAiUnit::word : phase.unit;
    int index = 0;
    int count = 1;
    switch (unit) {
        case TextAiUnit::char_:
            index = charIndex;
            count = std::max(1, charCount);
            break;
        case TextAiUnit::word:
            index = wordIndex;
            count = std::max(1, wordCount);
            break;
        case TextAiUnit::line:
            index = lineIndex;
            count = std::max(1, lineCount);
            break;
        // The whole text counts as unit 0 of 1.
        case TextAiUnit::block:
            break;
    }

    TextAiUnitState state;
    // In the loop activePhase may return the entrance phase; this test keeps its preset from being
    // applied again, while its tracks below still run.
    if (framePhase.phase != TextAiRenderPhase::loop && phase.preset) {
        state = phase.timing ? timedPresetState(count, index, phase, framePhase.msIntoPhase)
                             : presetState(*phase.preset, index, count, phase.stagger, phase.direction, phase.order,
                                           framePhase.progress, phase.seed, phase.falloff);
    }
    // Tracks get their own progress from the phase's timing or stagger, not the preset's progress.
    const double t = phase.timing ? timedUnitProgress(phase, index, count, framePhase.msIntoPhase)
                                  : staggerProgress(index, count, phase.order, phase.seed, phase.stagger, phase.falloff,
                                                    framePhase.progress);
    evaluateTracks(phase, {t, static_cast<double>(index), static_cast<double>(count), unitPosition(index, count)},
                   state);
    if (compiled.anim) {
        // Behaviors go by character position even when the phase animates words or lines.
        applyBehaviors(compiled.anim->behaviors(), state, framePhase, charIndex, charCount, metrics);
    }
    // Comes last because a track or behavior may have set the opacity of a word that must stay
    // hidden.
    const std::optional<int> shown = compiled.swapWordIndex(framePhase, wordCount);
    if (shown && wordIndex != *shown) {
        state.set(TextAiProperty::opacity, 0.0);
    }
    return state;
}

TextAiUnitState blockStateAt(const TextAiCompiledAnimation& compiled, const TextAiFramePhase& framePhase) {
    const CompiledPhase& phase = activePhase(compiled, framePhase.phase);
    TextAiUnitState state;
    if (phase.unit != TextAiUnit::block) {
        return state;
    }
    // The block is evaluated as unit 0 of 1, which is why the tracks see index 0, count 1 and
    // position 0.
    const double t = staggerProgress(0, 1, phase.order, phase.seed, phase.stagger, phase.falloff, framePhase.progress);
    evaluateTracks(phase, {t, 0.0, 1.0, 0.0}, state);
    return state;
}

std::optional<int> TextAiCompiledAnimation::swapWordIndex(const TextAiFramePhase& framePhase, int wordCount) const {
    // Only the entrance preset decides, so the other words stay hidden through the loop and the
    // exit too.
    if (!anim || anim->in().preset() != std::optional<std::string>(std::string(kWordSwap))) {
        return std::nullopt;
    }
    if (framePhase.phase != TextAiRenderPhase::inPhase) {
        // After the entrance the word that came last in order stays; the max keeps the rank at 0
        // when there are no words.
        return unitAtRank(std::max(0, wordCount - 1), wordCount, inPhase.order, inPhase.seed);
    }
    if (inPhase.timing) {
        const double rank = std::floor(framePhase.msIntoPhase / inPhase.timing->intervalMs());
        // Clamped before the cast, since converting a double outside the range of int is
        // undefined.
        return unitAtRank(static_cast<int>(std::clamp(rank, 0.0, 1e9)), wordCount, inPhase.order, inPhase.seed);
    }
    // The same lookup as in wordSwapState, so for progress within 0..1 both pick the same word.
    return unitAtProgress(wordCount, inPhase.order, inPhase.seed, framePhase.progress);
}

std::optional<TextAiAnimationFront> animationFront(const TextAiCompiledAnimation& compiled,
                                                   const TextAiFramePhase& framePhase, int unitCount) {
    if (framePhase.phase == TextAiRenderPhase::loop || unitCount <= 0) {
        return std::nullopt;
    }
    const CompiledPhase& phase = activePhase(compiled, framePhase.phase);
    const PresetDefinition* preset = phase.preset ? presetImplementation(*phase.preset) : nullptr;
    if (preset == nullptr) {
        return std::nullopt;
    }
    std::optional<TextAiAnimationFront> front;
    for (int i = 0; i < unitCount; ++i) {
        const double g = phase.timing ? timedUnitProgress(phase, i, unitCount, framePhase.msIntoPhase)
                                      : presetUnitProgress(*preset, i, unitCount, phase.stagger, phase.falloff,
                                                           phase.order, framePhase.progress, phase.seed);
        // Units within 0.02 of either end count as resting. Among progresses 0.1, 0.45 and 0.6 the
        // second wins, being 0.05 from the middle; on a tie the strict comparison keeps the lower
        // index. If no unit is moving the result is none.
        if (g > 0.02 && g < 0.98 && (!front || std::fabs(g - 0.5) < std::fabs(front->progress - 0.5))) {
            front = TextAiAnimationFront{i, g};
        }
    }
    return front;
}

}  // namespace orvelle
