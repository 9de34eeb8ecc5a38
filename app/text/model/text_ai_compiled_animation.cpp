/*
 * Turns a parsed animation definition into the form that playback reads. compile computes the
 * definition's seed once, then hands it to forPhase for the in and out phases and to forLoop for
 * the optional loop; both pass their property lists through compileTracks. The definition itself
 * is only read, and it is stored in the result next to the compiled phases.
 */
#include "text/model/text_ai_compiled_animation.h"

#include "text/model/text_ai_presets.h"
#include "text/model/text_ai_seed.h"

namespace orvelle {
namespace {

// A phase's own seed wins, cut to its low 32 bits, so −1 becomes 4294967295; 0 counts as a seed of
// its own, not as absent.
uint32_t phaseSeed(const std::optional<int64_t>& own, uint32_t animationSeed) {
    return own ? static_cast<uint32_t>(static_cast<uint64_t>(*own)) : animationSeed;
}

}  // namespace

std::vector<CompiledTrack> compileTracks(const std::vector<TextAiTrack>& tracks) {
    std::vector<CompiledTrack> compiled;
    compiled.reserve(tracks.size());
    for (const TextAiTrack& track : tracks) {
        const std::optional<TextAiProperty> prop = textAiPropertyByName(track.prop());
        if (!prop) {
            // Skipping leaves the result shorter than the input, so positions in the two lists
            // need not match.
            continue;
        }
        if (auto expression = TextAiCompiledExpression::tryCompile(track.expr())) {
            compiled.push_back({*prop, std::move(*expression)});
        }
    }
    return compiled;
}

CompiledPhase CompiledPhase::forPhase(const TextAiPhase& phase, std::string resolvedPreset, uint32_t animationSeed) {
    CompiledPhase compiled;
    compiled.unit = phase.unit();
    compiled.tracks = compileTracks(phase.props());
    compiled.preset = std::move(resolvedPreset);
    compiled.stagger = phase.stagger();
    compiled.direction = phase.direction();
    compiled.order = phase.order();
    compiled.seed = phaseSeed(phase.seed(), animationSeed);
    compiled.falloff = phase.falloff();
    compiled.timing = phase.timing();
    return compiled;
}

CompiledPhase CompiledPhase::forLoop(const TextAiLoop& loop, uint32_t animationSeed) {
    CompiledPhase compiled;
    compiled.unit = loop.unit();
    compiled.tracks = compileTracks(loop.props());
    compiled.order = loop.order();
    compiled.seed = phaseSeed(loop.seed(), animationSeed);
    compiled.falloff = loop.falloff();
    return compiled;
}

TextAiCompiledAnimation TextAiCompiledAnimation::compile(TextAiAnim::Ptr anim) {
    if (!anim) {
        // An empty object stands in for null, so the code below can dereference anim throughout.
        anim = TextAiAnim::fromJson(Json::object());
    }
    const uint32_t seed = animationSeed(*anim);
    TextAiCompiledAnimation compiled;
    compiled.seed = seed;
    compiled.inPhase = CompiledPhase::forPhase(anim->in(), resolveInPreset(anim->in().preset()), seed);
    compiled.outPhase = CompiledPhase::forPhase(anim->out(), resolveOutPreset(anim->out().preset()), seed);
    if (anim->loop()) {
        compiled.loopPhase = CompiledPhase::forLoop(*anim->loop(), seed);
    }
    // Moved last: the reads through anim above need it still set.
    compiled.anim = std::move(anim);
    return compiled;
}

}  // namespace orvelle
