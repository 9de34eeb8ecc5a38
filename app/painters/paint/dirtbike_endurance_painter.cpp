/*
 * Turns one telemetry snapshot into a picture in layers: shell, panel, then the two text blocks,
 * each drawn over the one before. paint() builds the view data and palette once and passes them
 * down, and the blocks share a PanelInner that fixes their outer edges and the divider between
 * them. Within a block each position is derived from the previous one, so text is measured before
 * it is drawn. The shell takes a different route, through a raster cache that outlives the
 * painters, while panel and text are drawn afresh on each paint.
 */
#include "painters/paint/dirtbike_endurance_painter.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>
#include <QStringList>

#include "canvas/paint/canvas.h"
#include "canvas/paint/canvas_text_layout.h"
#include "core/clamp.h"
#include "painters/model/painter_repaint.h"
#include "painters/paint/list_raster_cache.h"
#include "painters/paint/overlay_text.h"
#include "painters/paint/seven_segment_text.h"

namespace orvelle {

namespace {

constexpr ArgbColor kDirtbikeEnduranceWhite = 0xFFFFFFFFu;
constexpr double kLabelLetterSpacing = 0.2;

enum class WingSide { left, right };

// Labels: bold, a little letter spacing, line height 1.0, centred on the anchor's y.
void drawLabel(Canvas& canvas, const QString& text, const QPointF& anchor, OverlayTextAlign align, ArgbColor color,
               double fontSize) {
    // Text for which overlayTextLayout gives no layout is skipped, and nothing is drawn for it.
    if (const auto layout = overlayTextLayout(text, color, 700, fontSize, kLabelLetterSpacing)) {
        paintOverlayTextLayout(canvas, *layout, anchor, align);
    }
}

// Weight, font size and letter spacing must stay the same as in drawLabel, because the blocks
// reserve columns from this width and then draw the label into them. The colour has no influence
// on the width. Text without a layout counts as 0 wide, so the column is then sized by the digits
// beside it alone.
double measureLabelWidth(const QString& text, double fontSize) {
    const auto layout = overlayTextLayout(text, kDirtbikeEnduranceWhite, 700, fontSize, kLabelLetterSpacing);
    return layout ? layout->width() : 0.0;
}

void drawClockIcon(Canvas& canvas, const QPointF& centre, ArgbColor color, double radius) {
    QPainter& painter = canvas.painter();
    // The stroke follows the radius but stays at least 1 wide, so a small dash still shows the
    // ring.
    QPen pen(toQColor(color), std::max(1.0, 0.24 * radius));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(pen);
    painter.drawEllipse(centre, radius, radius);
    // setPen() copies the pen, so the changed cap has to be set on the painter again. The hands
    // point up and right, a fixed three o'clock that has nothing to do with the time shown.
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.drawLine(centre, centre + QPointF(0, -0.45 * radius));
    painter.drawLine(centre, centre + QPointF(0.35 * radius, 0));
}

void drawShellWing(QPainter& painter, const QSizeF& size, WingSide side, double op) {
    static constexpr std::array<QPointF, 6> kLeftWing{QPointF(0.022, 0.26), QPointF(0.085, 0.2),  QPointF(0.11, 0.32),
                                                      QPointF(0.11, 0.46),  QPointF(0.078, 0.52), QPointF(0.02, 0.46)};
    const double w = size.width();
    const double h = size.height();
    QPolygonF wing;
    for (const QPointF& point : kLeftWing) {
        // The right wing is the left one turned half a turn about the centre.
        const QPointF fraction = side == WingSide::left ? point : QPointF(1.0 - point.x(), 1.0 - point.y());
        // The left wing's first point (0.022, 0.26) becomes (0.978, 0.74) on the right, so only
        // one set of corners has to be maintained.
        wing << QPointF(fraction.x() * w, fraction.y() * h);
    }
    // The outline is turned, but the gradient is only mirrored left to right: both start at a top
    // corner with the lighter colour. Turning the gradient as well would light the right wing from
    // below.
    QLinearGradient fill = side == WingSide::left ? QLinearGradient(QPointF(0, 0), QPointF(w, h))
                                                  : QLinearGradient(QPointF(w, 0), QPointF(0, h));
    fill.setColorAt(0.0, toQColor(colorWithOpacity(0xFF25262Au, op)));
    fill.setColorAt(1.0, toQColor(colorWithOpacity(0xFF121317u, op)));
    painter.setBrush(fill);
    painter.setPen(QPen(toQColor(colorWithOpacity(kDirtbikeEnduranceWhite, 0.1 * op)), std::max(1.0, 0.008 * h)));
    painter.drawPolygon(wing);
}

// A closed outline from fractions of the size: a start point, then quadratic curves (via a
// control point) and lines.
struct ShellStep {
    bool curve;
    // Control point of the curve, in fractions like `to`; shellPath() reads it only when `curve`
    // is set.
    QPointF via;
    QPointF to;
};

// Scales x by the width and y by the height separately, so the outline stretches with the box
// instead of keeping its proportions. Steps are taken in order, each from where the last one
// ended.
QPainterPath shellPath(const QSizeF& size, const QPointF& start, std::initializer_list<ShellStep> steps) {
    const auto at = [&](const QPointF& fraction) {
        return QPointF(fraction.x() * size.width(), fraction.y() * size.height());
    };
    QPainterPath path(at(start));
    for (const ShellStep& step : steps) {
        if (step.curve) {
            path.quadTo(at(step.via), at(step.to));
        } else {
            path.lineTo(at(step.to));
        }
    }
    // Draws the last straight side: the step lists stop one corner short and rely on this line
    // back to the start point.
    path.closeSubpath();
    return path;
}

ShellStep curve(double vx, double vy, double x, double y) {
    return {true, QPointF(vx, vy), QPointF(x, y)};
}

ShellStep line(double x, double y) {
    return {false, QPointF(), QPointF(x, y)};
}

// The shell depends on nothing but its size and the opacity, and filling its two large outlines
// costs more than all the rest of the dash: it is kept as a raster per size, opacity and device
// transform.
ListRasterCache& shellRasters() {
    // Built on first use and shared by the painters, since a painter made for a single paint could
    // not keep a raster for the next one.
    static ListRasterCache rasters(8);
    return rasters;
}

// Takes a QPainter instead of the Canvas because the target may be a raster's painter. What it
// draws may depend on `size` and `op` only; anything else would have to join the cache key in
// paint(), or an outdated raster would be shown. Each shape sets its own brush and pen, so nothing
// is inherited from the target's earlier state.
void paintShell(QPainter& painter, const QSizeF& size, double op) {
    const double w = size.width();
    const double h = size.height();
    QLinearGradient outer(QPointF(0, 0), QPointF(w, h));
    outer.setColorAt(0.0, toQColor(colorWithOpacity(0xFF34353Au, op)));
    outer.setColorAt(1.0, toQColor(colorWithOpacity(0xFF0E0F12u, op)));
    painter.setBrush(outer);
    painter.setPen(QPen(toQColor(colorWithOpacity(kDirtbikeEnduranceWhite, 0.16 * op)), std::max(1.2, 0.014 * h)));
    painter.drawPath(outerShellPath(size));

    // Runs straight down, unlike the diagonal outer gradient, so the inner face reads as a
    // separate surface.
    QLinearGradient inner(QPointF(w / 2.0, 0), QPointF(w / 2.0, h));
    inner.setColorAt(0.0, toQColor(colorWithOpacity(0xFF17181Bu, op)));
    inner.setColorAt(1.0, toQColor(colorWithOpacity(0xFF050506u, op)));
    painter.setBrush(inner);
    painter.setPen(QPen(toQColor(colorWithOpacity(kDirtbikeEnduranceWhite, 0.12 * op)), std::max(1.0, 0.01 * h)));
    painter.drawPath(innerShellPath(size));

    // The wings come last because they lie over the rim that the two outlines leave.
    drawShellWing(painter, size, WingSide::left, op);
    drawShellWing(painter, size, WingSide::right, op);
}

// The inner rectangle of the panel, (L, T, R, B), and the divider between the two blocks.
struct PanelInner {
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;
    double divider = 0.0;  // m
    // Space kept clear on each side of the divider: the left block ends at divider - halfGap and
    // the right one starts at divider + halfGap.
    double halfGap = 0.0;  // g

