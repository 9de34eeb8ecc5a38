/*
 * Draws a looping preview of an animated text on a rounded gradient tile. Fitting turns the
 * caller's data into fitted_ and referenceHeight_ for the current widget size, and each loop tick
 * then goes through advance to drawFrame, which updates the kept picture frame_ that paintEvent
 * puts on screen. Two text buffers are swapped on each draw so the new text can be compared with
 * the last and only the differing rectangle repainted. The same comparison shows whether the hold
 * between entrance and exit stands still, in which case its later ticks are skipped. New data or a
 * new size must refit and then restart, because both the picture and that verdict depend on them.
 */
#include "editors/view/animated_ai_text_preview.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QLinearGradient>
#include <QPaintEvent>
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
    // Negative lengths become 0 and long ones stop at 300000, so the longest loop is 300000 +
    // 300000 + 2000 = 602000 ms, well within an int.
    return std::min(std::max(durationMs, 0), 300000);
}

// Both loopLengthMs and inHold take the entrance length from here, which keeps the start of the
// hold in step with the loop's length.
int previewInMs(const TextOverlayData& data) {
    return data.aiAnim() ? previewPhaseMs(data.aiAnim()->in().durationMs()) : kPreviewPhaseFallbackMs;
}

// The smallest rectangle holding every pixel in which two images of one size and a 32-bit format
// differ; empty when they are alike.
QRect changedPixelRect(const QImage& a, const QImage& b) {
    const int width = a.width();
    const auto rowBytes = static_cast<std::size_t>(width) * 4;
    int top = -1;
    int bottom = -1;
    int left = width;
    int right = -1;
    for (int y = 0; y < a.height(); ++y) {
        const auto* rowA = reinterpret_cast<const quint32*>(a.constScanLine(y));
        const auto* rowB = reinterpret_cast<const quint32*>(b.constScanLine(y));
        // Comparing whole rows first makes the usual unchanged row cheap; the pixel scans below
        // run only on rows known to differ.
        if (std::memcmp(rowA, rowB, rowBytes) == 0) continue;
        if (top < 0) top = y;
        bottom = y;
        // The scan stops at the leftmost column found so far, since a difference further right
        // cannot widen the rectangle. With left at 12, a row first differing at 20 stops at 12 and
        // leaves it unchanged.
        int x = 0;
        while (x < left && rowA[x] == rowB[x]) ++x;
        left = std::min(left, x);
        // The mirror of the scan above: it comes in from the right edge and stops at the rightmost
        // column already known.
        int last = width - 1;
        while (last > right && rowA[last] == rowB[last]) --last;
        right = std::max(right, last);
    }
    if (top < 0) return {};
    // Both corners are inclusive. Differences at columns 10 to 12 of row 3 and 8 to 9 of row 5
    // give left 8, top 3, right 12, bottom 5: 5 pixels wide and 3 high.
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

}  // namespace

// The data must not be null, as its durations are read at once. The loop may start before fit()
// because frame_ is still null, so a tick would only ask for a repaint and not touch fitted_.
AnimatedAiTextPreview::AnimatedAiTextPreview(TextOverlayData::Ptr data, QWidget* parent)
    : QWidget(parent), data_(std::move(data)) {
    loop_.setStartValue(0.0);
    loop_.setEndValue(1.0);
    loop_.setLoopCount(-1);
    loop_.setDuration(loopLengthMs(*data_));
    connect(&loop_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { advance(value.toDouble()); });
    loop_.start();
    fit();
}

int AnimatedAiTextPreview::loopLengthMs(const TextOverlayData& data) {
    const int inMs = previewInMs(data);
    const int outMs = data.aiAnim() ? previewPhaseMs(data.aiAnim()->out().durationMs()) : kPreviewPhaseFallbackMs;
    return inMs + outMs + kPreviewHoldMs;
}

void AnimatedAiTextPreview::setData(TextOverlayData::Ptr data) {
    data_ = std::move(data);
    const int length = loopLengthMs(*data_);
    if (length != loop_.duration()) {
        loop_.stop();
        loop_.setDuration(length);
        // A hidden tile is left stopped with its new length, and showEvent starts it from the
        // beginning.
        if (isVisible()) {
            loop_.start();
        }
    }
    fit();
    restart();
    update();
}

