/*
 * Draws the vertical markers that lie over the timeline content. Each class pairs paint with a
 * paintedStrip that gives the area to repaint when its marker moves, so a change to a line or head
 * width has to reach both. The playhead and the snap guide turn milliseconds into content x by
 * scale and header width, while the hover marker takes x as it is.
 */
#include "timeline_panel/paint/playhead_painter.h"

#include <QPainter>
#include <QPainterPath>

#include "timeline_panel/paint/timeline_panel_colors.h"

namespace orvelle {

namespace {
// The downward head of a line at the top of the content.
void fillDownwardHead(QPainter& painter, double x, double halfWidth, double height, const QColor& colour) {
    QPainterPath head;
    head.moveTo(x - halfWidth, 0.0);
    head.lineTo(x + halfWidth, 0.0);
    head.lineTo(x, height);
    head.closeSubpath();
    // The save and restore keep antialiasing to the sloped head, so the caller's own render hints
    // come back unchanged.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(head, colour);
    painter.restore();
}
}  // namespace

QRectF PlayheadPainter::paintedStrip(double playheadMs, double height) const {
    const double x = xForMs(playheadMs);
    // With x at 116 the head spans 110 to 122, and the strip runs from 109 to 123.
    return QRectF(x - kHeadHalfWidthPx - 1.0, 0.0, 2.0 * kHeadHalfWidthPx + 2.0, height);
}

void PlayheadPainter::paint(QPainter& painter, double playheadMs, double height) const {
    const double x = xForMs(playheadMs);
    const QColor colour(timeline_colors::kPlayhead);
    painter.fillRect(QRectF(x - 1.0, 0.0, 2.0, height), colour);
    fillDownwardHead(painter, x, kHeadHalfWidthPx, kHeadHeightPx, colour);
}

QRectF SnapGuidePainter::paintedStrip(double guideMs, double height) const {
    const double left = guideMs * pxPerMs_ + headerWidthPx_ - 1.0;
    // The bar already starts 1 px left of the guide time, so 4 px from left - 1 leave one free
    // pixel on either side of it.
    return QRectF(left - 1.0, 0.0, 4.0, height);
}

void SnapGuidePainter::paint(QPainter& painter, double guideMs, double height) const {
    const double left = guideMs * pxPerMs_ + headerWidthPx_ - 1.0;
    painter.fillRect(QRectF(left, 0.0, 2.0, height), QColor::fromRgba(timeline_colors::kSnapGuide));
}

QRectF HoverMarkerPainter::paintedStrip(double x, double height) const {
    return QRectF(x - kHeadHalfWidthPx - 1.0, 0.0, 2.0 * kHeadHalfWidthPx + 2.0, height);
}

void HoverMarkerPainter::paint(QPainter& painter, double x, double height) const {
    painter.fillRect(QRectF(x - 0.5, 0.0, 1.0, height), QColor::fromRgba(timeline_colors::kHoverMarkerLine));
    fillDownwardHead(painter, x, kHeadHalfWidthPx, kHeadHeightPx, QColor::fromRgba(timeline_colors::kHoverMarkerHead));
}

}  // namespace orvelle