    double width() const { return right - left; }
    double height() const { return bottom - top; }
};

// Speed with "M/H", and the average and maximum rows.
void paintLeftBlock(Canvas& canvas, const PanelInner& in, const DirtbikeEnduranceViewData& view,
                    const DirtbikeEndurancePalette& palette) {
    // Splits the block from left to right into speed, a narrow "M/H" column and the two rows. With
    // left = 0 and lw = 100 the speed spans 1 to 51, "M/H" is centred in 53 to 66, and the row
    // values span 68 to 99.
    const double D = in.height();
    const double lw = in.divider - in.halfGap - in.left;
    const double x0 = in.left + 0.01 * lw;
    const double xr = in.divider - in.halfGap - 0.01 * lw;
    const double speedRight = x0 + 0.5 * lw;
    const double bx = speedRight + 0.02 * lw;
    const double n = 0.13 * lw;
    const double xv = bx + n + 0.02 * lw;
    // The floor keeps the width positive in a narrow, tall box, where the insets taken from the
    // height can use up the whole width.
    const double cw = std::max(8.0, xr - xv);

    drawSegmentText(canvas, OverlayTextAlign::left, palette.primaryDigits,
                    QRectF(QPointF(x0, in.top + 0.03 * D), QPointF(speedRight, in.top + 0.97 * D)),
                    QString::fromStdString(view.speedText));
    drawLabel(canvas, QStringLiteral("M/H"), QPointF(bx + 0.5 * n, in.top + 0.89 * D), OverlayTextAlign::centre,
              palette.labels, 0.12 * D);

    // Two equal rows with a gap f above, between and below. For D = 100: f = 2, rh = 47, the rows
    // start 2 and 51 below the top, and the second ends at 98.
    const double f = 0.02 * D;
    const double y1 = in.top + f;
    const double rh = (in.bottom - f - y1 - f) / 2.0;
    const double y2 = y1 + rh + f;
    // The label sits in the top quarter of the row and the digits fill 26% to 98% of it, both
    // aligned to the right. The label is centred on its y, so 0.12 with a font of 0.18 leaves it
    // clear of the digits.
    const auto row = [&](double y, const QString& label, const std::string& value) {
        drawLabel(canvas, label, QPointF(xr, y + 0.12 * rh), OverlayTextAlign::right, palette.labels, 0.18 * rh);
        drawSegmentText(canvas, OverlayTextAlign::right, palette.secondaryDigits,
                        QRectF(xv, y + 0.26 * rh, cw, 0.72 * rh), QString::fromStdString(value));
    };
    // Both rows keep their place when the other is hidden: MAX does not move up without AVG.
    if (view.showAvg) {
        row(y1, QStringLiteral("AVG"), view.avgText);
    }
    if (view.showMax) {
        row(y2, QStringLiteral("MAX"), view.maxText);
    }
}

// The clock with AM/PM and seconds, the ride time and DST1.
void paintRightBlock(Canvas& canvas, const PanelInner& in, const DirtbikeEnduranceViewData& view,
                     const DirtbikeEndurancePalette& palette) {
    const double D = in.height();
    const double o = in.divider + in.halfGap;
    const double rw = in.right - o;
    const double M = 0.21 * D;  // large digits
    const double N = 0.5 * M;   // small digits
    const double ls = 0.82 * N;
    const double p = 0.018 * D;
    const double q = in.top + 0.01 * D;
    // Small digits start half a large digit down, and as N is half of M their feet line up with
    // the large ones: for D = 100, q + 10.5 + 10.5 = q + 21. The upper half beside the large
    // digits is left for the AM/PM or RT label, centred at q + 0.5 * N.
    const double qs = q + N;

    if (view.showClock) {
        drawClockIcon(canvas, QPointF(o + 0.04 * rw, in.top + 0.08 * D), palette.labels, 0.032 * D);
        const QString amPm = QString::fromStdString(view.amPmText);
        const QString seconds = QString::fromStdString(view.clockSecondsText);
        const QString clock = QString::fromStdString(view.clockText);
        // AM/PM and the seconds stand one above the other in a single column, so the wider of the
        // two sets its width.
        const double s = std::max(measureLabelWidth(amPm, ls), segmentTextWidth(seconds, N));
        const double xc = o + 0.08 * rw;
        // The clock gets at most 24% of the block, and less if its small column would otherwise
        // pass 53%; the ride time's area starts at 55%. For rw = 200, p = 2 and s = 20 the limits
        // are 48 and 90 - 22 = 68, so 48 applies; with s = 50 it is 38.
        const double cwid = std::max(8.0, std::min(0.24 * rw, o + 0.53 * rw - xc - p - s));
        const double y = fittedSegmentWidth(clock, M, cwid);
        drawSegmentText(canvas, OverlayTextAlign::left, palette.primaryDigits, QRectF(xc, q, cwid, M), clock);
        // Placed from the fitted width y and not from the box width cwid, so a short time does not
        // leave a wide hole before its seconds.
        const double xs = xc + y + p;
        drawLabel(canvas, amPm, QPointF(xs, q + 0.5 * N), OverlayTextAlign::left, palette.labels, ls);
        drawSegmentText(canvas, OverlayTextAlign::left, palette.primaryDigits, QRectF(xs, qs, std::max(8.0, s), N),
                        seconds);
    }

    if (view.showRt) {
        // Hours and minutes large, seconds small beside them; 100 hours and more keep all their digits.
        const QStringList parts = QString::fromStdString(view.rtText).split(QLatin1Char(':'));
        // "12:34:56" gives "12:34" and "56", and "12:34" gets "00" as its seconds. Text without a
        // colon is shown whole in large digits, also with "00" beside it.
        const QString hm =
            parts.size() >= 2 ? parts[0] + QLatin1Char(':') + parts[1] : QString::fromStdString(view.rtText);
        const QString ss = parts.size() >= 3 ? parts[2] : QStringLiteral("00");
        const double s = std::max(measureLabelWidth(QStringLiteral("RT"), ls), segmentTextWidth(ss, N));
        const double xe = in.right - 0.01 * rw;
        const double avail = std::max(8.0, xe - (o + 0.55 * rw));
        const double hw = std::max(8.0, avail - p - s);
        const double y = fittedSegmentWidth(hm, M, hw);
        // Laid out from the right edge backwards, so the group ends at xe however long the hours
        // are. For xe = 200, y = 40, p = 2 and s = 20 the hours start at 138 and the seconds at
        // 180.
        const double xh = xe - (y + p + s);
        const double xs = xh + y + p;
        drawLabel(canvas, QStringLiteral("RT"), QPointF(xs, q + 0.5 * N), OverlayTextAlign::left, palette.labels, ls);
        drawSegmentText(canvas, OverlayTextAlign::left, palette.primaryDigits, QRectF(xh, q, hw, M), hm);
        drawSegmentText(canvas, OverlayTextAlign::left, palette.primaryDigits, QRectF(xs, qs, std::max(8.0, s), N), ss);
    }

    // DST1 fills the lower half and, unlike the clock and ride time, has no show flag. For D = 100
    // its digits are 46 high and run from 52.5 to 98.5, well below the top line, which ends at 22.
    const double d2 = 0.5 * D;
    const double ds = 0.2 * d2;
    const double e = 0.02 * rw;
    // The label is measured first because the digits take all the width that remains after it. It
    // is then drawn right-aligned at xd - e, which puts its left edge at o + e.
    const double xd = o + e + measureLabelWidth(QStringLiteral("DST1"), ds) + e;
    const double dw = std::max(8.0, in.right - e - xd);
    const double dh = 0.92 * d2;
    const double yd = in.bottom - dh - 0.03 * d2;
    drawLabel(canvas, QStringLiteral("DST1"), QPointF(xd - e, yd + dh / 2.0), OverlayTextAlign::right, palette.labels,
              ds);
    drawSegmentText(canvas, OverlayTextAlign::right, palette.secondaryDigits, QRectF(xd, yd, dw, dh),
                    QString::fromStdString(view.dst1Text));
}

}  // namespace

// The values in each list follow the field order of the struct, from panelStart to
// secondaryDigits, so reordering the fields would silently swap colours. classicLcd leaves the
// switch for the final return, which also covers a value that matches no case.
DirtbikeEndurancePalette DirtbikeEndurancePalette::of(DirtbikeEnduranceColorTheme theme) {
    switch (theme) {
        case DirtbikeEnduranceColorTheme::nightRed:
            return {0xFF38080Du, 0xFF1B0406u, 0xFFFF8A8Au, 0xFFFF8A8Au, 0xFFFFC8C8u, 0xFFFF5E5Eu, 0xFFFF7A7Au};
        case DirtbikeEnduranceColorTheme::amberGlow:
            return {0xFF2C1D08u, 0xFF140D03u, 0xFFFFD08Au, 0xFFFFC974u, 0xFFFFDCA9u, 0xFFFFBE5Au, 0xFFFFD07Eu};
        case DirtbikeEnduranceColorTheme::iceBlue:
            return {0xFF0B2034u, 0xFF05111Du, 0xFF8AD6FFu, 0xFF7FCFFFu, 0xFFB6E7FFu, 0xFF7FE2FFu, 0xFFA8EEFFu};
        case DirtbikeEnduranceColorTheme::classicLcd:
            break;
    }
    return {0xFFF8F9FBu, 0xFFE4E7EAu, 0xFF111827u, 0xFF1F2937u, 0xFF111827u, 0xFF2E3136u, 0xFF2B2D31u};
}

// Runs clockwise from the upper left. The steps end at (0.032, 0.36), and closing the path adds
// the slanted upper left side. At 400 × 200 the start point is (38, 28).
QPainterPath outerShellPath(const QSizeF& size) {
    return shellPath(size, QPointF(0.095, 0.14),
                     {curve(0.2, 0.03, 0.5, 0.04), curve(0.79, 0.04, 0.9, 0.13), line(0.965, 0.36),
                      curve(0.992, 0.5, 0.965, 0.64), line(0.9, 0.87), curve(0.79, 0.96, 0.5, 0.95),
                      curve(0.2, 0.97, 0.1, 0.88), line(0.032, 0.64), curve(0.006, 0.5, 0.032, 0.36)});
}

// Has the same sequence of steps as the outer outline but lies inside it, which leaves the rim: at
// mid-height its left edge is at 0.08 of the width, the outer one's at 0.019.
QPainterPath innerShellPath(const QSizeF& size) {
    return shellPath(size, QPointF(0.14, 0.22),
                     {curve(0.23, 0.13, 0.5, 0.13), curve(0.77, 0.13, 0.86, 0.21), line(0.91, 0.39),
                      curve(0.93, 0.5, 0.91, 0.61), line(0.86, 0.79), curve(0.77, 0.87, 0.5, 0.86),
                      curve(0.23, 0.87, 0.14, 0.79), line(0.09, 0.61), curve(0.07, 0.5, 0.09, 0.39)});
}

// The null checks happen here once, so paint() can dereference settings_ without testing it. The
// snapshot is copied, so the caller's object need not outlive the painter.
DirtbikeEndurancePainter::DirtbikeEndurancePainter(const TelemetrySnapshot& snapshot,
                                                   DirtbikeEnduranceSettings::Ptr settings,
                                                   TelemetryTrackPoints trackPoints)
    : snapshot_(snapshot),
      settings_(settings ? std::move(settings) : std::make_shared<const DirtbikeEnduranceSettings>()),
      trackPoints_(trackPoints ? std::move(trackPoints) : emptySharedList<TelemetryTrackPoint>()) {}

void DirtbikeEndurancePainter::paint(Canvas& canvas, const QSizeF& size) const {
    // Written so a NaN or infinite size draws nothing too.
    if (!std::isfinite(size.width()) || !std::isfinite(size.height()) || !(size.width() >= 120.0) ||
        !(size.height() >= 44.0)) {
        return;
    }
    const double w = size.width();
    const double h = size.height();
    const DirtbikeEnduranceViewData view = buildEnduranceViewData(*settings_, snapshot_, trackPoints_);
    // Clamped before use, so out-of-range settings such as 1.5 and 2 share the shell raster made
    // for 1.
    const double op = clampDouble(settings_->surfaceOpacity(), 0.0, 1.0);
    const DirtbikeEndurancePalette palette = DirtbikeEndurancePalette::of(settings_->colorTheme());

    canvas.save();
    QPainter& painter = canvas.painter();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const bool shell = settings_->showOuterShell();
    if (shell) {
        const auto draw = [&](QPainter& target) { paintShell(target, size, op); };
        // 17 significant digits tell any two different doubles apart, so two opacities cannot
        // share a raster by rounding. When the cache reports false, the shell is painted directly
        // with the same function.
        if (!shellRasters().drawThroughRaster(painter, size, {}, QString::number(op, 'g', 17).toStdString(), draw)) {
            draw(painter);
        }
    }

    // With the shell the panel shrinks to fit inside the inner outline. At 600 × 200 it is 384 ×
    // 84 at (108, 60), against 552 × 160 at (24, 20) without it.
    const QRectF panel =
        shell ? QRectF(0.18 * w, 0.3 * h, 0.64 * w, 0.42 * h) : QRectF(0.04 * w, 0.1 * h, 0.92 * w, 0.8 * h);
    const double radius = (shell ? 0.035 : 0.05) * h;
    QLinearGradient surface(panel.topLeft(), panel.bottomRight());
    surface.setColorAt(0.0, toQColor(colorWithOpacity(palette.panelStart, op)));
    surface.setColorAt(1.0, toQColor(colorWithOpacity(palette.panelEnd, op)));
    painter.setBrush(surface);
    // The opacity fades shell, panel, border and divider only. The blocks use the palette colours
    // as they are, so the digits stay fully visible over a surface faded to 0.
    painter.setPen(QPen(toQColor(colorWithOpacity(palette.panelBorder, 0.48 * op)), std::max(1.0, 0.01 * h)));
    painter.drawRoundedRect(panel, radius, radius);

    const double inset = 0.024 * h;
    PanelInner in;
    in.left = panel.left() + inset;
    in.top = panel.top() + inset;
    in.right = panel.right() - inset;
    in.bottom = panel.bottom() - inset;
    // Needs left and right to be set already, because width() is computed from them. At 300 × 100
    // without the shell they are 14.4 and 285.6, which puts the divider at about 141.9.
    in.divider = in.left + 0.47 * in.width();
    in.halfGap = 0.01 * in.width();

    canvas.save();
    const double margin = 0.01 * h;
    // Keeps digits that do not fit from running over the border. The margin lets strokes spill
    // slightly past the inner rectangle: at h = 200 the inset is 4.8 and the margin 2, so the clip
    // still ends 2.8 inside the panel. IntersectClip narrows a clip that is already set instead of
    // replacing it.
    canvas.painter().setClipRect(
        QRectF(QPointF(in.left - margin, in.top - margin), QPointF(in.right + margin, in.bottom + margin)),
        Qt::IntersectClip);
    QPen divider(toQColor(colorWithOpacity(palette.divider, 0.5 * op)), std::max(1.0, 0.007 * h));
    canvas.painter().setPen(divider);
    canvas.painter().drawLine(QPointF(in.divider, in.top), QPointF(in.divider, in.bottom));
    paintLeftBlock(canvas, in, view, palette);
    paintRightBlock(canvas, in, view, palette);
    // Ends the clip; the second restore undoes the render hints, pen and brush set since the first
    // save.
    canvas.restore();
    canvas.restore();
}

bool DirtbikeEndurancePainter::shouldRepaint(const CanvasPainter& previous) const {
    // The cast is unchecked, so `previous` must be a painter of this same class.
    const auto& other = static_cast<const DirtbikeEndurancePainter&>(previous);
    // The snapshot is a value here: an equal snapshot draws the same picture.
    if (!(snapshot_ == other.snapshot_) || objectChanged(settings_, other.settings_)) {
        return true;
    }
    // Points are compared by time, speed and odometer alone; a difference in another field does
    // not count as a change here.
    return lengthOrLastChanged(trackPoints_, other.trackPoints_,
                               [](const TelemetryTrackPoint& a, const TelemetryTrackPoint& b) {
                                   return numberChanged(a.ctsMs, b.ctsMs) || numberChanged(a.speedMps, b.speedMps) ||
                                          numberChanged(a.odometerMiles, b.odometerMiles);
                               });
}

}  // namespace orvelle
