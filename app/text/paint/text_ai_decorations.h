#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <QSizeF>

#include "canvas/paint/canvas.h"
#include "text/model/text_ai_compiled_animation.h"
#include "text/model/text_ai_timing.h"
#include "text/model/text_overlay_style.h"
#include "text/paint/ai_text_layout.h"

namespace orvelle {

// The painters an animated text calls around its glyphs: the plate behind the text, drawn first,
// and the tool decorations (the writing tool on the animation front, the drawn underline, the
// blinking caret), drawn after the glyphs and before the particles. Pure functions of their
// inputs; nothing is kept between frames.

// The shape when it is one of the 16 plate shapes, else "rect".
std::string_view normalizeBackgroundShape(std::string_view shape);

// The plate of `background` behind the text: its colour blended toward the accent (the style's
// accent, else the plate's default accent) by `accentMix`, at the plate's alpha times `opacity`.
void paintTextBackground(Canvas& canvas, const QSizeF& canvasSize, const AiTextLayout& layout,
                         const TextBackgroundStyle& background, std::optional<int64_t> accentColor, double opacity,
                         double fontSize, double accentMix);

// The underline of "underlineDraw", the caret of "caretBlink" and the phase's beam tool on the
// animation front. The underline and caret take the accent colour at its own alpha.
void paintTextAiTools(Canvas& canvas, const QSizeF& canvasSize, const AiTextLayout& layout,
                      const TextAiCompiledAnimation& compiled, double fontSize, const TextAiFramePhase& framePhase,
                      std::optional<int64_t> accentColor);

}  // namespace orvelle
