/*
 * Shows the state of a recording as a single string painted over the widget's area. Each
 * controller change is turned into text by textFor, and a repaint is asked for only when that text
 * differs from the stored one. paintEvent reads nothing but the stored text, which also selects
 * the picture: empty draws nothing, "REC" draws the pill, and anything else is drawn as a large
 * number on a dimmed background.
 */
#include "audio/view/recording_countdown_overlay.h"

#include <QPainter>
#include <QPainterPath>

namespace orvelle {

namespace {

constexpr QRgb kDim = 0x73000000;  // black at 45 %
constexpr QRgb kRecRed = 0xFFEF4444;
constexpr QRgb kRecText = 0xFFFCA5A5;
constexpr QRgb kPillBackground = 0xB30B1220;
constexpr int kPillPaddingH = 14;
constexpr int kPillHeight = 30;
constexpr int kDotSize = 8;
constexpr int kDotGap = 8;

QString textFor(const RecordingController& controller) {
    // A countdown value of 0 or less gives an empty string, so no "0" is ever displayed.
    if (controller.phase() == RecordingPhase::countdown && controller.countdownValue() > 0) {
        return QString::number(controller.countdownValue());
    }
    return controller.phase() == RecordingPhase::recording ? QStringLiteral("REC") : QString();
}

}  // namespace

RecordingCountdownOverlay::RecordingCountdownOverlay(RecordingController& controller, QWidget* parent)
    : QWidget(parent), controller_(&controller) {
    setObjectName(QStringLiteral("recording-countdown-overlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    connect(&controller, &RecordingController::changed, this, &RecordingCountdownOverlay::onControllerChanged);
    // The controller may already be counting or recording, so the text is taken now instead of
    // waiting for its next change.
    shown_ = textFor(controller);
}

QString RecordingCountdownOverlay::shownText() const {
    return shown_;
}

void RecordingCountdownOverlay::onControllerChanged() {
    // The pointer becomes null once the controller is destroyed, which counts as nothing to show.
    const QString next = controller_ ? textFor(*controller_) : QString();
    if (next != shown_) {
        shown_ = next;
        update();
    }
}

void RecordingCountdownOverlay::paintEvent(QPaintEvent*) {
    if (shown_.isEmpty()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // This literal must stay equal to the one in textFor, or the pill's text would be painted as a
    // countdown number.
    if (shown_ != QLatin1String("REC")) {
        painter.fillRect(rect(), QColor::fromRgba(kDim));
        QFont number = font();
        number.setPixelSize(96);
        number.setWeight(QFont::ExtraBold);
        painter.setFont(number);
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, shown_);
        return;
    }
    QFont label = font();
    label.setPixelSize(13);
    label.setWeight(QFont::ExtraBold);
    label.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    // Measured with the same font and letter spacing it is drawn with, because the pill's width
    // depends on it.
    const int textWidth = QFontMetrics(label).horizontalAdvance(shown_);
    // A text 30 wide gives 28 + 8 + 8 + 30 = 74, so in a widget 800 wide the pill starts at 363.
    const int pillWidth = kPillPaddingH * 2 + kDotSize + kDotGap + textWidth;
    const QRectF pill((width() - pillWidth) / 2.0, kPillTop, pillWidth, kPillHeight);
    QPainterPath outline;
    // The half-pixel inset keeps the 1 px outline inside the pill's rectangle.
    outline.addRoundedRect(pill.adjusted(0.5, 0.5, -0.5, -0.5), kPillHeight / 2.0, kPillHeight / 2.0);
    painter.fillPath(outline, QColor::fromRgba(kPillBackground));
    painter.setPen(QPen(QColor::fromRgba(kRecRed), 1.0));
    painter.drawPath(outline);
    // Without this the outline's pen would also stroke the dot and make it larger than kDotSize.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(kRecRed));
    const QPointF dotCentre(pill.left() + kPillPaddingH + kDotSize / 2.0, pill.center().y());
    painter.drawEllipse(dotCentre, kDotSize / 2.0, kDotSize / 2.0);
    painter.setFont(label);
    painter.setPen(QColor::fromRgba(kRecText));
    const QRectF textBox(pill.left() + kPillPaddingH + kDotSize + kDotGap, pill.top(), textWidth + 2, pill.height());
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, shown_);
}

}  // namespace orvelle
