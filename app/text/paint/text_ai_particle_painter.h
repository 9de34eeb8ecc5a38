#pragma once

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

// Draws one particle straight onto the canvas (no layer but the blur of streaks and arcs).
void paintTextAiParticle(Canvas& canvas, const TextAiParticleVisual& visual, double fontSize, double blurLimit);

// The particles of the frame, over everything else of the animated text: the visuals of
// textAiParticleVisuals (bounds and counts from the layout, the front on its units, `fillColor` as
// the default colour), drawn in list order.
void paintTextAiParticles(Canvas& canvas, const QSizeF& canvasSize, const AiTextLayout& layout,
                          const TextAiCompiledAnimation& compiled, double fontSize, const TextAiFramePhase& framePhase,
                          const TextClipTiming& timing, ArgbColor fillColor);

}  // namespace orvelle
