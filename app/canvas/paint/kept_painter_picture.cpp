/*
 * Keeps one image of a painter and redraws it only when it no longer matches. setPainter and
 * picture share the stale mark: the first sets it, the second draws and clears it. The size and
 * ratio of the last drawing are compared exactly.
 */
#include "canvas/paint/kept_painter_picture.h"

#include <cmath>

#include <QPainter>

#include "canvas/paint/canvas.h"

namespace orvelle {

namespace {

// Sides past this many device pixels are not worth a picture (and would not allocate).
constexpr double kMaxPictureSide = 16384.0;

bool pictureFits(const QSizeF& size, double ratio) {
    return std::isfinite(size.width()) && std::isfinite(size.height()) && std::isfinite(ratio) && ratio > 0.0 &&
           size.width() > 0.0 && size.height() > 0.0 && size.width() * ratio <= kMaxPictureSide &&
           size.height() * ratio <= kMaxPictureSide;
}

}  // namespace

bool KeptPainterPicture::setPainter(std::shared_ptr<const CanvasPainter> painter) {
    // Either painter may be null, so both tests come before the dereference. An answer of false
    // leaves an earlier stale mark standing.
    const bool changed = !painter_ || !painter || painter->needsRepaint(*painter_);
    painter_ = std::move(painter);
    if (changed) {
        stale_ = true;
    }
    return changed;
}

const QImage& KeptPainterPicture::picture(const QSizeF& size, double devicePixelRatio, const Draw& draw) {
    if (!painter_ || !pictureFits(size, devicePixelRatio)) {
        // Dropping the size and staying stale makes the next call that fits draw afresh.
        picture_ = QImage();
        pictureSize_ = QSizeF();
        stale_ = true;
        return picture_;
    }
    // The draw argument is not compared, so a different one shows only after invalidate() or
    // another change.
    if (!stale_ && size == pictureSize_ && devicePixelRatio == pictureRatio_) {
        return picture_;
    }
    // Rounded up so that a partial pixel is covered: 100.5 at ratio 1.5 is 150.75, so 151.
    picture_ = makeCanvasImage(static_cast<int>(std::ceil(size.width() * devicePixelRatio)),
                               static_cast<int>(std::ceil(size.height() * devicePixelRatio)));
    picture_.setDevicePixelRatio(devicePixelRatio);
    {
        QPainter qpainter(&picture_);
        Canvas canvas(qpainter);
        if (draw) {
            draw(canvas, *painter_, size);
        } else {
            painter_->paint(canvas, size);
        }
    }
    ++paintRuns_;
    pictureSize_ = size;
    pictureRatio_ = devicePixelRatio;
    stale_ = false;
    return picture_;
}

}  // namespace orvelle
