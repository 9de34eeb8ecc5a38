/*
 * Places an image on the device's own pixel grid, restoring the painter's state afterwards.
 */
#include "canvas/paint/device_pixel_image.h"

#include <QPaintDevice>
#include <QRectF>

namespace orvelle {

void drawImageAtDevicePixel(QPainter& painter, const QPoint& topLeft, const QImage& image) {
    painter.save();
    painter.resetTransform();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const double pixelRatio = painter.device() != nullptr ? painter.device()->devicePixelRatio() : 1.0;
    if (pixelRatio == 1.0) {
        painter.drawImage(topLeft, image);
    } else {
        // Even with the transform reset, painter units stay logical: at ratio 2, a 100-pixel-wide
        // image at x 30 is drawn at 15, 50 wide.
        painter.drawImage(QRectF(topLeft.x() / pixelRatio, topLeft.y() / pixelRatio, image.width() / pixelRatio,
                                 image.height() / pixelRatio),
                          image);
    }
    painter.restore();
}

}  // namespace orvelle
