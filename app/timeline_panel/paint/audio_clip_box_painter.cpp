#include "timeline_panel/paint/audio_clip_box_painter.h"

#include <QPainter>
#include <QPainterPath>
#include <QHash>
#include <QStaticText>
#include <QTextLayout>

#include <cmath>
#include <vector>

#include "timeline_panel/paint/clip_box_pictures.h"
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

// Vertical bars about `width` px wide, each filled on whole device pixels: an anti-aliased line
// goes through the stroker, and an anti-aliased fill of a few dozen scanlines is already split
// over the raster engine's thread pool; both cost many times more than the bar, and at these
// widths the bars look the same.
void fillWaveBars(QPainter& painter, const std::vector<QLineF>& bars, QColor colour, double width) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    const int barWidth = std::max(1, static_cast<int>(std::lround(width)));
    for (const QLineF& bar : bars) {
        const int left = static_cast<int>(std::floor(bar.x1() - barWidth / 2.0 + 0.5));
        const int top = static_cast<int>(std::lround(bar.y1()));
        const int bottom = static_cast<int>(std::lround(bar.y2()));
        painter.fillRect(QRect(left, top, barWidth, std::max(1, bottom - top)), colour);
    }
    painter.restore();
}

// Up to two lines of `text` in `width`, the last one cut with an ellipsis, joined by a line break.
QString twoLineLabel(const QString& text, const QFont& font, double width) {
    const QFontMetricsF metrics(font);
    if (metrics.horizontalAdvance(text) <= width) return text;
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    for (int line = 0; line < 2; ++line) {
        QTextLine textLine = layout.createLine();
        if (!textLine.isValid()) break;
        textLine.setLineWidth(width);
        const bool last = line == 1 || textLine.textStart() + textLine.textLength() >= text.size();
        QString shown = text.mid(textLine.textStart(), last ? -1 : textLine.textLength());
        if (last) shown = metrics.elidedText(shown.simplified(), Qt::ElideRight, width);
        lines << shown.trimmed();
        if (last) break;
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

// The laid-out label of a text at a width: the same few names are drawn at the same widths on
// every repaint, and laying text out costs more than the rest of a box.
const QStaticText& cachedLabel(const QString& text, const QFont& font, int width) {
    static QHash<QString, QStaticText> labels;
    constexpr qsizetype kMaxCachedLabels = 1024;
    const QString key = text + QLatin1Char('\x1f') + QString::number(width) + QLatin1Char('\x1f') + font.key();
    if (const auto found = labels.constFind(key); found != labels.cend()) return *found;
    if (labels.size() >= kMaxCachedLabels) labels.clear();
    QStaticText label(twoLineLabel(text, font, width));
    label.setTextFormat(Qt::PlainText);
    label.prepare(QTransform(), font);
    return *labels.insert(key, label);
}

void drawTwoLineLabel(QPainter& painter, const QRectF& area, const QString& text) {
    // Two lines of the 10 px label fit the box's 30 px of label height: no clip is needed.
    painter.drawStaticText(area.topLeft(), cachedLabel(text, painter.font(), static_cast<int>(area.width())));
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
    const double height = box.height();
    const double centre = box.top() + kWaveCentreShare * height;
    std::vector<QLineF> bars;
    for (double x = 0.0; x < box.width(); x += 4.0) {
        const double half = barHalfHeightShare(seed_, x) * height;
        bars.emplace_back(box.left() + x, centre - half, box.left() + x, centre + half);
    }
    fillWaveBars(painter, bars,
                 timeline_colors::withAlpha(QColor(muted_ ? kAudioSlateGrey : kAudioTeal), muted_ ? 0.35 : 0.55), 1.2);
    painter.restore();
}

void AudioWaveformPeaksPainter::paint(QPainter& painter, const QRectF& box) const {
    if (peaks_.empty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double step = box.width() / static_cast<double>(peaks_.size());
    const double height = box.height();
    const double centre = box.top() + kWaveCentreShare * height;
    // Only the peaks in the painter's clip are stroked: a long clip's lines off screen cost nothing.
    const QRectF clip = painter.hasClipping() ? painter.clipBoundingRect() : box;
    const auto first = static_cast<std::size_t>(std::max(0.0, std::floor((clip.left() - box.left()) / step) - 1.0));
    const auto last = std::min(
        peaks_.size(), static_cast<std::size_t>(std::max(0.0, std::ceil((clip.right() - box.left()) / step) + 1.0)));
    // One batch of lines: far cheaper than a call a peak. Where peaks lie closer than a pixel,
    // the tallest of each pixel column stands for them (the thinner lines would only overdraw).
    std::vector<QLineF> lines;
    lines.reserve(last > first ? last - first : 0);
    const auto lineAt = [&](double x, double peak) {
        const double half = peak * height * 0.42;
        lines.emplace_back(x, centre - half, x, centre + half);
    };
    if (step >= 1.0) {
        for (std::size_t i = first; i < last; ++i)
            lineAt(box.left() + static_cast<double>(i) * step + step / 2.0, peaks_[i]);
    } else {
        double column = -1.0;
        double tallest = 0.0;
        for (std::size_t i = first; i < last; ++i) {
            const double x = box.left() + static_cast<double>(i) * step + step / 2.0;
            const double at = std::floor(x);
            if (at != column) {
                if (i != first) lineAt(column + 0.5, tallest);
                column = at;
                tallest = peaks_[i];
            } else {
                tallest = std::max(tallest, peaks_[i]);
            }
        }
        if (last > first) lineAt(column + 0.5, tallest);
    }
    fillWaveBars(painter, lines,
                 timeline_colors::withAlpha(QColor(muted_ ? kAudioSlateGrey : kAudioTeal), muted_ ? 0.45 : 0.75), 1.4);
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

void AudioClipBoxPainter::paint(QPainter& painter, const QRectF& clipBox, const Clip& clip) const {
    const size_t peaks = clip.peaks ? qHashRange(clip.peaks->begin(), clip.peaks->end()) : 0;
    const QString look = QStringLiteral("audio|%1%2%3%4%5|%6|%7|%8|")
                             .arg(int(clip.muted))
                             .arg(int(clip.selected))
                             .arg(int(clip.affected))
                             .arg(int(clip.loading))
                             .arg(int(showsCloseButton(clip)))
                             .arg(clip.peaks ? static_cast<qulonglong>(clip.peaks->size()) : 0)
                             .arg(static_cast<qulonglong>(peaks))
                             .arg(clip.peaks ? 0 : clip.seed) +
                         clip.label;
    ClipBoxPictures::draw(painter, clipBox, look,
                          [&](QPainter& layer, const QRectF& placed) { paintDirect(layer, placed, clip); });
}

void AudioClipBoxPainter::paintDirect(QPainter& painter, const QRectF& clipBox, const Clip& clip) const {
    // On whole pixels: the straight edges and the handles then fill without anti-aliased spans,
    // which keeps each fill small enough for the raster engine to do it on this thread.
    const QRectF box(QPointF(std::round(clipBox.left()), std::round(clipBox.top())),
                     QPointF(std::round(clipBox.right()), std::round(clipBox.bottom())));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill = clip.muted ? timeline_colors::withAlpha(QColor(kAudioMutedSlate), 0.7)
                                   : timeline_colors::withAlpha(QColor(kAudioDarkCyan), clip.affected ? 0.5 : 1.0);
    const QColor border = clip.affected   ? QColor(timeline_colors::kDeletePreviewBorder)
                          : clip.selected ? QColor(timeline_colors::kPlayhead)
                                          : QColor(kAudioDarkCyan);
    const double borderWidth = clip.selected || clip.affected ? 2.0 : 1.0;
    QPainterPath rounded;
    rounded.addRoundedRect(box, kAudioBoxRadiusPx, kAudioBoxRadiusPx);
    painter.fillPath(rounded, fill);

    // The children are clipped to the box (a rectangle: a rounded path clip costs far more, and
    // the border drawn afterwards covers the corners).
    painter.save();
    painter.setClipRect(box, Qt::IntersectClip);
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
