/*
 * Draws the crop frame and answers where its handles are and how large an area the pointer may
 * hit. The functions keep no state: everything follows from the rectangles passed in. Drawing and
 * hit testing both start from handlePoint, so a handle and its target move together. Painting goes
 * from back to front, with the handles last so that the border and grid do not cover them.
 */
#include "workspace/paint/crop_edit_painter.h"

#include <QPainter>
#include <QPainterPath>

namespace orvelle {

namespace {

constexpr QRgb kCropHandleAccent = 0xFF22D3EE;

bool isCornerHandle(CropResizeHandle handle) {
    return handle == CropResizeHandle::topLeft || handle == CropResizeHandle::topRight ||
           handle == CropResizeHandle::bottomRight || handle == CropResizeHandle::bottomLeft;
}

bool isHorizontalEdgeHandle(CropResizeHandle handle) {
    return handle == CropResizeHandle::top || handle == CropResizeHandle::bottom;
}

}  // namespace

// The centre is returned just for a value that matches none of the cases.
QPointF CropEditPainter::handlePoint(CropResizeHandle handle, const QRectF& d) {
    switch (handle) {
        case CropResizeHandle::topLeft:
            return d.topLeft();
        case CropResizeHandle::top:
            return {d.center().x(), d.top()};
        case CropResizeHandle::topRight:
            return d.topRight();
        case CropResizeHandle::right:
            return {d.right(), d.center().y()};
        case CropResizeHandle::bottomRight:
            return d.bottomRight();
        case CropResizeHandle::bottom:
            return {d.center().x(), d.bottom()};
        case CropResizeHandle::bottomLeft:
            return d.bottomLeft();
        case CropResizeHandle::left:
            return {d.left(), d.center().y()};
    }
    return d.center();
}

// The target is larger than the drawn handle, 24 px against 11 at a corner, to make it easier to
// grab. For a top left corner at (100, 50) the result starts at (88, 38).
QRectF CropEditPainter::handleHitRect(CropResizeHandle handle, const QRectF& display) {
    const QSizeF size = isCornerHandle(handle)           ? QSizeF(24, 24)
                        : isHorizontalEdgeHandle(handle) ? QSizeF(42, 22)
                                                         : QSizeF(22, 42);
    const QPointF point = handlePoint(handle, display);
    return {point.x() - size.width() / 2.0, point.y() - size.height() / 2.0, size.width(), size.height()};
}

void CropEditPainter::paint(QPainter& painter, const QRectF& box, const QRectF& display) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outside;
    outside.addRect(box);
    QPainterPath inside;
    inside.addRoundedRect(display, kOuterRadius, kOuterRadius);
    // Subtracting the rounded frame leaves its interior untouched, and the dimming also fills the
    // small areas outside its corners. An alpha of 0.6 gives 153.
    painter.fillPath(outside.subtracted(inside), QColor(0, 0, 0, qRound(255 * kDimAlpha)));

    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, qRound(255 * 0.92)), 2.0));
    // The 2 px pen is centred on its path, so moving in by 1 keeps the stroke inside the display
    // rect. The radius drops from 12 to 11 to follow the same curve.
    painter.drawRoundedRect(display.adjusted(1, 1, -1, -1), 11, 11);

    painter.setPen(QPen(QColor(255, 255, 255, qRound(255 * 0.28)), 1.0));
    // For a display 300 wide the upright lines stand 100 and 200 from its left edge.
    for (int third = 1; third <= 2; ++third) {
        const double x = display.left() + display.width() * third / 3.0;
        const double y = display.top() + display.height() * third / 3.0;
        painter.drawLine(QPointF(x, display.top()), QPointF(x, display.bottom()));
        painter.drawLine(QPointF(display.left(), y), QPointF(display.right(), y));
    }

    for (CropResizeHandle handle : kCropResizeHandles) {
        const QPointF point = handlePoint(handle, display);
        const QSizeF size = isCornerHandle(handle)           ? QSizeF(11, 11)
                            : isHorizontalEdgeHandle(handle) ? QSizeF(28, 6)
                                                             : QSizeF(6, 28);
        const QRectF shape(point.x() - size.width() / 2.0, point.y() - size.height() / 2.0, size.width(),
                           size.height());
        const double radius = 3.0;
        // The previous pass leaves the white outline pen set, so it is cleared before the shadow
        // is drawn.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 90));
        // The shadow lies 1 px lower and is drawn first, so the handle covers all but its lower
        // rim.
        painter.drawRoundedRect(shape.translated(0, 1), radius, radius);
        painter.setBrush(QColor::fromRgba(kCropHandleAccent));
        painter.setPen(QPen(QColor(255, 255, 255, 230), 1.0));
        painter.drawRoundedRect(shape, radius, radius);
    }
    painter.restore();
}

}  // namespace orvelle
