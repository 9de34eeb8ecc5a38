/*
 * Shows a scrolling script in a rounded panel, or a hint when there is none. Inputs go to a shared
 * state object, which supplies the script, read time and text position; the viewport lays the
 * script out and reports the sizes back to that state. Each position change repaints the viewport
 * alone, which draws background, text, fades and focus lines in that order. A new script or a new
 * size goes through relayOut, so the state's measurements follow the layout.
 */
#include "audio/view/teleprompter_display.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPaintEvent>
#include <QVBoxLayout>

#include <algorithm>

#include "audio/model/teleprompter_speed.h"
#include "audio/paint/teleprompter_focus_painter.h"
#include "canvas/paint/canvas.h"

namespace orvelle {

TeleprompterDisplay::TeleprompterDisplay(std::function<int64_t()> nowUs, QWidget* parent)
    : QWidget(parent), state_(new TeleprompterDisplayState(std::move(nowUs), this)) {
    setObjectName(QStringLiteral("teleprompter-display"));
    auto* column = new QVBoxLayout(this);
    // The viewport stops short of the rounded bottom corners, so it can paint itself opaque.
    column->setContentsMargins(0, 14, 0, kCornerRadius);
    column->setSpacing(10);
    auto* header = new QHBoxLayout();
    header->setContentsMargins(16, 0, 16, 0);
    title_ = new QLabel(QStringLiteral("Teleprompter"), this);
    title_->setStyleSheet(
        QStringLiteral("color: #64748B; font-size: 11px; font-weight: 600; letter-spacing: 0.4px;"));
    readTime_ = new QLabel(this);
    readTime_->setObjectName(QStringLiteral("teleprompter-read-time"));
    readTime_->setStyleSheet(QStringLiteral("color: #94A3B8; font-size: 11px;"));
    header->addWidget(title_, 1);
    header->addWidget(readTime_);
    column->addLayout(header);
    hint_ = new QLabel(QStringLiteral("Add your script in the Record panel."), this);
    hint_->setObjectName(QStringLiteral("teleprompter-hint"));
    hint_->setAlignment(Qt::AlignCenter);
    hint_->setWordWrap(true);
    hint_->setStyleSheet(QStringLiteral("color: #94A3B8; font-size: 14px;"));
    column->addWidget(hint_, 1);
    viewport_ = new TeleprompterScrollViewport(*state_, this);
    // Same stretch as the hint: only one of the two is visible at a time, and it gets all the
    // space under the header.
    column->addWidget(viewport_, 1);
    connect(state_, &TeleprompterDisplayState::positionChanged, viewport_, qOverload<>(&QWidget::update));
    // Sets the starting visibility and text. It must come last, because it uses the labels and the
    // viewport created above.
    setInputs({});
}

TeleprompterDisplay::~TeleprompterDisplay() = default;

QWidget* TeleprompterDisplay::viewport() const {
    return viewport_;
}

void TeleprompterDisplay::setInputs(const TeleprompterDisplayState::Inputs& inputs) {
    // The state takes the inputs first, since the script and read time below are read back from
    // it.
    state_->setInputs(inputs);
    const bool hasScript = !state_->shownScript().isEmpty();
    const QString readTime = hasScript ? teleprompterReadTimeText(state_->readTimeMs()) : QString();
    if (readTime_->text() != readTime) {
        readTime_->setText(readTime);
    }
    readTime_->setVisible(hasScript);
    hint_->setVisible(!hasScript);
    viewport_->setVisible(hasScript);
    // If becoming visible changes the viewport's size, its resize event lays the text out again.
    viewport_->relayOut();
}

void TeleprompterDisplay::paintEvent(QPaintEvent*) {
    // Only the rounded box is painted here; the viewport covers its middle with the same colour.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(box, QColor::fromRgba(kPanelColor));
}

TeleprompterScrollViewport::TeleprompterScrollViewport(TeleprompterDisplayState& state, QWidget* parent)
    : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("teleprompter-scroll-viewport"));
    // The fades and the focus band are drawn here too, and none of them takes the pointer.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // It paints its whole rectangle: a frame repaints this widget alone, not the box under it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TeleprompterScrollViewport::relayOut() {
    // The text margin is taken off both sides. In a very narrow widget the width stops at 0, for
    // which the layout holds no lines.
    const double width = std::max(0.0, static_cast<double>(this->width()) - 2 * TeleprompterDisplayState::kTextMargin);
    const double before = state_.scrollExtent();
    // Must run before setLayout, which needs the resulting text height. It is cheap when the
    // script and width are unchanged, so every change of input may come through here.
    layout_.layOut(state_.shownScript(), width);
    // The state receives the widget's full width, not the width left after the margins.
    state_.setLayout(this->width(), height(), layout_.height());
    if (state_.scrollExtent() != before) {
        update();
    }
}

void TeleprompterScrollViewport::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The fade images are as wide as the widget, so they are rebuilt before the next paint uses
    // them.
    makeFades();
    relayOut();
    update();
}

void TeleprompterScrollViewport::makeFades() {
    // Drawn once per width: a frame only copies them over the text.
    const QColor panel = QColor::fromRgba(TeleprompterDisplay::kPanelColor);
    QColor clear = panel;
    // The same colour at zero alpha, so that only the opacity changes along the gradient.
    clear.setAlpha(0);
    const int fade = TeleprompterDisplay::kFadeHeight;
    const auto gradientImage = [&](const QColor& from, const QColor& to) {
        // At least 1 px wide, because an image of zero width is null and cannot be painted on.
        QImage image(std::max(1, width()), fade, QImage::Format_ARGB32_Premultiplied);
        // A new image's pixels are uninitialised, and the gradient is blended over them, so they
        // have to be cleared.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, 0, fade);
        gradient.setColorAt(0, from);
        gradient.setColorAt(1, to);
        painter.fillRect(image.rect(), gradient);
        return image;
    };
    topFade_ = gradientImage(panel, clear);
    bottomFade_ = gradientImage(clear, panel);
}

void TeleprompterScrollViewport::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect area = event->rect();
    painter.setClipRect(area);
    // The widget is declared opaque, so Qt clears nothing beforehand and every exposed pixel must
    // be filled here.
    painter.fillRect(area, QColor::fromRgba(TeleprompterDisplay::kPanelColor));
    painter.translate(TeleprompterDisplayState::kTextMargin, 0.0);
    // The translation is horizontal only, so the exposed area's top and bottom still hold as clip
    // limits. QRect::bottom() is the last row inside: an area from 0 with height 100 gives 99,
    // hence the + 1.
    layout_.draw(painter, state_.textY(), area.top(), area.bottom() + 1);
    // The fades and focus lines are placed from the widget's own left edge, not from the text
    // margin.
    painter.resetTransform();
    // The text fades into the panel at both ends.
    painter.drawImage(0, 0, topFade_);
    // Drawn after the text, so that lines near the bottom edge dissolve into the panel.
    painter.drawImage(0, height() - bottomFade_.height(), bottomFade_);
    Canvas canvas(painter);
    // Comes last so the fades cannot cover the focus lines, even in a low viewport.
    TeleprompterFocusPainter().paint(canvas, QSizeF(size()));
}

}  // namespace orvelle
