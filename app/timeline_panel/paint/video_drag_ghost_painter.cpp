/*
 * Draws what follows a video clip being dragged: the row it would land on and the ghost of the
 * clip itself. The target is a tinted outline across the content, stronger and with a small header
 * pill when a new row would be made. The ghost reuses the selected clip box's decoration and the
 * outcome pill, with the file name between them in the stacking order.
 */
#include "timeline_panel/paint/video_drag_ghost_painter.h"

#include <QPainter>

#include <algorithm>

#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/paint/timeline_panel_colors.h"
#include "timeline_panel/paint/video_clip_box_painter.h"

namespace orvelle {

namespace {
QColor ghostCyanAt(double opacity) {
    QColor colour(timeline_colors::kPlayhead);
    colour.setAlphaF(static_cast<float>(opacity));
    return colour;
}
}  // namespace

void VideoDragGhostPainter::paintTarget(QPainter& painter, const Target& target) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double border = target.newRow ? 2.0 : 1.5;
    painter.setPen(QPen(ghostCyanAt(target.newRow ? 0.95 : 0.82), border));
    painter.setBrush(ghostCyanAt(target.newRow ? 0.18 : 0.1));
    // Starts at x = 0 and spans the full content width, so the painter's origin must be the
    // content's left edge.
    const QRectF row(0.0, target.rowTop, target.contentWidth, kVideoRowHeightPx);
    painter.drawRoundedRect(row.adjusted(border / 2, border / 2, -border / 2, -border / 2), 6.0, 6.0);
    if (target.newRow) {
        const QRectF header(8.0, target.rowTop + 8.0, 100.0, 22.0);
        painter.setPen(QPen(ghostCyanAt(0.65), 1.0));
        QColor fill(0xFF0E3A46);
        fill.setAlphaF(0.95f);
        painter.setBrush(fill);
        painter.drawRoundedRect(header.adjusted(0.5, 0.5, -0.5, -0.5), 5.0, 5.0);
        QFont font = painter.font();
        font.setPixelSize(10);
        font.setWeight(QFont::Black);
        painter.setFont(font);
        painter.setPen(QColor(0xFFE0F2FE));
        const QRectF text = header.adjusted(8.0, 0.0, -8.0, 0.0);
        painter.drawText(
            text, Qt::AlignLeft | Qt::AlignVCenter,
            painter.fontMetrics().elidedText(target.newRowHeader, Qt::ElideRight, static_cast<int>(text.width())));
    }
    painter.restore();
}

QRectF VideoDragGhostPainter::ghostArea(const Ghost& ghost) {
    // The outcome pill doesn't shrink with the clip, hence the minimum width here, while
    // paintGhost draws the box at its real width. The extra pixel on each side leaves room for
    // antialiased edges.
    return QRectF(ghost.offset, QSizeF(std::max(ghost.widthPx, kGhostMinimumBoxWidthPx), kVideoRowHeightPx))
        .adjusted(-1.0, -1.0, 1.0, 1.0);
}

void VideoDragGhostPainter::paintGhost(QPainter& painter, const Ghost& ghost) const {
    const QRectF box(ghost.offset, QSizeF(ghost.widthPx, kVideoRowHeightPx));
    QColor fill(0xFF1D4ED8);
    fill.setAlphaF(0.74f);
    paintClipBoxDecoration(painter, box, decorationWithColor(videoClipBoxDecoration(true), fill));
    painter.save();
    QFont font = painter.font();
    font.setPixelSize(11);
    font.setWeight(QFont::ExtraBold);
    painter.setFont(font);
    painter.setPen(QColor(0xFFF8FAFC));
    // The name under the pill, two lines at most.
    const QRectF text = box.adjusted(10.0, 8.0 + 22.0 + 2.0, -10.0, -8.0);
    if (text.width() > 0.0) {
        painter.drawText(
            text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
            painter.fontMetrics().elidedText(ghost.fileName, Qt::ElideRight, static_cast<int>(2.0 * text.width())));
    }
    painter.restore();
    // Painted last, so it lies over the box; on a 40 px wide ghost it runs from 8 to 126 px and
    // past the right edge.
    VideoMoveOutcomePillPainter().paint(painter, ghost.offset + QPointF(8.0, 8.0), ghost.outcomeLabel);
}

}  // namespace orvelle
