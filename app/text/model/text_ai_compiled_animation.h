#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "text/model/text_ai_anim.h"
#include "text/model/text_ai_expression.h"
#include "text/model/text_ai_unit_state.h"

namespace orvelle {

// One property track ready to play: the property resolved to its index and the expression
// compiled.
struct CompiledTrack {
    TextAiProperty prop = TextAiProperty::opacity;
    TextAiCompiledExpression expression;
};

// The tracks whose property is one of the 38 and whose expression compiles, in order; the others
// are dropped silently. Several may name one property; the later one wins when played.
std::vector<CompiledTrack> compileTracks(const std::vector<TextAiTrack>& tracks);

// An in, out or loop phase ready to play.
struct CompiledPhase {
    TextAiUnit unit = TextAiUnit::block;
    std::vector<CompiledTrack> tracks;
    std::optional<std::string> preset;  // resolved; absent for the loop
    std::optional<double> stagger;
    std::optional<TextAiDirection> direction;
    TextAiOrder order = TextAiOrder::forward;
    uint32_t seed = 0;  // the phase's own, else the definition's
    std::optional<TextAiFalloff> falloff;
    std::optional<TextAiPhaseTiming> timing;

    // An in or out phase with its preset already resolved (the beam is not played from here).
    static CompiledPhase forPhase(const TextAiPhase& phase, std::string resolvedPreset, uint32_t animationSeed);
    static CompiledPhase forLoop(const TextAiLoop& loop, uint32_t animationSeed);
};

struct TextAiFramePhase;

// A definition compiled once per definition object: preset names made valid, tracks compiled,
// seeds given. Immutable; any thread may read it.
struct TextAiCompiledAnimation {
    TextAiAnim::Ptr anim;
    uint32_t seed = 0;  // the definition's own seed, computed once here for every frame's particles
    CompiledPhase inPhase;
    CompiledPhase outPhase;
    std::optional<CompiledPhase> loopPhase;

    static TextAiCompiledAnimation compile(TextAiAnim::Ptr anim);

    // The one word a word-swap entrance shows at this frame, or none when the in phase does not
    // name that preset; after the entrance the last word in order stays.
    std::optional<int> swapWordIndex(const TextAiFramePhase& framePhase, int wordCount) const;
};

}  // namespace orvelle
