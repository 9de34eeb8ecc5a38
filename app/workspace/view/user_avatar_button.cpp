/*
 * Draws a round button from three states: the session decides whether the glyph is filled, active_
 * picks fixed cyan colours, and emphasis_ blends the inactive colours between rest and hover.
 * Entering and leaving set hovered_, start or stop the tooltip timer and run restartColours(),
 * whose animation repaints as its value changes. While active the blend is still tracked but not
 * drawn, so the button shows the colour that fits the pointer once it is inactive again.
 */
#include "workspace/view/user_avatar_button.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace orvelle {

namespace {

constexpr QRgb kAvatarCyan = 0xFF22D3EE;

// Blends the channels one by one, alpha included: white at alpha 0.04 towards 0.08 gives 0.06 at t
// 0.5.
QColor mixedAvatarColour(const QColor& from, const QColor& to, double t) {
    return QColor::fromRgbF(
        from.redF() + (to.redF() - from.redF()) * t, from.greenF() + (to.greenF() - from.greenF()) * t,
        from.blueF() + (to.blueF() - from.blueF()) * t, from.alphaF() + (to.alphaF() - from.alphaF()) * t);
}

QColor withAvatarAlpha(QRgb rgb, double alpha) {
    QColor colour = QColor::fromRgba(rgb);
    colour.setAlphaF(alpha);
    return colour;
}

}  // namespace

UserAvatarButton::UserAvatarButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("userAvatarButton"));
    setFixedSize(kSize, kSize);
    setCursor(Qt::PointingHandCursor);
    emphasis_.setDuration(kAnimationMs);
    // Both ends are 0, so a paint before the first hover finds the resting colours.
    emphasis_.setStartValue(0.0);
    emphasis_.setEndValue(0.0);
    connect(&emphasis_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    tooltipTimer_.setSingleShot(true);
    tooltipTimer_.setInterval(kTooltipDelayMs);
    connect(&tooltipTimer_, &QTimer::timeout, this, [this] {
        if (hovered_) {
            QToolTip::showText(mapToGlobal(QPoint(0, height())), toolTip(), this);
        }
    });
    setSession(std::nullopt);
}

void UserAvatarButton::setSession(const std::optional<AccountSessionSummary>& session) {
    session_ = session;
    setToolTip(!session ? QStringLiteral("Log in") : session->email.value_or(QStringLiteral("Account")));
    update();
}

void UserAvatarButton::setActive(bool active) {
    if (active_ != active) {
        active_ = active;
        restartColours();
    }
}

void UserAvatarButton::restartColours() {
    // Starts from the value on screen, so a reversal does not jump: leaving at 0.6 eases from 0.6
    // to 0 over the full 150 ms.
    const double from = emphasis_.currentValue().isValid() ? emphasis_.currentValue().toDouble() : 0.0;
    emphasis_.stop();
    emphasis_.setStartValue(from);
    emphasis_.setEndValue(hovered_ ? 1.0 : 0.0);
    emphasis_.start();
    update();
}

void UserAvatarButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    hovered_ = true;
    tooltipTimer_.start();
    restartColours();
}

void UserAvatarButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    hovered_ = false;
    tooltipTimer_.stop();
    restartColours();
}

void UserAvatarButton::paintEvent(QPaintEvent*) {
    const double t = emphasis_.currentValue().isValid() ? emphasis_.currentValue().toDouble() : 0.0;
    QColor icon;
    QColor fill;
    QColor outline;
    if (active_) {
        icon = QColor::fromRgba(kAvatarCyan);
        fill = withAvatarAlpha(kAvatarCyan, 0.15);
        outline = withAvatarAlpha(kAvatarCyan, 0.40);
    } else {
        icon = mixedAvatarColour(QColor::fromRgba(0xFF94A3B8), QColor::fromRgba(0xFFCBD5E1), t);
        fill = mixedAvatarColour(withAvatarAlpha(0xFFFFFFFF, 0.04), withAvatarAlpha(0xFFFFFFFF, 0.08), t);
        outline = mixedAvatarColour(withAvatarAlpha(0xFFFFFFFF, 0.08), withAvatarAlpha(0xFFFFFFFF, 0.15), t);
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side keeps the 1 px outline inside the widget: 36 px gives a circle
    // from 0.5 to 35.5.
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(outline, 1.0));
    painter.setBrush(fill);
    painter.drawEllipse(circle);

    // The account glyph: a head and shoulders, filled with a session, outlined without.
    const QPointF centre = circle.center();
    QPainterPath glyph;
    // With the centre at (18, 18) the head lies at (18, 14) with radius 4.5. The shoulders run
    // from (10, 27) to (26, 27) with their top at 21.75, clear of the head's lower edge at 18.5.
    glyph.addEllipse(QPointF(centre.x(), centre.y() - 4), 4.5, 4.5);
    QPainterPath shoulders;
    shoulders.moveTo(centre.x() - 8, centre.y() + 9);
    shoulders.cubicTo(centre.x() - 8, centre.y() + 2, centre.x() + 8, centre.y() + 2, centre.x() + 8, centre.y() + 9);
    shoulders.closeSubpath();
    glyph.addPath(shoulders);
    if (session_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(icon);
    } else {
        painter.setPen(QPen(icon, 1.6));
        painter.setBrush(Qt::NoBrush);
    }
    painter.drawPath(glyph);
}

}  // namespace orvelle
