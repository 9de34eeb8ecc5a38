/*
 * Draws the spans of a reframe rail and works out what needs redrawing when its inputs change.
 * Painting turns source times into pixels clamped to the rail, finds the first span near the
 * exposed area by binary search, and then picks a look for each span until one starts past the
 * right bound. The helpers get the span's full ends together with the widened window, so patterns
 * stay anchored to the span while it scrolls. Both the search and the early stop need the spans in
 * time order.
 */
#include "editors/paint/reframe_rail_painter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <QPainter>
#include <QPainterPath>

#include "core/clamp.h"
#include "editors/paint/reframe_node.h"

namespace orvelle {

namespace {

// How far past the exposed rectangle a shape is still drawn: more than any rounding, cap or
// badge reaches, so cut-off ends never show.
constexpr double kRailPaintMargin = 40.0;
constexpr double kRailHighlightHeight = 32.0;
constexpr double kRailChevronSpacing = 34.0;
constexpr double kRailTickSpacing = 22.0;
constexpr double kRailMinSpanPx = 0.5;
constexpr double kRailBadgeMinSpanPx = 30.0;
constexpr double kRailStillOpacity = 0.1;

QColor railColor(QRgb rgb, double opacity) {
    QColor color(rgb);
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

// x0 and x1 are the span's ends on the rail, not cut to the window. Each helper cuts its own
// shape, because tick, chevron and badge positions must be counted from the real ends.
struct RailSpanGeometry {
    double x0;
    double x1;
    double cy;
    double left;   // the exposed range widened by the margin
    double right;
};

void paintRailHighlight(QPainter& painter, const RailSpanGeometry& g, double opacity) {
    // Where the window cuts the span, the rounded end falls in the margin beyond the exposed
    // rectangle and is clipped away.
    const double x0 = std::max(g.x0, g.left);
    const double x1 = std::min(g.x1, g.right);
    painter.setPen(Qt::NoPen);
    painter.setBrush(railColor(reframe_colors::kLightCyan, opacity));
    painter.drawRoundedRect(QRectF(x0, g.cy - kRailHighlightHeight / 2, x1 - x0, kRailHighlightHeight), 16.0, 16.0);
}

void paintRailLine(QPainter& painter, const RailSpanGeometry& g, const QColor& color, double width) {
    // The 4 px inset leaves room for the round cap, which adds half the pen width: 2.5 px on the 5
    // px line of a locked span.
    const double from = std::max(g.x0 + 4, g.left);
    const double to = std::min(g.x1 - 4, g.right);
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.drawLine(QPointF(from, g.cy), QPointF(to, g.cy));
}

void paintRailChevrons(QPainter& painter, const RailSpanGeometry& g, const QColor& color, double offset) {
    const double a = g.x0 + 8;
    const double b = g.x1 - 8;
    // With 8 px taken off each end, this leaves spans shorter than 30 px without chevrons.
    if (b - a < 14) {
        return;
    }
    QPen pen(color, 2.0);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const double first = a + offset;
    // Jumps over the chevrons left of the window while keeping their numbering from the span's
    // start, so they do not shift as the view scrolls. With first = 8 and left = 1000, 29 steps
    // are skipped and drawing starts at 8 + 29 × 34 = 994. A window that begins before the span
    // gives 0.
    const double skipped = std::max(0.0, std::floor((g.left - first) / kRailChevronSpacing));
    for (double step = skipped;; step += 1.0) {
        const double d = first + step * kRailChevronSpacing;
        if (d > b || d - 3.5 > g.right) {
            break;
        }
        const QPointF points[] = {{d - 3.5, g.cy - 5}, {d + 2, g.cy}, {d - 3.5, g.cy + 5}};
        painter.drawPolyline(points, 3);
    }
}

// Draws the badge around x = `a`, its body reaching from b - 5.5 down to b + 7.5. The dark body
// goes first because the amber parts lie over it.
void paintRailLockBadge(QPainter& painter, double a, double b) {
    const QColor amber(reframe_colors::kAmber);
    const QColor dark(reframe_colors::kDarkSlate);
    painter.setPen(QPen(amber, 1.6));
    painter.setBrush(dark);
    painter.drawRoundedRect(QRectF(a - 10, b + 1 - 6.5, 20, 13), 2.5, 2.5);

    painter.setPen(Qt::NoPen);
    painter.setBrush(amber);
    const QPointF hump[] = {{a - 5, b - 5.5}, {a - 2.5, b - 9}, {a + 2.5, b - 9}, {a + 5, b - 5.5}};
    painter.drawPolygon(hump, 4);

    painter.setPen(QPen(amber, 1.4));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(a, b + 2), 3.4, 3.4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(amber);
    painter.drawEllipse(QPointF(a, b + 2), 1.2, 1.2);

    // The pen and brush of the dot above carry over: no outline, amber fill.
    painter.drawRoundedRect(QRectF(QPointF(a + 6, b + 4), QPointF(a + 13, b + 10)), 1.3, 1.3);
    QPainterPath shackle;
    shackle.moveTo(a + 7.5, b + 4);
    shackle.lineTo(a + 7.5, b + 2.8);
    // Over the top from the left leg to the right one.
    shackle.arcTo(QRectF(a + 7.5, b + 0.8, 4, 4), 180, -180);
    shackle.lineTo(a + 11.5, b + 4);
    QPen shacklePen(dark, 1.1);
    painter.setPen(shacklePen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shackle);
}

// Layers the held look from back to front: a band over the full rail height, the centre line, the
// ticks, then the badge.
void paintRailLockedBand(QPainter& painter, const RailSpanGeometry& g, double height, double fillOpacity) {
    const double x0 = std::max(g.x0, g.left);
    const double x1 = std::min(g.x1, g.right);
    painter.setPen(Qt::NoPen);
    painter.setBrush(railColor(reframe_colors::kAmber, fillOpacity));
    painter.drawRect(QRectF(x0, 0, x1 - x0, height));

    paintRailLine(painter, g, QColor(reframe_colors::kAmber), 5.0);

    QPen tickPen(railColor(reframe_colors::kAmber, 0.65), 2.0);
    painter.setPen(tickPen);
    const double firstTick = g.x0 + 18;
    const double skipped = std::max(0.0, std::floor((g.left - firstTick) / kRailTickSpacing));
    for (double step = skipped;; step += 1.0) {
        const double x = firstTick + step * kRailTickSpacing;
        // Ticks stop short of the span's last 8 px. A 60 px span starting at 0 gets ticks at 18
        // and 40; the next, at 62, is past 52.
        if (!(x < g.x1 - 8) || x > g.right) {
            break;
        }
        painter.drawLine(QPointF(x, g.cy - 6), QPointF(x, g.cy + 6));
    }

    if (g.x1 - g.x0 >= kRailBadgeMinSpanPx) {
        const double centre = (g.x0 + g.x1) / 2;
        // The badge sits at the middle of the whole span, so it scrolls with it. It reaches at
        // most 13 px sideways, well within the 40 px margin, so dropping it here cannot cut a
        // visible part.
        if (centre >= g.left && centre <= g.right) {
            paintRailLockBadge(painter, centre, g.cy - 14);
        }
    }
}

}  // namespace

// Swings between 0.1 and 0.16. The sine has the same value at flow 0 and 1, so the pulse repeats
// without a jump.
double ReframeRailPainter::pulseOpacity(double flow) {
    return 0.1 + 0.06 * (0.5 + 0.5 * std::sin(2 * std::numbers::pi * flow));
}

// A new list with equal stretches still counts as a change here; if nothing else differs,
// changedArea then answers with an empty rectangle.
bool ReframeRailPainter::shouldRepaint(const ReframeRailPainter& previous) const {
    const ReframeRailPaintInputs& a = inputs_;
    const ReframeRailPaintInputs& b = previous.inputs_;
    return a.flow != b.flow || a.flowOn != b.flowOn || a.playheadInClip != b.playheadInClip || a.spans != b.spans ||
           a.pxPerMs != b.pxPerMs || a.originMs != b.originMs || a.width != b.width;
}

// The three answers differ: nullopt means no partial area can be given, an empty rectangle means
// nothing changed, and any other rectangle is the strip to redraw.
std::optional<QRectF> ReframeRailPainter::changedArea(const ReframeRailPainter& previous, double height) const {
    const ReframeRailPaintInputs& a = inputs_;
    const ReframeRailPaintInputs& b = previous.inputs_;
    if (a.flow != b.flow || a.flowOn != b.flowOn || a.playheadInClip != b.playheadInClip || a.pxPerMs != b.pxPerMs ||
        a.originMs != b.originMs || a.width != b.width || !a.spans || !b.spans) {
        return std::nullopt;
    }
    const std::vector<ReframeSpanState>& now = *a.spans;
    const std::vector<ReframeSpanState>& before = *b.spans;
    // The differing stretches lie between the common head and the common tail of the two lists.
    std::size_t head = 0;
    while (head < now.size() && head < before.size() && now[head] == before[head]) ++head;
    if (head == now.size() && head == before.size()) return QRectF();
    std::size_t tail = 0;
    // The tail may use just what the head left over, so no element is matched twice. Going from
    // one stretch to two equal ones gives head 1 and tail 0, leaving the second as the change.
    while (tail < now.size() - head && tail < before.size() - head &&
           now[now.size() - 1 - tail] == before[before.size() - 1 - tail]) {
        ++tail;
    }
    double fromMs = std::numeric_limits<double>::infinity();
    double toMs = -std::numeric_limits<double>::infinity();
    // Both lists count, since old stretches must be erased where they were and new ones drawn
    // where they are. A stretch from 0 whose end moves from 400 to 600 ms covers 0 to 600.
    for (const auto* spans : {&now, &before}) {
        for (std::size_t i = head; i + tail < spans->size(); ++i) {
            fromMs = std::min(fromMs, (*spans)[i].start);
            toMs = std::max(toMs, (*spans)[i].end);
        }
    }
    // The bounds start inverted, so they stay that way if no usable time was found, such as with
    // NaN times.
    if (!(fromMs <= toMs)) return std::nullopt;
    const auto xOf = [&](double sourceMs) { return clampDouble((sourceMs - a.originMs) * a.pxPerMs, 0.0, a.width); };
    // A stretch's caps, chevrons and badge stay within a few px of its ends.
    constexpr double kReach = 8.0;
    // With origin 1000 and 0.1 px per ms, a change from 2000 to 3000 ms maps to 100..200 px on a
    // wide enough rail and gives a strip from 92 to 208.
    const double left = xOf(fromMs) - kReach;
    return QRectF(left, 0.0, xOf(toMs) + kReach - left, height);
}

void ReframeRailPainter::paint(QPainter& painter, double height, const QRectF& exposed) const {
    const ReframeRailPaintInputs& in = inputs_;
    // The negated comparisons also turn away NaN. A positive scale is needed for pixel positions
    // to rise with time, which the search below relies on.
    if (!(in.width > 0.0) || !(in.pxPerMs > 0.0) || exposed.isEmpty()) {
        return;
    }
    const auto xOf = [&](double sourceMs) { return clampDouble((sourceMs - in.originMs) * in.pxPerMs, 0.0, in.width); };
    const double left = exposed.left() - kRailPaintMargin;
    const double right = exposed.right() + kRailPaintMargin;
    const double cy = height / 2;
    const double pulse = pulseOpacity(in.flow);

    painter.save();
    // Intersecting keeps a clip the caller has already set.
    painter.setClipRect(exposed, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing);
    const std::vector<ReframeSpanState>& spans = *in.spans;
    // Spans come in time order, so their ends only grow: skip to the first that reaches the window.
    auto span = std::partition_point(spans.begin(), spans.end(),
                                     [&](const ReframeSpanState& s) { return xOf(s.end) < left; });
    for (; span != spans.end(); ++span) {
        const double x0 = xOf(span->start);
        const double x1 = xOf(span->end);
        if (x0 > right) {
            break;
        }
        // Clamping collapses a span outside the rail to zero width at one edge, and this test
        // drops it along with slivers.
        if (x1 - x0 <= kRailMinSpanPx) {
            continue;
        }
        const RailSpanGeometry g{x0, x1, cy, left, right};
        const bool hot = in.playheadInClip && span->kind == ReframeSpanKind::changing;
        const double highlightOpacity = in.flowOn ? pulse : kRailStillOpacity;
        // Head and tail spans get no line or chevrons; they show just the highlight, and that only
        // while hot.
        if (span->head || span->tail) {
            if (hot) {
                paintRailHighlight(painter, g, highlightOpacity);
            }
            continue;
        }
        if (span->locked) {
            // A locked span pulses through its own band fill in place of the separate highlight.
            paintRailLockedBand(painter, g, height, hot && in.flowOn ? pulse : kRailStillOpacity);
            continue;
        }
        if (hot) {
            paintRailHighlight(painter, g, highlightOpacity);
        }
        paintRailLine(painter, g, hot ? QColor(reframe_colors::kCyan) : railColor(reframe_colors::kCyan, 0.8),
                      hot ? 3.5 : 2.5);
        if (in.playheadInClip) {
            const QColor chevron = hot ? QColor(reframe_colors::kPaleCyan) : railColor(reframe_colors::kCyan, 0.6);
            // The offset grows to one full spacing over a cycle, 17 px at flow 0.5. At the restart
            // each chevron has reached its neighbour's place, so the stream looks continuous.
            paintRailChevrons(painter, g, chevron, hot && in.flowOn ? kRailChevronSpacing * in.flow : 0.0);
        }
    }
    painter.restore();
}

}  // namespace orvelle
