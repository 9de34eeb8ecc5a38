#pragma once

#include <array>
#include <memory>
#include <string_view>
#include <thread>

#include <QSizeF>
#include <QString>

#include "core/weak_key_map.h"
#include "text/model/text_ai_compiled_animation.h"
#include "text/model/text_ai_timing.h"
#include "text/model/text_ai_unit_state.h"
#include "text/model/text_overlay_data.h"
#include "text/paint/ai_text_layout.h"
#include "text/paint/text_ai_particle_painter.h"
#include "text/paint/text_glow_sprites.h"
#include "text/paint/text_overlay_painter.h"

namespace orvelle {

// Compiled definitions by the identity of the definition object, held weakly: an edited text (a
// new definition object) compiles afresh and the old entry goes with the old object.
class CompiledAiAnimations {
public:
    // The compiled form of `anim`, compiled on the first request for that object.
    std::shared_ptr<const TextAiCompiledAnimation> compiledFor(const TextAiAnim::Ptr& anim);

private:
    WeakKeyMap<const TextAiAnim, std::shared_ptr<const TextAiCompiledAnimation>> byAnim_;
};

// What animated text keeps between frames, for one painting thread: layouts by
// value key (first in, first out at 32), the compiled definitions, the
// particle glyph sprites and the glyph glows. Not thread-safe: the thread that made it is its owner,
// and the renderer hands any other thread a set of its own.
class TextAiRenderCaches {
public:
    TextAiRenderCaches();
    TextAiRenderCaches(const TextAiRenderCaches&) = delete;
    TextAiRenderCaches& operator=(const TextAiRenderCaches&) = delete;

    bool ownedByCurrentThread() const { return owner_ == std::this_thread::get_id(); }

    AiLayoutCache aiLayoutCache;
    CompiledAiAnimations compiledAiAnimations;
    ParticleGlyphSprites particleGlyphSprites;
    TextGlowSprites glowSprites;
    // A blurred or faded glyph whose passes all fill it in one colour is blurred as its coverage
    // alone (drawSolidBlurredLayer); off, every such layer goes through the canvas, as any other.
    bool solidBlurredLayers = true;
    // The letters of a glow group whose glows never meet are blurred apart, each over its own
    // extent; off, every group is blurred whole, over the extent of all its letters.
    bool glowsApart = true;
    // A letter's own blur too narrow to move any pixel of its layer by a quarter of a level is left
    // out of its one-colour layer (the end of a blurred entrance); off, every such blur is made.
    bool unseenBlursLeftOut = true;

private:
    std::thread::id owner_;
};

// The animated-text frame: background, every non-blank unit with its own
// animated state, tool decorations, particles, in that order. A frame depends
// only on the data, the timing and the canvas size (the caches only save work),
// so frames can be drawn in any order.
void paintAnimatedText(Canvas& canvas, const QSizeF& size, const TextOverlayData& data, const TextClipTiming& timing,
                       double referenceHeight, TextAiRenderCaches& caches);

// The animated-text renderer TextOverlayPainter hands its animated frames to.
// Immutable to its users; its caches belong to the thread that made it, and a
// frame painted on another thread (an export worker) uses that thread's own
// caches, never these.
class TextAiFrameRenderer : public AnimatedTextRenderer {
public:
    void paintAnimatedText(Canvas& canvas, const QSizeF& size, const TextOverlayPainter& painter) const override;

    // The caches the calling thread may use: this renderer's own on its thread,
    // else the thread's.
    TextAiRenderCaches& caches() const;

    // One renderer per thread, made on first use.
    static std::shared_ptr<const TextAiFrameRenderer> forCurrentThread();

private:
    mutable TextAiRenderCaches caches_;
};

// The animated font size: fontSizeFrac × the reference height, at least 4
// pixels and at most TextOverlayPainter::kMaxFontSizePx (NaN gives 4).
double animatedTextFontSize(double fontSizeFrac, double referenceHeight);

// A character of charset `name` for glyph `glyphIndex`, redrawn every 55 ms of
// clip time.
QString scrambleGlyph(std::string_view name, int glyphIndex, double clipMs);

// The row-major 4 × 5 colour matrix that turns the hue by `hueDeg`, then sets
// the saturation (the SVG colour-matrix filter's hueRotate and saturate).
std::array<float, 20> hueSaturationMatrix(double hueDeg, double saturation);

}  // namespace orvelle
