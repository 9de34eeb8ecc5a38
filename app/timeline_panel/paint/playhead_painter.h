#pragma once

#include <QRectF>

class QPainter;

// The playhead over the whole timeline content (ruler and track stack): a 2 px cyan line with a
// downward head 12 px wide and 9 px tall at the top. Coordinates are content x.

namespace orvelle {

class PlayheadPainter {
public:
    static constexpr double kHeadHalfWidthPx = 6.0;
    static constexpr double kHeadHeightPx = 9.0;

    PlayheadPainter(double pxPerMs, double headerWidthPx = 116.0) : pxPerMs_(pxPerMs), headerWidthPx_(headerWidthPx) {}

    double xForMs(double ms) const { return ms * pxPerMs_ + headerWidthPx_; }
    // Everything the playhead at `playheadMs` paints in content `height`, with a pixel of room for
    // antialiasing: what a move has to repaint at its old and new place.
    QRectF paintedStrip(double playheadMs, double height) const;
    void paint(QPainter& painter, double playheadMs, double height) const;

private:
    double pxPerMs_;
    double headerWidthPx_;
};

// The snap guide: a 2 px yellow bar at the snapped time over the whole content height.
class SnapGuidePainter {
public:
    explicit SnapGuidePainter(double pxPerMs, double headerWidthPx = 116.0)
        : pxPerMs_(pxPerMs), headerWidthPx_(headerWidthPx) {}

    QRectF paintedStrip(double guideMs, double height) const;
    void paint(QPainter& painter, double guideMs, double height) const;

private:
    double pxPerMs_;
    double headerWidthPx_;
};

// The hover marker at the pointer: a 1 px pale blue line over the whole content with a small
// downward head, fainter than the playhead. It is given the pointer's content x.
class HoverMarkerPainter {
public:
    static constexpr double kHeadHalfWidthPx = 4.0;
    static constexpr double kHeadHeightPx = 6.0;

    QRectF paintedStrip(double x, double height) const;
    void paint(QPainter& painter, double x, double height) const;
};

}  // namespace orvelle
