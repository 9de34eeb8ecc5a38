#include "audio/view/teleprompter_display.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPaintEvent>
#include <QVBoxLayout>

#include "audio/model/teleprompter_speed.h"
#include "audio/paint/teleprompter_focus_painter.h"
#include "canvas/paint/canvas.h"

namespace orvelle {

TeleprompterDisplay::TeleprompterDisplay(std::function<int64_t()> nowUs, QWidget* parent)
    : QWidget(parent), state_(new TeleprompterDisplayState(std::move(nowUs), this)) {
    setObjectName(QStringLiteral("teleprompter-display"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 14, 0, 0);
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
    column->addWidget(viewport_, 1);
    connect(state_, &TeleprompterDisplayState::positionChanged, viewport_, qOverload<>(&QWidget::update));
    setInputs({});
}

TeleprompterDisplay::~TeleprompterDisplay() = default;

QWidget* TeleprompterDisplay::viewport() const {
    return viewport_;
}

void TeleprompterDisplay::setInputs(const TeleprompterDisplayState::Inputs& inputs) {
    state_->setInputs(inputs);
    const bool hasScript = !state_->shownScript().isEmpty();
    const QString readTime = hasScript ? teleprompterReadTimeText(state_->readTimeMs()) : QString();
    if (readTime_->text() != readTime) {
        readTime_->setText(readTime);
    }
    readTime_->setVisible(hasScript);
    hint_->setVisible(!hasScript);
    viewport_->setVisible(hasScript);
    viewport_->relayOut();
}

void TeleprompterDisplay::paintEvent(QPaintEvent*) {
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
}

void TeleprompterScrollViewport::relayOut() {
    const double width = std::max(0.0, static_cast<double>(this->width()) - 2 * TeleprompterDisplayState::kTextMargin);
    const double before = state_.scrollExtent();
    layout_.layOut(state_.shownScript(), width);
    state_.setLayout(this->width(), height(), layout_.height());
    if (state_.scrollExtent() != before) {
        update();
    }
}

void TeleprompterScrollViewport::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayOut();
    update();
}

void TeleprompterScrollViewport::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setClipRect(event->rect());
    painter.translate(TeleprompterDisplayState::kTextMargin, 0.0);
    layout_.draw(painter, state_.textY(), event->rect().top(), event->rect().bottom() + 1);
    painter.resetTransform();
    // The text fades into the panel at both ends.
    const QColor panel = QColor::fromRgba(TeleprompterDisplay::kPanelColor);
    QColor clear = panel;
    clear.setAlpha(0);
    const int fade = TeleprompterDisplay::kFadeHeight;
    QLinearGradient top(0, 0, 0, fade);
    top.setColorAt(0, panel);
    top.setColorAt(1, clear);
    painter.fillRect(QRect(0, 0, width(), fade), top);
    QLinearGradient bottom(0, height() - fade, 0, height());
    bottom.setColorAt(0, clear);
    bottom.setColorAt(1, panel);
    painter.fillRect(QRect(0, height() - fade, width(), fade), bottom);
    Canvas canvas(painter);
    TeleprompterFocusPainter().paint(canvas, QSizeF(size()));
}

}  // namespace orvelle
