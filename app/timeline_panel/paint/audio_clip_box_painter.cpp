#include "timeline_panel/paint/audio_clip_box_painter.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>

#include "timeline_panel/paint/timeline_panel_colors.h"
#include "timeline_panel/paint/video_clip_box_painter.h"

namespace orvelle {

namespace {
constexpr double kAudioBoxRadiusPx = 4.0;
constexpr double kWaveCentreShare = 0.62;
constexpr QRgb kAudioDarkCyan = 0xFF155E75;
constexpr QRgb kAudioMutedSlate = 0xFF334155;
constexpr QRgb kAudioTeal = 0xFF2DD4BF;
constexpr QRgb kAudioSlateGrey = 0xFF64748B;
constexpr QRgb kAudioHandleTeal = 0xFF14B8A6;
constexpr QRgb kAudioLabelGrey = 0xFF94A3B8;

// Up to two lines of `text` in `area`, the last one cut with an ellipsis.
void drawTwoLineLabel(QPainter& painter, const QRectF& area, const QString& text) {
    const QFontMetricsF metrics(painter.font());
    QTextLayout layout(text, painter.font());
    layout.beginLayout();
    double y = area.top();
    for (int line = 0; line < 2; ++line) {
        QTextLine textLine = layout.createLine();
        if (!textLine.isValid() || y + metrics.height() > area.bottom() + 0.5) break;
        textLine.setLineWidth(area.width());
        const bool last = line == 1 || textLine.textStart() + textLine.textLength() >= text.size();
        QString shown = text.mid(textLine.textStart(), last ? -1 : textLine.textLength());
        if (last) shown = metrics.elidedText(shown.simplified(), Qt::ElideRight, area.width());
        painter.drawText(QPointF(area.left(), y + metrics.ascent()), shown.trimmed());
        y += metrics.height();
        if (last) break;
    }
    layout.endLayout();
}
}  // namespace

double AudioWaveformPlaceholderPainter::barHalfHeightShare(int64_t seed, double x) {
    // Wrapping 64-bit arithmetic, as the seed may be any integer.
    const uint64_t k = (static_cast<uint64_t>(seed) + static_cast<uint64_t>(std::llround(x))) * 9301u + 49297u;
    int64_t remainder = static_cast<int64_t>(k) % 233280;
    if (remainder < 0) remainder += 233280;
    return 0.08 + 0.22 * (static_cast<double>(remainder) / 233280.0);
}

void AudioWaveformPlaceholderPainter::paint(QPainter& painter, const QRectF& box) const {
    if (loading_) {
        painter.fillRect(box, timeline_colors::withAlpha(QColor(kAudioSlateGrey), 0.35));
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(timeline_colors::withAlpha(QColor(muted_ ? kAudioSlateGrey : kAudioTeal), muted_ ? 0.35 : 0.55), 1.2);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const double height = box.height();
    const double centre = box.top() + kWaveCentreShare * height;
    for (double x = 0.0; x < box.width(); x += 4.0) {
        const double half = barHalfHeightShare(seed_, x) * height;
        painter.drawLine(QPointF(box.left() + x, centre - half), QPointF(box.left() + x, centre + half));
    }
    painter.restore();
}

void AudioWaveformPeaksPainter::paint(QPainter& painter, const QRectF& box) const {
    if (peaks_.empty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(timeline_colors::withAlpha(QColor(muted_ ? kAudioSlateGrey : kAudioTeal), muted_ ? 0.45 : 0.75), 1.4);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const double step = box.width() / static_cast<double>(peaks_.size());
    const double height = box.height();
    const double centre = box.top() + kWaveCentreShare * height;
    // Only the peaks in the painter's clip are stroked: a long clip's lines off screen cost nothing.
    const QRectF clip = painter.hasClipping() ? painter.clipBoundingRect() : box;
    const auto first = static_cast<std::size_t>(std::max(0.0, std::floor((clip.left() - box.left()) / step) - 1.0));
    const auto last = std::min(peaks_.size(), static_cast<std::size_t>(std::max(
                                                   0.0, std::ceil((clip.right() - box.left()) / step) + 1.0)));
    for (std::size_t i = first; i < last; ++i) {
        const double x = box.left() + static_cast<double>(i) * step + step / 2.0;
        const double half = peaks_[i] * height * 0.42;
        painter.drawLine(QPointF(x, centre - half), QPointF(x, centre + half));
    }
    painter.restore();
}

QRectF AudioClipBoxPainter::startHandleRect(const QRectF& box) {
    return {box.left(), box.top(), kTrimHandleWidthPx, box.height()};
}

QRectF AudioClipBoxPainter::endHandleRect(const QRectF& box) {
    return {box.right() - kTrimHandleWidthPx, box.top(), kTrimHandleWidthPx, box.height()};
}

QRectF AudioClipBoxPainter::closeButtonRect(const QRectF& box) {
    return {box.right() - kCloseButtonRightPx - kCloseButtonSizePx, box.top() + kCloseButtonTopPx, kCloseButtonSizePx,
            kCloseButtonSizePx};
}

void AudioClipBoxPainter::paint(QPainter& painter, const QRectF& box, const Clip& clip) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill = clip.muted ? timeline_colors::withAlpha(QColor(kAudioMutedSlate), 0.7)
                                   : timeline_colors::withAlpha(QColor(kAudioDarkCyan), clip.affected ? 0.5 : 1.0);
    const QColor border = clip.affected    ? QColor(timeline_colors::kDeletePreviewBorder)
                          : clip.selected ? QColor(timeline_colors::kPlayhead)
                                          : QColor(kAudioDarkCyan);
    const double borderWidth = clip.selected || clip.affected ? 2.0 : 1.0;
    QPainterPath rounded;
    rounded.addRoundedRect(box, kAudioBoxRadiusPx, kAudioBoxRadiusPx);
    painter.fillPath(rounded, fill);

    // The children are clipped to the rounded box.
    painter.save();
    painter.setClipPath(rounded, Qt::IntersectClip);
    if (clip.peaks) {
        AudioWaveformPeaksPainter(*clip.peaks, clip.muted).paint(painter, box);
    } else {
        AudioWaveformPlaceholderPainter(clip.muted, clip.seed, clip.loading).paint(painter, box);
    }
    QFont font = painter.font();
    font.setPixelSize(10);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(clip.muted ? QColor(kAudioLabelGrey) : QColor(Qt::white));
    const double rightPadding = clip.selected ? 24.0 : 8.0;
    const QRectF labelArea = box.adjusted(8.0, 4.0, -rightPadding, -4.0);
    if (labelArea.width() > 0.0) drawTwoLineLabel(painter, labelArea, clip.label);
    const QColor handleColour(clip.selected ? timeline_colors::kPlayhead : kAudioHandleTeal);
    OverlayTrimHandle(OverlayTrimHandle::Edge::start, handleColour).paint(painter, startHandleRect(box));
    OverlayTrimHandle(OverlayTrimHandle::Edge::end, handleColour).paint(painter, endHandleRect(box));
    painter.restore();

    const double inset = borderWidth / 2.0;
    painter.setPen(QPen(border, borderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), kAudioBoxRadiusPx, kAudioBoxRadiusPx);
    if (showsCloseButton(clip)) paintClipCloseButton(painter, closeButtonRect(box));
    painter.restore();
}

}  // namespace orvelle
