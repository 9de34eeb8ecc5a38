#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include "text/model/text_ai_compiled_animation.h"
#include "text/model/text_ai_timing.h"
#include "text/model/text_clip_timing.h"

namespace orvelle {

// The particles of an animated text at one frame. Nothing is remembered between frames: every
// frame recomputes the whole set from the emitter settings, the frame time and a seeded sine hash,
// so any frame draws alone and the same every time (scrubbing, preview and export agree). Pure:
// QtCore value types only; the painter draws what this returns.

// The 31 emitter presets; any other name silences its emitter.
extern const std::array<std::string_view, 31> kParticlePresetNames;
// The preset's name from the constant set (so a visual's kind outlives the definition), or none.
std::optional<std::string_view> knownParticlePreset(std::string_view name);

// The longest life a spawn of the preset can have, in milliseconds.
double particleMaxLifeMs(std::string_view preset);

// One particle alive at the frame.
struct TextAiParticleVisual {
    std::string_view kind;  // a drawing kind ("fire", "glyph", "arc"...) or a preset name; constant text
    QPointF position;
    std::optional<QPointF> trail;   // tail end of "rain", "ember" and "weld" streaks
    double size = 0.0;              // radius, stroke width or glyph size, by kind
    uint32_t color = 0;             // ARGB; its alpha byte is not used
    double alpha = 0.0;             // 0..1
    std::optional<char32_t> glyph;  // the character of a "glyph" particle
    std::vector<QPointF> points;    // the polyline of an "arc"; empty for every other kind
};

// The animation front's point for (phase, progress 0..1, ms into the phase), or none.
using TextAiFrontFunction = std::function<std::optional<QPointF>(TextAiRenderPhase, double, double)>;

// One enabled emitter at one frame.
struct ParticleContext {
    const TextAiParticle& particle;
    std::string_view preset;  // known
    int emitterIndex = 0;
    QSizeF canvasSize;
    QRectF bounds;  // of the laid-out text
    double fontSize = 4.0;
    uint32_t color = 0;     // the emitter's colour, else the text's fill
    uint32_t baseSeed = 0;  // the definition's seed

    // A number in [0, 1) for spawn slot `a` and channel `c`.
    double random(int64_t a, int64_t c) const;
    double randomRange(int64_t a, int64_t c, double lo, double hi) const;
    // The un-sined hash argument of channel 8, the wobble noise's offset.
    double noiseOffset(int64_t a) const;

    // The visual of spawn slot `a` at `now`, or none when it is not alive (not spawned yet, or past
    // its life). `origin` defaults to the centre of the text bounds.
    std::optional<TextAiParticleVisual> spawnVisual(int64_t a, double spawnTimeMs, double nowMs, bool burst = false,
                                                    std::optional<std::string_view> forcedKind = std::nullopt,
                                                    std::optional<QPointF> origin = std::nullopt) const;
    uint32_t particleColor(std::string_view kind, int64_t a, double lifeFraction) const;
    char32_t pickGlyph(int64_t a, std::string_view defaultCharset) const;
    // Milliseconds between stream spawns; none for the burst-only presets.
    std::optional<double> spawnIntervalMs() const;
};

void emitBurstParticles(std::vector<TextAiParticleVisual>& out, const ParticleContext& context, double momentMs,
                        double nowMs);
void emitLoopParticles(std::vector<TextAiParticleVisual>& out, const ParticleContext& context, double windowEndMs,
                       double nowMs, double windowStartMs);
void emitFrontParticles(std::vector<TextAiParticleVisual>& out, const ParticleContext& context, TextAiRenderPhase phase,
                        const TextAiFrontFunction& front, double nowMs, double phaseLengthMs, double phaseStartMs);

// The particles alive at the frame, in emitter order and spawn order within an emitter. Empty for
// a definition without particles, a clip of no length or an empty canvas. The seed is the compiled
// definition's; `counts` are the layout's, for the phase windows.
std::vector<TextAiParticleVisual> textAiParticleVisuals(const TextAiCompiledAnimation& compiled,
                                                        const QRectF& textBounds, const QSizeF& canvasSize,
                                                        uint32_t defaultColor, const TextAiFrontFunction& front,
                                                        const TextClipTiming& timing, double fontSize,
                                                        const TextAiUnitCounts& counts);

}  // namespace orvelle
