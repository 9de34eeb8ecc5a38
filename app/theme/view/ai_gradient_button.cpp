/*
 * A push button painted entirely by hand: gradient shape, icon or spinner, then label. Whether it
 * can be pressed follows from two pieces of state, the callback and the busy flag; setOnPressed()
 * and setBusy() change them and both go through updateEnabled(). While busy, a timer advances the
 * spinner angle and asks for a repaint, which paintEvent() turns into the arc.
 */
#include "theme/view/ai_gradient_button.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "theme/paint/icon_glyphs.h"
#include "theme/paint/spinner_arc.h"
#include "theme/paint/studio_theme.h"

namespace orvelle {

namespace {

constexpr int kAiGradientButtonIconSize = 16;
constexpr int kIconGap = 8;

// Used for both measuring and painting, so sizeHint() and the drawn label agree on the bold width.
QFont labelFont(const QFont& base) {
    QFont font = base;
    font.setBold(true);
    return font;
}

}  // namespace

AiGradientButton::AiGradientButton(const QString& label, std::function<void()> onPressed, QWidget* parent,
                                   double cornerRadius, QMargins padding)
    : QAbstractButton(parent), cornerRadius_(cornerRadius), padding_(padding) {
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    spinnerTimer_.setInterval(50);
    // 30 degrees every 50 ms is 12 steps, one turn in 600 ms.
    connect(&spinnerTimer_, &QTimer::timeout, this, [this] {
        spinnerAngle_ = (spinnerAngle_ + 30) % 360;
        update();
    });
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onPressed_ && !busy_) {
            onPressed_();
        }
    });
    // Going through the setter also sets the enabled state, so a button built with an empty
    // callback starts disabled.
    setOnPressed(std::move(onPressed));
}

void AiGradientButton::setOnPressed(std::function<void()> onPressed) {
    onPressed_ = std::move(onPressed);
    updateEnabled();
}

void AiGradientButton::setBusy(bool busy) {
    busy_ = busy;
    if (busy_) {
        spinnerTimer_.start();
    } else {
        spinnerTimer_.stop();
    }
    updateEnabled();
    update();
}

// Recomputed from scratch on each change, so a setEnabled() made from outside lasts only until the
// next setOnPressed() or setBusy().
void AiGradientButton::updateEnabled() {
    setEnabled(onPressed_ != nullptr && !busy_);
}

QSize AiGradientButton::sizeHint() const {
    const QFontMetrics metrics(labelFont(font()));
    const int width = padding_.left() + kAiGradientButtonIconSize + kIconGap + metrics.horizontalAdvance(text()) + padding_.right();
    const int height = padding_.top() + std::max(kAiGradientButtonIconSize, metrics.height()) + padding_.bottom();
    return QSize(width, height);
}

void AiGradientButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        painter.setOpacity(kDisabledOpacity);
    }
    const QRectF area(rect());
    QPainterPath shape;
    shape.addRoundedRect(area, cornerRadius_, cornerRadius_);
    painter.fillPath(shape, theme::aiGradient(area));
    if (isDown()) {
        // The press feedback stays inside the rounded shape.
        painter.fillPath(shape, QColor(255, 255, 255, 40));
    }

    const QColor ink(theme::kAiInk);
    const QRect content = rect().marginsRemoved(padding_);
    // A 40 px high button with 10 px padding above and below has its content centre at 19, so the
    // icon spans 11 to 27.
    const QRect iconBox(content.left(), content.center().y() - kAiGradientButtonIconSize / 2, kAiGradientButtonIconSize, kAiGradientButtonIconSize);
    if (busy_) {
        theme::paintSpinnerArc(painter, QRectF(iconBox).adjusted(1, 1, -1, -1), spinnerAngle_, ink);
    } else {
        painter.setPen(ink);
        painter.setFont(theme::materialIconFont(kAiGradientButtonIconSize));
        painter.drawText(iconBox, Qt::AlignCenter, theme::iconText(theme::glyph::autoAwesome));
    }
    const QFont font = labelFont(this->font());
    painter.setFont(font);
    painter.setPen(ink);
    const QRect labelBox = content.adjusted(kAiGradientButtonIconSize + kIconGap, 0, 0, 0);
    const QFontMetrics metrics(font);
    const QStringList lines = text().split(QLatin1Char('\n'));
    // Each line is elided on its own to the label width; lines after the second are not drawn.
    QString shown = metrics.elidedText(lines.value(0), Qt::ElideRight, labelBox.width());
    if (lines.size() > 1) {
        shown += QLatin1Char('\n') + metrics.elidedText(lines.value(1), Qt::ElideRight, labelBox.width());
    }
    painter.drawText(labelBox, Qt::AlignVCenter | Qt::AlignLeft, shown);
}

}  // namespace orvelle
