#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>

class QPainter;

// Where a moved video clip would land, in content x and stack y: an outline over the target row
// (brighter, with a "Create V<n>" header, for a row the move would create) and a ghost of the
// clip with its file name and the outcome pill, at the ghost offset.

namespace orvelle {

class VideoDragGhostPainter {
public:
    static constexpr double kGhostMinimumBoxWidthPx = 136.0;

    struct Target {
        double rowTop = 0.0;
        bool newRow = false;
        // "Create V<n>" for a new row.
        QString newRowHeader;
        double contentWidth = 0.0;
    };
    struct Ghost {
        // Its top-left corner.
        QPointF offset;
        // max(28, duration × zoom − 2).
        double widthPx = 28.0;
        QString fileName;
        QString outcomeLabel;
    };

    // The outline and the header.
    void paintTarget(QPainter& painter, const Target& target) const;
    // The area the ghost paints, box and pill: what a ghost move repaints.
    static QRectF ghostArea(const Ghost& ghost);
    void paintGhost(QPainter& painter, const Ghost& ghost) const;
};

}  // namespace orvelle
