/*
 * Shows a painter's kept picture in a widget and schedules a repaint when that picture goes out of
 * date. setPainter hands the painter to the kept picture and moves the signal connections to the
 * new painter's notifier; when that fires, the picture is invalidated, and the next paintEvent
 * asks for it at the widget's current size and pixel ratio.
 */
#include "canvas/view/painter_layer.h"

#include <QPainter>

#include "canvas/paint/repaint_notifier.h"

namespace orvelle {

PainterLayer::PainterLayer(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_NoSystemBackground);
}

PainterLayer::~PainterLayer() = default;

void PainterLayer::setPainter(std::shared_ptr<const CanvasPainter> painter) {
    // Must be read before the std::move below, which may leave `painter` empty.
    const RepaintNotifier* notifier = painter ? painter->repaintNotifier() : nullptr;
    if (kept_.setPainter(std::move(painter))) {
        update();
    }
    listenTo(notifier);
}

void PainterLayer::listenTo(const RepaintNotifier* notifier) {
    if (notifier == notifier_) {
        return;
    }
    // On the first call both connections are default-constructed, and disconnecting those does
    // nothing.
    disconnect(notifierConnection_);
    disconnect(destroyedConnection_);
    notifier_ = notifier;
    if (notifier) {
        notifierConnection_ = connect(notifier, &RepaintNotifier::changed, this, [this] {
            kept_.invalidate();
            update();
        });
        // A notifier destroyed while in use leaves nothing to listen to; a later one may reuse
        // its address, so forget it.
        destroyedConnection_ = connect(notifier, &QObject::destroyed, this, [this] { notifier_ = nullptr; });
    }
}

QImage PainterLayer::currentPicture() {
    return kept_.picture(QSizeF(size()), devicePixelRatioF());
}

void PainterLayer::paintEvent(QPaintEvent*) {
    const QImage& picture = kept_.picture(QSizeF(size()), devicePixelRatioF());
    if (picture.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), picture);
}

}  // namespace orvelle
