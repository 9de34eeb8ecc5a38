#pragma once

#include <vector>

#include <QPointF>

#include "canvas/paint/canvas_color.h"
#include "canvas/paint/canvas_painter.h"

namespace orvelle {

// An open polyline through the points, stroked with round caps and joins.
void drawRoad(Canvas& canvas, const std::vector<QPointF>& points, double width, ArgbColor color);

// The still illustration that stands for the map overlay in previews: a dark rounded square with
// water, a park, blocks, roads, a green-to-red route and a position arrow. Positions are fractions
// of the canvas width and height; widths and radii follow the shorter side. It has no inputs and
// never repaints.
class MapOverlayPreviewPainter : public CanvasPainter {
public:
    void paint(Canvas& canvas, const QSizeF& size) const override;
    // The drawing itself, without the picture kept per size.
    void paintIllustration(Canvas& canvas, const QSizeF& size) const;

protected:
    bool shouldRepaint(const CanvasPainter& previous) const override;
};

}  // namespace orvelle
