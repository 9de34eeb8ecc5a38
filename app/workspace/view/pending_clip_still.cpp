/*
 * Paints a clip's thumbnail, fitted and turned, over black. setStill reloads the image only for a
 * new path and repaints only on a change; paintEvent draws from that stored image.
 */
#include "workspace/view/pending_clip_still.h"

#include <QImageReader>
#include <QPainter>

namespace orvelle {

PendingClipStillView::PendingClipStillView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pendingClipStill"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Qt no longer clears the background, so paintEvent must cover the whole rectangle, which its
    // black fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PendingClipStillView::setStill(const PendingClipStill& still, PictureFit fit) {
    if (still.thumbnailPath != path_) {
        path_ = still.thumbnailPath;
        // Read once per path: the view is asked again on every position change.
        image_ = path_ ? QImageReader(*path_).read() : QImage();
        update();
    }
    if (still.quarterTurns != quarterTurns_ || fit != fit_) {
        quarterTurns_ = still.quarterTurns;
        fit_ = fit;
        update();
    }
}

void PendingClipStillView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!image_.isNull()) {
        drawTurnedPicture(painter, image_, QRectF(rect()), fit_, quarterTurns_);
    }
}

}  // namespace orvelle
