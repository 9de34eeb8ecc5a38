#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "text/model/text_ai_anim.h"
#include "text/model/text_ai_compiled_animation.h"
#include "text/model/text_ai_primitives.h"
#include "text/model/text_clip_timing.h"

namespace orvelle {

// Frame timing of animated text: which phase a frame is in and how far each unit has got. Pure
// functions of the definition, its seed, unit indexes and clip time: frames can be evaluated in any
// order, on any thread, with bit-identical results.

// Numbers of the laid-out text's non-blank characters, words and lines.
struct TextAiUnitCounts {
    int chars = 0;
    int words = 0;
    int lines = 0;
};

// Milliseconds from the clip start: the in window's length, the out window's length (0: none)
// and where it starts.
struct TextAiPhaseWindows {
    double inMs = 0.0;
    double outMs = 0.0;
    double outStartMs = 0.0;
};

enum class TextAiRenderPhase { inPhase, loop, outPhase };

struct TextAiFramePhase {
    TextAiRenderPhase phase = TextAiRenderPhase::inPhase;
    double progress = 1.0;  // 0..1
    double clipMs = 0.0;    // clip time, kept within the clip
    double msIntoPhase = 0.0;
};

// The phase's length: its duration, or with a fixed-rate timing (units − 1) intervals plus one
// transition (a word-swap entrance counts words).
double phaseLength(const TextAiPhase& phase, const TextAiUnitCounts& counts);
TextAiPhaseWindows phaseWindows(const TextAiAnim& anim, const TextClipTiming& timing, const TextAiUnitCounts& counts);
TextAiFramePhase framePhaseAt(const TextAiAnim& anim, const TextClipTiming& timing, const TextAiUnitCounts& counts);
// The clip time a frame is drawn at: the local time kept within the clip, and the clip's start for
// a time that is not a number, so the units and the particles of one frame agree.
double frameClipMs(const TextClipTiming& timing);

// The easing of a unit's progress; x kept in 0..1.
double falloffCurve(TextAiFalloff falloff, double x);

// The start order value of a unit (0 starts first).
double orderValue(TextAiOrder order, int count, int index, uint32_t seed);
double presetOrderValue(PresetOrder order, int count, int index);

// The units 0..n−1 (n = max(count, 1)) in start order, and the rank of each unit.
struct TextAiUnitOrder {
    std::vector<int> units;
    std::vector<int> ranks;
};
// Memoised per (count, order, seed) in a small process-wide cache, so a frame sorts once, not
// once per unit.
std::shared_ptr<const TextAiUnitOrder> unitOrder(int count, TextAiOrder order, uint32_t seed);
int rankOf(int index, int count, TextAiOrder order, uint32_t seed);
int unitAtRank(int rank, int count, TextAiOrder order, uint32_t seed);
int unitAtProgress(int count, TextAiOrder order, uint32_t seed, double x);

// A unit's progress at phase progress x when the start times spread over `stagger` of the phase.
double staggerProgress(int index, int count, TextAiOrder order, uint32_t seed, std::optional<double> stagger,
                       std::optional<TextAiFalloff> falloff, double x);
// The same with the preset's own order and default stagger unless the phase overrides them.
double presetUnitProgress(const PresetDefinition& preset, int index, int count, std::optional<double> stagger,
                          std::optional<TextAiFalloff> falloff, TextAiOrder order, double x, uint32_t seed);
// A unit's progress under the phase's fixed-rate timing (1 when the phase has none).
double timedUnitProgress(const CompiledPhase& phase, int index, int count, double msIntoPhase);

}  // namespace orvelle