// The scale is measured on the text after its line breaks were balanced, so the order of these two
// lines matters.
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
    // The ratio is set only after painting. QPainter scales by an image's ratio itself, so setting
    // it earlier would apply it on top of the scale above, giving 4 instead of 2 on a 2x screen.
    ground.setDevicePixelRatio(devicePixelRatio);
    return ground;
}

QImage aiTextPreviewText(const TextOverlayData::Ptr& fitted, TextClipTiming timing, double referenceHeight, QSizeF area,
                         QSize pixels, double devicePixelRatio) {
    QImage text = makeCanvasImage(pixels.width(), pixels.height());
    drawAiTextPreviewText(text, fitted, timing, referenceHeight, area, devicePixelRatio);
    return text;
}

void drawAiTextPreviewText(QImage& text, const TextOverlayData::Ptr& fitted, TextClipTiming timing,
                           double referenceHeight, QSizeF area, double devicePixelRatio) {
    text.fill(Qt::transparent);
    QPainter painter(&text);
    painter.scale(devicePixelRatio, devicePixelRatio);
    Canvas canvas(painter);
    TextOverlayPainter(fitted, timing, referenceHeight).paint(canvas, area);
}

QImage aiTextPreviewOnGround(const QImage& ground, const QImage& text, double devicePixelRatio) {
    QImage frame = ground.copy();
    // At ratio 1 the painter works in device pixels, so the text lands pixel for pixel on the
    // ground.
    frame.setDevicePixelRatio(1.0);
    QPainter painter(&frame);
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.drawImage(QPointF(0, 0), text);
    painter.end();
    frame.setDevicePixelRatio(devicePixelRatio);
    return frame;
}

// Only one ground is kept. Asking for another size or ratio, as renderFrame can, replaces it, and
// the next tick at the screen's ratio builds it again.
const QImage& AnimatedAiTextPreview::ground(const QSize& pixels, double devicePixelRatio) const {
    if (ground_.size() != pixels || ground_.devicePixelRatio() != devicePixelRatio) {
        ground_ = aiTextPreviewGround(pixels, QSizeF(size()), devicePixelRatio);
    }
    return ground_;
}

QImage AnimatedAiTextPreview::renderFrame(double loopValue, double devicePixelRatio) const {
    // Sizes round to the nearest pixel and never fall below 1, so an empty widget still gets a
    // valid image. A width of 101 at ratio 1.5 gives 152.
    const QSize pixels(std::max(1, qRound(width() * devicePixelRatio)),
                       std::max(1, qRound(height() * devicePixelRatio)));
    const double length = loop_.duration();
    const QImage text = aiTextPreviewText(fitted_, {loopValue * length, length}, referenceHeight_, QSizeF(size()),
                                          pixels, devicePixelRatio);
    // The ground is drawn once per size.
    return aiTextPreviewOnGround(ground(pixels, devicePixelRatio), text, devicePixelRatio);
}

// Both ends count as hold. Without an animation definition the loop lasts 3000 ms and the hold
// runs from 500 to 2500, so 0.5 (1500 ms) is inside and 0.9 (2700 ms) is not.
bool AnimatedAiTextPreview::inHold(double loopValue) const {
    const double ms = loopValue * loop_.duration();
    const double inMs = previewInMs(*data_);
    return ms >= inMs && ms <= inMs + kPreviewHoldMs;
}

void AnimatedAiTextPreview::restart() {
    // A null picture matches no size, so the next paint takes the fresh path in drawFrame, which
    // also replaces both text buffers.
    frame_ = QImage();
    hold_ = Hold::unknown;
    shownInHold_ = false;
}

