#include "editors/view/animated_ai_text_preview.h"

#include <algorithm>
#include <cmath>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "canvas/paint/canvas.h"
#include "text/paint/text_overlay_painter.h"
#include "text/paint/text_preview_fit.h"

namespace orvelle {
namespace {

constexpr int kPreviewHoldMs = 2000;
constexpr int kPreviewPhaseFallbackMs = 500;
constexpr double kPreviewCornerRadius = 7.0;

// A phase length from stored data, counted within 0..300000 ms.
int previewPhaseMs(int durationMs) {
    return std::min(std::max(durationMs, 0), 300000);
}

}  // namespace

AnimatedAiTextPreview::AnimatedAiTextPreview(TextOverlayData::Ptr data, QWidget* parent)
    : QWidget(parent), data_(std::move(data)) {
    loop_.setStartValue(0.0);
    loop_.setEndValue(1.0);
    loop_.setLoopCount(-1);
    loop_.setDuration(loopLengthMs(*data_));
    connect(&loop_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    loop_.start();
    fit();
}

int AnimatedAiTextPreview::loopLengthMs(const TextOverlayData& data) {
    const int inMs = data.aiAnim() ? previewPhaseMs(data.aiAnim()->in().durationMs()) : kPreviewPhaseFallbackMs;
    const int outMs = data.aiAnim() ? previewPhaseMs(data.aiAnim()->out().durationMs()) : kPreviewPhaseFallbackMs;
    return inMs + outMs + kPreviewHoldMs;
}

void AnimatedAiTextPreview::setData(TextOverlayData::Ptr data) {
    data_ = std::move(data);
    const int length = loopLengthMs(*data_);
    if (length != loop_.duration()) {
        loop_.stop();
        loop_.setDuration(length);
        if (isVisible()) {
            loop_.start();
        }
    }
    fit();
    update();
}

void AnimatedAiTextPreview::fit() {
    fitted_ = withBalancedPreviewLineBreaks(data_, QSizeF(size()));
    referenceHeight_ = previewFitScale(*fitted_, QSizeF(size()));
}

QImage aiTextPreviewGround(QSize pixels, QSizeF area, double devicePixelRatio) {
    QImage ground = makeCanvasImage(pixels.width(), pixels.height());
    QPainter painter(&ground);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(devicePixelRatio, devicePixelRatio);
    QLinearGradient gradient(QPointF(0, 0), QPointF(area.width(), area.height()));
    gradient.setColorAt(0.0, QColor::fromRgba(0xFF172033));
    gradient.setColorAt(1.0, QColor::fromRgba(0xFF030712));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(QRectF(QPointF(0, 0), area), kPreviewCornerRadius, kPreviewCornerRadius);
    painter.end();
    ground.setDevicePixelRatio(devicePixelRatio);
    return ground;
}

QImage aiTextPreviewText(const TextOverlayData::Ptr& fitted, TextClipTiming timing, double referenceHeight, QSizeF area,
                         QSize pixels, double devicePixelRatio) {
    QImage text = makeCanvasImage(pixels.width(), pixels.height());
    {
        QPainter painter(&text);
        painter.scale(devicePixelRatio, devicePixelRatio);
        Canvas canvas(painter);
        TextOverlayPainter(fitted, timing, referenceHeight).paint(canvas, area);
    }
    return text;
}

QImage aiTextPreviewOnGround(const QImage& ground, const QImage& text, double devicePixelRatio) {
    QImage frame = ground.copy();
    frame.setDevicePixelRatio(1.0);
    QPainter painter(&frame);
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.drawImage(QPointF(0, 0), text);
    painter.end();
    frame.setDevicePixelRatio(devicePixelRatio);
    return frame;
}

const QImage& AnimatedAiTextPreview::ground(const QSize& pixels, double devicePixelRatio) const {
    if (ground_.size() != pixels || ground_.devicePixelRatio() != devicePixelRatio) {
        ground_ = aiTextPreviewGround(pixels, QSizeF(size()), devicePixelRatio);
    }
    return ground_;
}

QImage AnimatedAiTextPreview::renderFrame(double loopValue, double devicePixelRatio) const {
    const QSize pixels(std::max(1, qRound(width() * devicePixelRatio)),
                       std::max(1, qRound(height() * devicePixelRatio)));
    const double length = loop_.duration();
    const QImage text = aiTextPreviewText(fitted_, {loopValue * length, length}, referenceHeight_, QSizeF(size()),
                                          pixels, devicePixelRatio);
    // The ground is drawn once per size.
    return aiTextPreviewOnGround(ground(pixels, devicePixelRatio), text, devicePixelRatio);
}

void AnimatedAiTextPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), renderFrame(loop_.currentValue().toDouble(), devicePixelRatioF()));
}

void AnimatedAiTextPreview::resizeEvent(QResizeEvent* event) {
    fit();
    QWidget::resizeEvent(event);
}

void AnimatedAiTextPreview::showEvent(QShowEvent* event) {
    if (loop_.state() == QAbstractAnimation::Paused) {
        loop_.resume();
    } else if (loop_.state() == QAbstractAnimation::Stopped) {
        loop_.start();
    }
    QWidget::showEvent(event);
}

void AnimatedAiTextPreview::hideEvent(QHideEvent* event) {
    // Only a shown preview moves.
    loop_.pause();
    QWidget::hideEvent(event);
}

}  // namespace orvelle
