/*
 * Paints keyframe dots and the ghost of a dot that could be added. A dot has two fixed looks,
 * selected and unselected; its paint fetches both and blends size, border, fill and shadow by how
 * far the change has settled. The layers go down in order: shadow, bordered circle, centre square.
 * Both paint methods save and restore the painter, so their pens, brushes and hints do not leak to
 * the caller.
 */
#include "editors/paint/reframe_node.h"

#include <QPainter>
#include <QRadialGradient>

#include "core/clamp.h"

namespace orvelle {

namespace {

struct ReframeNodeLook {
    double diameter;
    QColor fill;
    double border;
    QColor shadow;
    double blur;
};

// The look at rest for one selection state. `nodeColor` matters just for the selected glow, at
// half opacity; the unselected shadow is black at 102 / 255, or 40%.
ReframeNodeLook reframeNodeLook(bool selected, const QColor& nodeColor) {
    if (selected) {
        QColor glow = nodeColor;
        glow.setAlphaF(0.5f);
        return {ReframeNode::kSelectedDiameter, QColor(Qt::white), 2.5, glow, 7.0};
    }
    return {ReframeNode::kDiameter, QColor(reframe_colors::kNodeFill), 2.0, QColor(0, 0, 0, 102), 2.0};
}

// Mixes each channel, alpha included, in a straight line. `t` is expected in 0..1, which paint
// ensures by clamping.
QColor blendColors(const QColor& from, const QColor& to, double t) {
    const auto mix = [t](float a, float b) { return a + static_cast<float>(t) * (b - a); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()), mix(from.blueF(), to.blueF()),
                            mix(from.alphaF(), to.alphaF()));
}

double blendValues(double from, double to, double t) {
    return from + t * (to - from);
}

// A soft shadow: the colour fading out over `blur` px around the circle's edge.
void paintNodeShadow(QPainter& painter, QPointF centre, double radius, const QColor& color, double blur) {
    const double outer = radius + blur;
    QRadialGradient gradient(centre, outer);
    QColor clear = color;
    clear.setAlpha(0);
    gradient.setColorAt(0.0, color);
    // Full colour holds until half the blur inside the edge. With radius 7 and blur 2 that is (7 -
    // 1) / 9, about 0.67 of the gradient, fading to clear at 9 px.
    gradient.setColorAt(clampDouble((radius - blur / 2) / outer, 0.0, 1.0), color);
    gradient.setColorAt(1.0, clear);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(centre, outer, outer);
}

}  // namespace

void ReframeNode::paint(QPainter& painter, QPointF centre, double settled) const {
    const QColor nodeColor(locked_ ? reframe_colors::kAmber : reframe_colors::kCyan);
    const ReframeNodeLook to = reframeNodeLook(selected_, nodeColor);
    // The starting look is that of the opposite selection. Halfway through, the diameter is 16 and
    // the border 2.25 in either direction.
    const ReframeNodeLook from = reframeNodeLook(!selected_, nodeColor);
    const double t = clampDouble(settled, 0.0, 1.0);
    const double radius = blendValues(from.diameter, to.diameter, t) / 2;
    const double border = blendValues(from.border, to.border, t);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    paintNodeShadow(painter, centre, radius, blendColors(from.shadow, to.shadow, t),
                    blendValues(from.blur, to.blur, t));
    painter.setPen(QPen(nodeColor, border));
    painter.setBrush(blendColors(from.fill, to.fill, t));
    // The border lies inside the diameter.
    painter.drawEllipse(centre, radius - border / 2, radius - border / 2);
    // The centre square is drawn last to stay on top of the fill, and it does not scale with the
    // blend.
    painter.setPen(Qt::NoPen);
    painter.setBrush(nodeColor);
    painter.drawRect(QRectF(centre.x() - 1.5, centre.y() - 1.5, 3.0, 3.0));
    painter.restore();
}

void ReframeNodeGhost::paint(QPainter& painter, QPointF centre) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill(reframe_colors::kCyan);
    fill.setAlphaF(0.25f);
    constexpr double kBorder = 1.4;
    painter.setPen(QPen(QColor(reframe_colors::kCyan), kBorder));
    painter.setBrush(fill);
    // The pen straddles its path, so a radius of 7 - 0.7 = 6.3 puts the border's outer edge at 7
    // px.
    const double radius = kDiameter / 2 - kBorder / 2;
    painter.drawEllipse(centre, radius, radius);
    painter.restore();
}

}  // namespace orvelle