QRect AnimatedAiTextPreview::drawFrame(double loopValue, double devicePixelRatio) {
    const QSize pixels(std::max(1, qRound(width() * devicePixelRatio)),
                       std::max(1, qRound(height() * devicePixelRatio)));
    const QImage& under = ground(pixels, devicePixelRatio);
    const bool fresh = frame_.size() != pixels || frame_.devicePixelRatio() != devicePixelRatio;
    if (fresh) {
        // The only pictures made: each tick after this draws into them.
        frame_ = makeCanvasImage(pixels.width(), pixels.height());
        text_ = makeCanvasImage(pixels.width(), pixels.height());
        spareText_ = makeCanvasImage(pixels.width(), pixels.height());
        hold_ = Hold::unknown;
        shownInHold_ = false;
    }
    // After the swap spareText_ holds the text that frame_ now shows, and text_ is the older
    // buffer, free to be cleared and redrawn.
    std::swap(text_, spareText_);
    const double length = loop_.duration();
    drawAiTextPreviewText(text_, fitted_, {loopValue * length, length}, referenceHeight_, QSizeF(size()),
                          devicePixelRatio);
    // A fresh frame has no ground yet, so all of it counts as changed even where the text is
    // blank.
    const QRect changed = fresh ? QRect(QPoint(0, 0), pixels) : changedPixelRect(text_, spareText_);
    if (changed.isEmpty()) return changed;
    // The ground under the changed pixels, then the text over it only where the ground is, as
    // aiTextPreviewOnGround lays the whole picture.
    const auto bytes = static_cast<std::size_t>(changed.width()) * 4;
    // Copying the ground back erases the old text; blending the new text straight onto the frame
    // would leave the old glyphs behind.
    for (int y = changed.top(); y <= changed.bottom(); ++y) {
        std::memcpy(frame_.scanLine(y) + changed.left() * 4, under.constScanLine(y) + changed.left() * 4, bytes);
    }
    frame_.setDevicePixelRatio(1.0);
    {
        QPainter painter(&frame_);
        painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        painter.drawImage(changed.topLeft(), text_, changed);
    }
    frame_.setDevicePixelRatio(devicePixelRatio);
    return changed;
}

void AnimatedAiTextPreview::advance(double loopValue) {
    // No picture yet: the first paint draws one.
    if (frame_.isNull() || !isVisible()) {
        update();
        return;
    }
    const bool holding = inHold(loopValue);
    // A hold known to stay still shows the picture its first tick drew.
    if (holding && shownInHold_ && hold_ == Hold::still) return;
    const double devicePixelRatio = devicePixelRatioF();
    const QRect changed = drawFrame(loopValue, devicePixelRatio);
    if (holding) {
        // The first hold tick differs from the last entrance picture, so its change says nothing
        // about the hold. It only marks where watching began.
        if (!shownInHold_) {
            holdFirst_ = loopValue;
        } else if (!changed.isEmpty()) {
            hold_ = Hold::moving;
        }
        holdLast_ = loopValue;
    } else if (shownInHold_ && hold_ == Hold::unknown) {
        // Ticks seen over most of the hold and none changed a pixel: a caret's blink or a
        // scramble's step would have.
        const double holdShare = static_cast<double>(kPreviewHoldMs) / std::max(1, loop_.duration());
        // In a 3000 ms loop the hold is 2/3 of the values, so the watched span must reach 0.5.
        // Ticks from 0.17 to 0.83 are enough; a hold first seen at 0.6 spans only 0.23 and stays
        // unknown until a later loop.
        if (holdLast_ - holdFirst_ >= 0.75 * holdShare) hold_ = Hold::still;
    }
    // This comes before the early return below, because entering or leaving the hold has to be
    // recorded even when no pixel changed.
    shownInHold_ = holding;
    if (changed.isEmpty()) return;
    const QRectF logical(changed.x() / devicePixelRatio, changed.y() / devicePixelRatio,
                         changed.width() / devicePixelRatio, changed.height() / devicePixelRatio);
    // Rounding outward covers partly touched logical pixels: at ratio 2, device columns 5 to 8
    // span 2.5 to 4.5 and repaint 2 to 5. The intersection drops what rounding pushes past the
    // tile.
    update(logical.toAlignedRect() & rect());
}

void AnimatedAiTextPreview::paintEvent(QPaintEvent*) {
    const double devicePixelRatio = devicePixelRatioF();
    const QSize pixels(std::max(1, qRound(width() * devicePixelRatio)),
                       std::max(1, qRound(height() * devicePixelRatio)));
    if (frame_.size() != pixels || frame_.devicePixelRatio() != devicePixelRatio) {
        const double loopValue = loop_.currentValue().toDouble();
        drawFrame(loopValue, devicePixelRatio);
        // This picture stands in for a tick, so watching the hold starts at the current value; a
        // tile first painted late in its hold is not judged on that short stretch.
        shownInHold_ = inHold(loopValue);
        holdFirst_ = holdLast_ = loopValue;
    }
    // Only the pixels the event asks for are laid: the painter is clipped to them.
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), frame_);
}

void AnimatedAiTextPreview::resizeEvent(QResizeEvent* event) {
    fit();
    restart();
    QWidget::resizeEvent(event);
}

void AnimatedAiTextPreview::showEvent(QShowEvent* event) {
    // A loop paused by hideEvent goes on where it was, one stopped by setData while hidden starts
    // over, and one already running is left alone.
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
