#pragma once

#include <cstddef>
#include <memory>
#include <unordered_map>

#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include "canvas/paint/canvas_color.h"
#include "canvas/paint/canvas_text_layout.h"
#include "canvas/paint/canvas_text_style.h"

namespace orvelle {

// Short one-line labels stroked in an outline colour and filled over it (the marks of a scrolling
// tape, a readout), made once per text, style, outline, device scale and sixteenth-pixel position
// and blitted at any opacity afterwards: stroking glyph outlines costs far more than the blit, and
// a tape draws the same few labels every frame. Outline and fill are kept apart and each blitted at
// the opacity, so a fading label looks as one drawn at faded colours. Under a transform other than a scale
// and translation, or on a device other than a raster image, it draws the label directly. Each
// painting thread has its own (forCurrentThread), as the layouts behind it belong to their thread;
// the sprites, images only read once made, are shared by all of them behind one mutex, so the
// frame workers of an export make each sprite once between them rather than once each.
class OutlinedLabelSprites {
public:
    // What the shared sprites may hold at most.
    static constexpr std::size_t kMaxBytes = 24u << 20;

    static OutlinedLabelSprites& forCurrentThread();

    // Draws `text` in `style` (one line), its outline of `outline` and `outlineWidth` (round joins)
    // under the fill, centred on `centre`, at `opacity` (0..1).
    void drawCentred(QPainter& painter, const QString& text, const CanvasTextStyle& style, ArgbColor outline,
                     double outlineWidth, const QPointF& centre, double opacity);

    // The laid-out box of `text` in `style` (one line), kept with the sprites.
    QSizeF labelSize(const QString& text, const CanvasTextStyle& style);

    // The sprites kept, for every thread.
    std::size_t size() const;

private:
    struct Sprite {
        QImage outline;  // premultiplied, at full opacity
        QImage fill;
        int margin = 0;  // device pixels around the label's box
    };

    const CanvasTextLayout& layoutUnder(const QString& labelKey, const QString& text, const CanvasTextStyle& style);
    std::shared_ptr<const Sprite> spriteFor(const QString& key, QImage::Format format, const CanvasTextLayout& layout,
                                            ArgbColor outline, double outlineWidth, const QPointF& scale,
                                            const QPointF& phase);
    // By text and style; emptied when it grows large. A label's sprites at each of its sub-pixel
    // places are made from one layout, whose glyph outlines are then read from the font once.
    std::unordered_map<QString, std::unique_ptr<const CanvasTextLayout>> layouts_;
};

}  // namespace orvelle
