/*
 * Paints a scroll bar either directly through the style or from a stored image. An idle paint
 * builds a text key from the bar's state: an equal key copies the image, a different one draws it
 * anew and stores both. Pointer activity drops the image, so the next idle paint starts afresh.
 */
#include "timeline_panel/view/kept_look_scroll_bar.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionSlider>

namespace orvelle {

KeptLookScrollBar::KeptLookScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {}

void KeptLookScrollBar::paintEvent(QPaintEvent* event) {
    // The last test covers a button held anywhere in the application, so a drag elsewhere also
    // takes the direct path.
    if (underMouse() || isSliderDown() || QApplication::mouseButtons() != Qt::NoButton) {
        kept_ = QImage();
        keptKey_.clear();
        QScrollBar::paintEvent(event);
        return;
    }
    QStyleOptionSlider option;
    initStyleOption(&option);
    const qreal ratio = devicePixelRatioF();
    // Everything the style reads from the option, besides the palette's colours.
    const QString key = QStringLiteral("%1x%2@%3|%4|%5-%6|%7|%8|%9")
                            .arg(width())
                            .arg(height())
                            .arg(ratio)
                            .arg(int(orientation()))
                            .arg(option.minimum)
                            .arg(option.maximum)
                            .arg(option.sliderPosition)
                            .arg(option.pageStep)
                            .arg(int(option.state)) +
                        QStringLiteral("|%1|%2|%3")
                            .arg(option.palette.cacheKey())
                            .arg(int(option.upsideDown))
                            .arg(reinterpret_cast<quintptr>(style()));
    // The palette key and style pointer are part of the key, so a theme change redraws the bar
    // even when its range and position stay the same.
    if (key != keptKey_ || kept_.isNull()) {
        // Sized in device pixels: a 200×12 bar at ratio 1.5 gets a 300×18 image, and the ratio set
        // on it makes it draw back at 200×12.
        QImage picture(size() * ratio, QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(ratio);
        // A new QImage holds undefined pixels, and the style may leave parts unpainted.
        picture.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the image is moved into kept_.
            QPainter layer(&picture);
            option.subControls = QStyle::SC_All;
            option.activeSubControls = QStyle::SC_None;
            style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &layer, this);
        }
        kept_ = std::move(picture);
        keptKey_ = key;
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0.0, 0.0), kept_);
}

}  // namespace orvelle
