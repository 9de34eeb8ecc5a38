/*
 * Draws a GPS clip in two stages: paint describes the clip as a key and hands a callback to
 * ClipBoxPictures, which runs paintDirect when it has no picture to copy. paintDirect lays down
 * the glow, the gradient box, the icon, the text and the handles in that order. The icon and info
 * depend on the box's width, the handles on selection and the clip's zoomed span.
 */
#include "timeline_panel/paint/gps_clip_box_painter.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "timeline_panel/paint/clip_box_pictures.h"
#include "timeline_panel/paint/video_clip_box_painter.h"

namespace orvelle {

namespace {
constexpr QRgb kGpsNearWhite = 0xFFF1F5F9;
constexpr double kGpsIconSizePx = 13.0;
constexpr double kGpsGapPx = 6.0;

// The check in a circle of an attached clip; the timeline glyph (three bars) of an unmatched one.
void paintGpsStatusIcon(QPainter& painter, const QRectF& icon, bool attached) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(kGpsNearWhite), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    if (attached) {
        // The inset is half the 1.4 px pen, which keeps the stroke inside the icon.
        painter.drawEllipse(icon.adjusted(0.7, 0.7, -0.7, -0.7));
        QPainterPath check(icon.topLeft() + QPointF(0.28, 0.52) * icon.width());
        check.lineTo(icon.topLeft() + QPointF(0.44, 0.68) * icon.width());
        check.lineTo(icon.topLeft() + QPointF(0.72, 0.36) * icon.width());
        painter.drawPath(check);
    } else {
        for (int bar = 0; bar < 3; ++bar) {
            // In a 13 px icon the bars lie 3.25, 6.5 and 9.75 px down, the middle one moved right
            // by a quarter of the width.
            const double y = icon.top() + icon.height() * (0.25 + 0.25 * bar);
            const double left = icon.left() + icon.width() * (bar == 1 ? 0.35 : 0.1);
            painter.drawLine(QPointF(left, y), QPointF(left + icon.width() * 0.55, y));
        }
    }
    painter.restore();
}
}  // namespace

QRectF GpsClipBoxPainter::startHandleRect(const QRectF& box) {
    return QRectF(box.left(), box.top(), std::min(kTrimHandleWidthPx, box.width()), box.height());
}

QRectF GpsClipBoxPainter::endHandleRect(const QRectF& box) {
    // Worked out first because the rect is measured back from the right edge; a box narrower than
    // 18 px is handle from end to end.
    const double width = std::min(kTrimHandleWidthPx, box.width());
    return QRectF(box.right() - width, box.top(), width, box.height());
}

void GpsClipBoxPainter::paint(QPainter& painter, const QRectF& box, const Clip& clip) const {
    // Whether the handles show is part of the look because it comes from spanPx, which the box's
    // size doesn't tell. The separator keeps the name "AB" with info "C" apart from "A" with "BC".
    const QString look = QStringLiteral("gps|%1%2%3|").arg(int(clip.attached)).arg(int(clip.selected)).arg(int(showsHandles(clip))) +
                         clip.name + QLatin1Char('\x1f') + clip.info;
    // The glow reaches past the box.
    ClipBoxPictures::draw(
        painter, box, look, [&](QPainter& layer, const QRectF& placed) { paintDirect(layer, placed, clip); },
        QMarginsF(4.0, 4.0, 4.0, 4.0));
}

// Whatever this reads from the clip must also be in paint's look string, or an old picture is
// copied after the value changes.
void GpsClipBoxPainter::paintDirect(QPainter& painter, const QRectF& box, const Clip& clip) const {
    const QColor from = clip.attached ? QColor(0xFF15803D) : QColor(0xFF0F766E);
    const QColor to = clip.attached ? QColor(0xFF22C55E) : QColor(0xFF14B8A6);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A soft glow, larger while selected.
    const double glow = clip.selected ? 3.0 : 1.5;
    QColor glowColour = to;
    glowColour.setAlphaF(0.25f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(glowColour);
    // The corner radius grows with the box to keep the halo even; at its largest, 3 px, it stays
    // inside the 4 px reach that paint asks for.
    painter.drawRoundedRect(box.adjusted(-glow, -glow, glow, glow), 5.0 + glow, 5.0 + glow);
    QLinearGradient gradient(box.topLeft(), box.topRight());
    gradient.setColorAt(0.0, from);
    gradient.setColorAt(1.0, to);
    QColor border = clip.selected ? QColor(kGpsNearWhite) : to.lighter(140);
    const double borderWidth = clip.selected ? 1.5 : 1.0;
    painter.setPen(QPen(border, borderWidth));
    painter.setBrush(gradient);
    painter.drawRoundedRect(box.adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2), 5.0,
                            5.0);
    painter.restore();

    // With 9 px of padding on each side, the icon shows from a box width of 62 and the info from
    // 168.
    QRectF content = box.adjusted(kPaddingPx, 0.0, -kPaddingPx, 0.0);
    if (showsIcon(box)) {
        paintGpsStatusIcon(
            painter,
            QRectF(content.left(), content.center().y() - kGpsIconSizePx / 2.0, kGpsIconSizePx, kGpsIconSizePx),
            clip.attached);
        content.setLeft(content.left() + kGpsIconSizePx + kGpsGapPx);
    }
    if (content.width() > 0.0) {
        painter.save();
        // Narrows the clip already set instead of replacing it. The info text isn't elided, so
        // this is what cuts it off at the padding.
        painter.setClipRect(content, Qt::IntersectClip);
        QFont font = painter.font();
        font.setPixelSize(11);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(QColor(kGpsNearWhite));
        const QString name =
            painter.fontMetrics().elidedText(clip.name, Qt::ElideRight, static_cast<int>(content.width()));
        painter.drawText(content, Qt::AlignLeft | Qt::AlignVCenter, name);
        if (showsInfo(box)) {
            // Measured on the elided name while the bold 11 px font is still set, so the info
            // starts 6 px after the text that is really drawn.
            const double used = painter.fontMetrics().horizontalAdvance(name) + kGpsGapPx;
            font.setPixelSize(10);
            font.setBold(false);
            painter.setFont(font);
            QColor info(kGpsNearWhite);
            info.setAlphaF(0.8f);
            painter.setPen(info);
            painter.drawText(content.adjusted(used, 0.0, 0.0, 0.0), Qt::AlignLeft | Qt::AlignVCenter, clip.info);
        }
        painter.restore();
    }
    if (showsHandles(clip)) {
        OverlayTrimHandle(OverlayTrimHandle::Edge::start, QColor(kGpsNearWhite)).paint(painter, startHandleRect(box));
        OverlayTrimHandle(OverlayTrimHandle::Edge::end, QColor(kGpsNearWhite)).paint(painter, endHandleRect(box));
    }
}

}  // namespace orvelle
