#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "text/model/text_ai_compiled_animation.h"
#include "text/model/text_ai_timing.h"
#include "text/model/text_ai_unit_state.h"

namespace orvelle {

// A unit's preset values in an in or out phase without a fixed-rate timing. The preset name is a
// resolved one; any other name gives an empty state.
TextAiUnitState presetState(std::string_view preset, int index, int count, std::optional<double> stagger,
                            std::optional<TextAiDirection> direction, TextAiOrder order, double progress, uint32_t seed,
                            std::optional<TextAiFalloff> falloff);

// The same under the phase's fixed-rate timing: units start one interval apart.
TextAiUnitState timedPresetState(int count, int index, const CompiledPhase& phase, double msIntoPhase);

// The word-swap entrance without timing: one word at a time pops in and, unless it is the last,
// fades out at the end of its slot; every other word is hidden.
TextAiUnitState wordSwapState(int count, TextAiDirection direction, std::optional<TextAiFalloff> falloff, int index,
                              TextAiOrder order, uint32_t seed, double progress, std::optional<double> stagger);

// One drawn unit's state at this frame: the in or out preset's values (none in the loop), the
// phase's tracks over them, the behaviors on top, and the word swap hiding every word but the one
// shown. charIndex and charCount count the non-blank units only; the metrics go to the behaviors.
TextAiUnitState unitStateAt(const TextAiCompiledAnimation& compiled, int charCount, int charIndex,
                            const TextAiFramePhase& framePhase, const TextAiLayoutMetrics& metrics, int lineCount,
                            int lineIndex, int wordCount, int wordIndex);

// The state of the text as a whole (for its background): only the tracks of a phase whose unit is
// the block, evaluated at the block's progress; empty otherwise.
TextAiUnitState blockStateAt(const TextAiCompiledAnimation& compiled, const TextAiFramePhase& framePhase);

// The unit nearest the middle of its transition in the in or out phase.
struct TextAiAnimationFront {
    int unitIndex = 0;
    double progress = 0.0;
};
std::optional<TextAiAnimationFront> animationFront(const TextAiCompiledAnimation& compiled,
                                                   const TextAiFramePhase& framePhase, int unitCount);

}  // namespace orvelle
