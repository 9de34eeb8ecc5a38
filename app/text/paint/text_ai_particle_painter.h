#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <tuple>

#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>

#include "canvas/paint/canvas.h"
#include "canvas/paint/canvas_color.h"
#include "text/model/text_ai_compiled_animation.h"
#include "text/model/text_ai_particles.h"
#include "text/model/text_ai_timing.h"
#include "text/model/text_clip_timing.h"
#include "text/paint/ai_text_layout.h"

namespace orvelle {

// Closed particle shapes: a ten-point star of radius `radius` (inner points at 0.42 of it) and a
// heart of `size` about `center`.
QPainterPath particleStarPath(const QPointF& center, double radius);
QPainterPath particleHeartPath(const QPointF& center, double size);

// Glyph particles drawn from images: each character with its shadow rendered once per colour and
// size step (sizes rounded up to quarter octaves, the image scaled down to the size asked), so a
// rain of glyphs costs image blits rather than a blurred layer each. The glyph and its shadow are
// one image faded together by the particle's alpha. Least recently used sprites go past
// kMaxSprites. Not thread-safe: one per painting thread.
class ParticleGlyphSprites {
public:
    static constexpr std::size_t kMaxSprites = 256;
    // Larger glyphs are drawn directly (a sprite would cost more than it saves).
    static constexpr double kMaxSpriteSize = 512.0;

    struct Sprite {
        QImage image;
        QPointF glyphCenter;  // where the glyph box's centre lies in the image
        double size = 0.0;    // the font size it was drawn at
    };

    const Sprite& spriteFor(char32_t code, ArgbColor opaqueColor, double size);
    std::size_t size() const { return sprites_.size(); }

private:
    using Key = std::tuple<char32_t, ArgbColor, int>;
    std::list<std::pair<Key, Sprite>> sprites_;  // most recently used first
    std::map<Key, std::list<std::pair<Key, Sprite>>::iterator> index_;
};

// Draws one particle straight onto the canvas (no layer but the blur of streaks and arcs). With
// `sprites`, glyph particles come from it.
void paintTextAiParticle(Canvas& canvas, const TextAiParticleVisual& visual, double fontSize, double blurLimit,
                         ParticleGlyphSprites* sprites = nullptr);

// The particles of the frame, over everything else of the animated text: the visuals of
// textAiParticleVisuals (bounds and counts from the layout, the front on its units, `fillColor` as
// the default colour), drawn in list order.
void paintTextAiParticles(Canvas& canvas, const QSizeF& canvasSize, const AiTextLayout& layout,
                          const TextAiCompiledAnimation& compiled, double fontSize, const TextAiFramePhase& framePhase,
                          const TextClipTiming& timing, ArgbColor fillColor, ParticleGlyphSprites* sprites = nullptr);

}  // namespace orvelle
