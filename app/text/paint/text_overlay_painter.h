#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QPen>
#include <QPointF>
#include <QSizeF>

#include "canvas/paint/canvas.h"
#include "canvas/paint/canvas_color.h"
#include "canvas/paint/canvas_painter.h"
#include "canvas/paint/canvas_text_layout.h"
#include "text/model/text_anim_state.h"
#include "text/model/text_clip_timing.h"
#include "text/model/text_overlay_data.h"

namespace orvelle {

class TextOverlayPainter;

// Draws the frames of overlays that carry an animated-text definition. The classic painter hands
// such a frame over whole: to the renderer it was given, else to the calling thread's
// TextAiFrameRenderer (each painting thread has its own caches).
class AnimatedTextRenderer {
public:
    virtual ~AnimatedTextRenderer() = default;
    virtual void paintAnimatedText(Canvas& canvas, const QSizeF& size, const TextOverlayPainter& painter) const = 0;
};

// The three text layers of one paint: shadow (the text casting the style's shadow and glow),
// optional stroke and fill. They differ only in how the glyphs are painted, so they share one
// layout; nothing survives between paints.
struct TextLayers {
    std::shared_ptr<const CanvasTextLayout> layout;
    double fontSize = 0.0;
    ArgbColor shadowLayerColor = 0;  // the fill, or the stroke colour for an outline-only style
    std::vector<TextShadow> shadows;
    std::optional<QPen> strokePen;
    ArgbColor fillColor = 0;
    std::optional<ArgbColor> fillGradientColor;  // vertical gradient from the fill colour to this

    double width() const { return layout->width(); }
    double height() const { return layout->height(); }
};

// The layers of `text` for a style at a frame, laid out at `maxWidth` with the style's alignment. Every
// length is kept within `lengthLimit` pixels (the canvas diagonal), so no style value can ask for
// a layer, blur or line spacing far past the picture.
TextLayers buildTextLayers(const QString& text, const TextOverlayStyle& style, const TextAnimState& state,
                           double fontSize, double maxWidth, double lengthLimit);

// Draws the glitch copies (when the state has them), then shadow, stroke and fill, with the text's
// top-left at `origin`. `localMs` times the glitch.
void paintTextLayers(Canvas& canvas, const TextLayers& layers, const QPointF& origin, const TextAnimState& state,
                     double localMs);

// The fill layer in one solid colour at the glyphs' coverage.
void paintTinted(Canvas& canvas, const TextLayers& layers, const QPointF& at, ArgbColor color);

// Draws one text overlay at one moment of its clip. Immutable; built per frame by every caller
// (workspace cards, text panel previews, overlay views, export). `referenceHeight` is the height
// the style's font size fraction is of. Paints on any thread that owns its canvas: it uses only
// images, QPainter and raw fonts.
class TextOverlayPainter : public CanvasPainter {
public:
    // Font sizes stop here, far above any legible size, so a style value cannot reach the limits
    // of the text engine.
    static constexpr double kMaxFontSizePx = 8192.0;
    // Code units the wave moves one by one; the rest of a longer text is drawn still.
    static constexpr int kWaveUnitLimit = 120;

    TextOverlayPainter(TextOverlayData::Ptr data, TextClipTiming timing, double referenceHeight,
                       std::shared_ptr<const AnimatedTextRenderer> animatedText = nullptr);

    const TextOverlayData::Ptr& data() const { return data_; }
    const TextClipTiming& timing() const { return timing_; }
    double referenceHeight() const { return referenceHeight_; }

    void paint(Canvas& canvas, const QSizeF& size) const override;

    // The character offset of `data`'s content under `point` of a card `size` painted at
    // `timing` with `referenceHeight`: the nearest cursor of the text laid out at rest, or for
    // animated text the nearest shown unit, before or after it by the side of its centre the point
    // lies on along the reading direction. Within 0..content length; 0 without content or size.
    static int textOffsetAt(const QSizeF& size, const TextOverlayData& data, const TextClipTiming& timing,
                            double referenceHeight, const QPointF& point);

protected:
    bool shouldRepaint(const CanvasPainter& previous) const override;

private:
    void paintClassic(Canvas& canvas, const QSizeF& size) const;

    TextOverlayData::Ptr data_;
    TextClipTiming timing_;
    double referenceHeight_ = 0.0;
    std::shared_ptr<const AnimatedTextRenderer> animatedText_;
};

}  // namespace orvelle
