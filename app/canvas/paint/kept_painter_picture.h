#pragma once

#include <functional>
#include <memory>

#include <QImage>
#include <QSizeF>

#include "canvas/paint/canvas_painter.h"

namespace orvelle {

// The picture an element keeps of the painter it shows, so a new painter that draws the same
// picture costs a repaint test and no drawing. A new painter is drawn when there was none before,
// when its class differs from the previous one's, or when its repaint test says so; a change of
// size or device pixel ratio, or `invalidate()` (the painter's repaint signal), draws again with
// the painter in place. The picture is a premultiplied image at the device pixel ratio.
//
// Not thread-safe: one element owns it and uses it on one thread.
class KeptPainterPicture {
public:
    // Draws `painter` into `canvas` over `size` logical pixels. The default paints the painter
    // over the whole size; an element that frames or scales its painter passes its own.
    using Draw = std::function<void(Canvas& canvas, const CanvasPainter& painter, const QSizeF& size)>;

    // Hands over the painter for this place, which replaces the previous one whatever the answer.
    // True when the kept picture is out of date and must be drawn again.
    bool setPainter(std::shared_ptr<const CanvasPainter> painter);
    const std::shared_ptr<const CanvasPainter>& painter() const { return painter_; }

    // The picture must be drawn again with the painter in place.
    void invalidate() { stale_ = true; }
    bool isStale() const { return stale_; }

    // The picture at `size` logical pixels and `devicePixelRatio`, drawn first when it is out of
    // date. A null image without a painter or without room to draw.
    const QImage& picture(const QSizeF& size, double devicePixelRatio, const Draw& draw = {});

    // How many times a painter has drawn this picture.
    int paintRuns() const { return paintRuns_; }

private:
    std::shared_ptr<const CanvasPainter> painter_;
    QImage picture_;
    QSizeF pictureSize_;
    double pictureRatio_ = 0.0;
    bool stale_ = true;
    int paintRuns_ = 0;
};

}  // namespace orvelle
