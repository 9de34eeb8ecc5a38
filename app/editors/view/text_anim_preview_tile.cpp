/*
 * Draws a checkable button with a text animation sample above its caption, and plays the sample
 * while the pointer is over it. The hover handlers start and stop a repeating 0 to 1 animation
 * whose ticks do no more than ask for a repaint. Painting then gets the clip time from
 * shownClipMs, which follows the loop while hovered and stays at the fixed rest time otherwise. A
 * click does not alter the checked state, because nextCheckState is empty; the owner sets it
 * through setSelected.
 */
#include "editors/view/text_anim_preview_tile.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPainterPath>

#include "canvas/paint/canvas.h"
#include "text/paint/text_overlay_painter.h"
#include "theme/paint/studio_theme.h"
#include "theme/view/elided_text_label.h"

namespace orvelle {
namespace {

constexpr double kAnimTileSamplePx = 17.0;
constexpr int kAnimTilePadding = 3;
constexpr int kAnimTileBottomPadding = 4;
constexpr int kAnimTileGap = 3;
constexpr double kAnimTileCaptionPx = 9.5;

QFont animTileCaptionFont() {
    QFont font;
    // Converts pixels to points at 96 pixels per inch: 9.5 * 72 / 96 = 7.125 pt.
    font.setPointSizeF(kAnimTileCaptionPx * 72.0 / 96.0);
    font.setWeight(QFont::DemiBold);
    return font;
}

}  // namespace

TextAnimPreviewTile::TextAnimPreviewTile(const QString& caption, TextOverlayData::Ptr sample, Times times,
                                         QWidget* parent)
    : QAbstractButton(parent), caption_(caption), sample_(std::move(sample)), times_(times) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(caption);
    setFixedSize(sizeHint());
    loop_.setStartValue(0.0);
    loop_.setEndValue(1.0);
    loop_.setLoopCount(-1);
    // The floor of 1 ms keeps the endless loop from getting a zero or negative length.
    loop_.setDuration(static_cast<int>(std::lround(std::max(times_.sweepMs, 1.0))));
    connect(&loop_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

QSize TextAnimPreviewTile::sizeHint() const {
    const QFontMetrics metrics(animTileCaptionFont());
    // Room for two caption lines is reserved even for a one-line caption, so tiles in a grid have
    // equal heights.
    return {kTileWidth, kAnimTilePadding + kSampleHeight + kAnimTileGap + metrics.lineSpacing() * 2 +
                            kAnimTileBottomPadding};
}

void TextAnimPreviewTile::setSelected(bool selected) {
    setChecked(selected);
}

void TextAnimPreviewTile::setSample(TextOverlayData::Ptr sample) {
    // Samples are compared by value, so a newly built but equal one costs no repaint.
    if (sample_ && sample && *sample_ == *sample) {
        return;
    }
    sample_ = std::move(sample);
    update();
}

double TextAnimPreviewTile::sweepEase(double loopValue) {
    if (loopValue < 0.12) {
        return 0.0;
    }
    if (loopValue > 0.88) {
        return 1.0;
    }
    // The divisor is 0.88 - 0.12, so the ramp meets both rests without a jump: 0.31 gives 0.19 /
    // 0.76 = 0.25.
    return (loopValue - 0.12) / 0.76;
}

double TextAnimPreviewTile::shownClipMs() const {
    if (!hovered_) {
        return times_.restMs;
    }
    // With a start of 4000 and a sweep of 2000, a loop value of 0.31 gives 4000 + 0.25 * 2000 =
    // 4500 ms.
    return times_.sweepStartMs + sweepEase(loop_.currentValue().toDouble()) * times_.sweepMs;
}

void TextAnimPreviewTile::enterEvent(QEnterEvent* event) {
    if (!hovered_) {
        hovered_ = true;
        loop_.stop();
        loop_.start();
        update();
    }
    QAbstractButton::enterEvent(event);
}

void TextAnimPreviewTile::leaveEvent(QEvent* event) {
    if (hovered_) {
        hovered_ = false;
        loop_.stop();
        // Rewinds the loop; hovered_ is already false, so the next paint uses restMs whatever the
        // loop value is.
        loop_.setCurrentTime(0);
        update();
    }
    QAbstractButton::leaveEvent(event);
}

void TextAnimPreviewTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool selected = isChecked();
    // The inset is half of the 1.4 px selected border, which keeps the whole stroke inside the
    // widget.
    const QRectF frame = QRectF(rect()).adjusted(0.7, 0.7, -0.7, -0.7);
    painter.setBrush(QColor::fromRgba(hovered_ ? 0xFF1E293B : 0xFF0B1220));
    QColor border = QColor::fromRgba(theme::kPrimary);
    if (!selected) {
        border = QColor(255, 255, 255, hovered_ ? qRound(0.35 * 255) : qRound(0.14 * 255));
    }
    painter.setPen(QPen(border, selected ? 1.4 : 1.0));
    painter.drawRoundedRect(frame, 8, 8);

    const QRectF sample(kAnimTilePadding, kAnimTilePadding, width() - 2 * kAnimTilePadding, kSampleHeight);
    if (sample_) {
        // The image is made in device pixels to stay sharp on scaled screens: an 82 by 34 sample
        // at ratio 1.5 becomes 123 by 51.
        const double ratio = devicePixelRatioF();
        QImage image = makeCanvasImage(qRound(sample.width() * ratio), qRound(sample.height() * ratio));
        {
            // This painter must end before the image is drawn on the tile, hence the inner block.
            QPainter imagePainter(&image);
            imagePainter.scale(ratio, ratio);
            Canvas canvas(imagePainter);
            const double fraction = sample_->style()->fontSizeFrac();
            // Chosen so that fraction times height is 17 px: a fraction of 0.05 gives 340. A
            // fraction that is not finite falls back to the default style's, and the floor of 0.02
            // limits the height to 850.
            const double referenceHeight =
                kAnimTileSamplePx / std::max(std::isfinite(fraction) ? fraction : TextOverlayStyle().fontSizeFrac(), 0.02);
            TextOverlayPainter(sample_, {shownClipMs(), times_.clipDurationMs}, referenceHeight)
                .paint(canvas, sample.size());
        }
        image.setDevicePixelRatio(ratio);
        painter.save();
        QPainterPath clip;
        clip.addRoundedRect(sample, 5, 5);
        painter.setClipPath(clip);
        painter.drawImage(sample.topLeft(), image);
        painter.restore();
    }

    const QFont font = animTileCaptionFont();
    painter.setFont(font);
    painter.setPen(selected ? QColor::fromRgba(theme::kPrimary) : QColor(255, 255, 255, qRound(0.75 * 255)));
    const QRectF captionArea(kAnimTilePadding, sample.bottom() + kAnimTileGap, width() - 2 * kAnimTilePadding,
                             height() - sample.bottom() - kAnimTileGap - kAnimTileBottomPadding);
    painter.drawText(captionArea, Qt::AlignHCenter | Qt::AlignTop,
                     elidedToLines(caption_, font, qRound(captionArea.width()), 2));
}

}  // namespace orvelle
