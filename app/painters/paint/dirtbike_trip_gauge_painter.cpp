/*
 * Draws the trip distance as a five-cell roller counter, a digital panel or a strip with a
 * progress bar. Each paint() builds fresh view data from the settings, the snapshot and the track,
 * then hands it to the one method for the configured style. That method takes its measures from
 * frameOf() and lays out in fractions of the canvas. In the roller style rollerDigitValue() says
 * where each wheel stands and drawRollerDigit() turns that into two clipped digits. The gauge
 * opacity fades cards, windows and headers, while the readings keep their full colour.
 * shouldRepaint() compares the inputs the view data is built from.
 */
#include "painters/paint/dirtbike_trip_gauge_painter.h"

#include <algorithm>
#include <cmath>

#include <QLinearGradient>
#include <QPainter>

#include "canvas/paint/canvas.h"
#include "canvas/paint/canvas_text_layout.h"
#include "core/clamp.h"
#include "core/number_format.h"
#include "painters/model/painter_repaint.h"
#include "painters/paint/overlay_text.h"

namespace orvelle {

namespace {

// All six are opaque; where something has to fade, colorWithOpacity() is applied at the place of
// use.
constexpr ArgbColor kDirtbikeTripWhite = 0xFFFFFFFFu;
constexpr ArgbColor kResetRed = 0xFFF43F5Eu;
constexpr ArgbColor kResetDigits = 0xFFFFE4E6u;
constexpr ArgbColor kDirtbikeTripCyan = 0xFF22D3EEu;
constexpr ArgbColor kDirtbikeTripBright = 0xFFF8FAFCu;
constexpr ArgbColor kDirtbikeTripMuted = 0xFF94A3B8u;

// What every style derives from the canvas size and the opacity setting.
struct Frame {
    double w = 0.0;
    double h = 0.0;
    double op = 1.0;
    double c = 1.0;  // scale of radii and stroke widths; 1 at 120 × 120
    bool compact = false;
    bool surfaces = true;  // cards and windows are drawn only above a trace of opacity
};

Frame frameOf(const QSizeF& size, double gaugeOpacity) {
    Frame f;
    f.w = size.width();
    f.h = size.height();
    f.op = clampDouble(gaugeOpacity, 0.0, 1.0);
    // The shorter side decides: 240 × 90 gives 0.75. The limits are met at 72 and at 480, so
    // strokes neither vanish on a tiny gauge nor grow without end on a large one.
    f.c = clampDouble(std::min(f.w, f.h) / 120.0, 0.6, 4.0);
    // Either side alone is enough: 180 × 60 is compact by its height, 160 × 100 by its width. The
    // roller and the rally strip read the flag; the digital panel does not.
    f.compact = f.h < 66.0 || f.w < 170.0;
    f.surfaces = f.op > 0.001;
    return f;
}

// The square cap runs half a pen width past each end, which closes the corner where two lines
// start from the same point, as the brackets of the mono window do.
QPen framePen(ArgbColor color, double width, Qt::PenCapStyle cap = Qt::SquareCap) {
    QPen pen(toQColor(color), width);
    pen.setCapStyle(cap);
    return pen;
}

// Shows a wheel between two digits by drawing both, one pitch apart, and shifting the pair up. At
// 3.4 the 3 sits 0.4 of a pitch above the centre and the 4 sits 0.6 below it; at 3.0 the 3 is
// exactly centred.
void drawRollerDigit(Canvas& canvas, ArgbColor color, const QRectF& rect, double value) {
    if (!std::isfinite(value) || rect.isEmpty()) {
        return;
    }
    // The double fmod folds any finite value into 0 up to but not including 10, negatives too:
    // -0.5 becomes 9.5. The tenths cell relies on this, as it passes its whole count of tenths.
    const double x = std::fmod(std::fmod(value, 10.0) + 10.0, 10.0);
    const double whole = std::floor(x);
    const double f = x - whole;
    const int digit = static_cast<int>(whole) % 10;
    const double pitch = 0.82 * rect.height();
    const double fontSize = 0.74 * rect.height();
    const QPointF centre = rect.center();
    canvas.save();
    // The clip cuts both digits off at the cell's edge. It has to be undone by restore() before
    // the next cell, because clips intersect and two separate cells have no area in common.
    canvas.painter().setClipRect(rect, Qt::IntersectClip);
    paintOverlayText(canvas, QString::number(digit), centre - QPointF(0, f * pitch), OverlayTextAlign::centre, color,
                     800, fontSize);
    // The wheel is a ring, so the digit after 9 is 0.
    paintOverlayText(canvas, QString::number((digit + 1) % 10), centre + QPointF(0, (1.0 - f) * pitch),
                     OverlayTextAlign::centre, color, 800, fontSize);
    canvas.restore();
}

// Draws the cells from left to right, each with its own value for the same distance. For 12.95 the
// wheels stand at 0, 0, 1, 2.5 and 9.5: the fourth is already half way to 3 because the tenths are
// half way from 9 to 0.
void drawRollerWindows(Canvas& canvas, bool resetting, const QRectF& rect, const TripRollerTheme& theme, double op,
                       double displayDistance) {
    QPainter& painter = canvas.painter();
    const double gap = 0.012 * rect.width();
    // Five cells and the four gaps between them fill the width exactly.
    const double cellWidth = (rect.width() - 4.0 * gap) / 5.0;
    const double radius = 0.1 * rect.height();
    // The wheels count in tenths of the unit, so 12.34 becomes 123.4. The upper limit keeps the
    // count within five digits, and a negative distance stands at zero.
    const double value = clampDouble(displayDistance * 10.0, 0.0, 99999.0);
    for (int i = 0; i < 5; ++i) {
        const QRectF cell(rect.left() + i * (cellWidth + gap), rect.top(), cellWidth, rect.height());
        painter.setPen(framePen(colorWithOpacity(kDirtbikeTripWhite, 0.13 * op), 0.9));
        painter.setBrush(toQColor(colorWithOpacity(i == 4 ? theme.windowBottom : theme.windowTop, op)));
        painter.drawRoundedRect(cell, radius, radius);
        // The digits are not multiplied by the opacity as their cells are, so the count stays
        // readable with the gauge opacity at 0.
        const ArgbColor digits = resetting ? kResetDigits : (i == 4 ? theme.tenthsDigit : theme.wholeDigits);
        const double inset = 0.07 * cellWidth;
        drawRollerDigit(canvas, digits, cell.adjusted(inset, inset, -inset, -inset), rollerDigitValue(i, value));
        // The fourth cell holds the units, so the decimal point is centred in the gap to its
        // right.
        if (i == 3) {
            const double dot = 0.05 * rect.height();
            painter.setPen(Qt::NoPen);
            painter.setBrush(toQColor(colorWithOpacity(kDirtbikeTripMuted, op)));
            painter.drawEllipse(QPointF(cell.right() + gap / 2.0, rect.bottom() - 0.18 * rect.height()), dot, dot);
        }
    }
}

// One line left-aligned at the anchor, shrunk by 0.9 while it is wider than `maxWidth`: at most five
// times, after which a text that still does not fit is left out rather than overflowing the strip.
void drawFittedText(Canvas& canvas, const QString& text, const QPointF& anchor, double startSize, double maxWidth) {
    double fontSize = startSize;
    // The sixth pass only measures the result of the fifth reduction. A start size of 24 is
    // therefore tried down to about 14.2.
    for (int attempt = 0; attempt < 6; ++attempt) {
        const auto layout = overlayTextLayout(text, kDirtbikeTripBright, 700, fontSize);
        if (!layout) {
            return;
        }
        // Both conditions must hold to shrink again: at a size of 8 or less the text is drawn at
        // whatever width it has.
        if (layout->width() > maxWidth && fontSize > 8.0) {
            fontSize *= 0.9;
            continue;
        }
        paintOverlayTextLayout(canvas, *layout, anchor, OverlayTextAlign::left);
        return;
    }
}

}  // namespace

// The values are listed in the field order of the struct, so reordering its fields would silently
// swap colours.
TripRollerTheme TripRollerTheme::of(DirtbikeTripRollerStyle style) {
    switch (style) {
        case DirtbikeTripRollerStyle::retroAmber:
            return {0xFF3F2A16u, 0xFF1F1206u, 0xFF120A02u, 0xFF2B1804u,
                    0x80F59E0Bu, 0xFFFBBF24u, 0xFFFFF7EDu, 0xFFF59E0Bu};
        case DirtbikeTripRollerStyle::modernMono:
            return {0xFF020617u, 0xFF00131Au, 0xFF00070Au, 0xFF001018u,
                    0x6600E5FFu, 0xFF67E8F9u, 0xFFE6FFFDu, 0xFF22D3EEu};
        // Leaves the switch for the return below it, which also gives a value outside the
        // enumeration a complete set of colours.
        case DirtbikeTripRollerStyle::photorealMoto:
            break;
    }
    return {0xFF4B5563u, 0xFF111827u, 0xFF020617u, 0xFF0F172Au, kDirtbikeTripWhite, 0xFFE2E8F0u, 0xFFF8FAFCu, 0xFF7DD3FCu};
}

double rollerDigitValue(int cell, double tenths) {
    static constexpr double kPlace[] = {10000.0, 1000.0, 100.0, 10.0, 1.0};
    // The last cell has no lower place to wait for, so it gets the raw count and turns without
    // resting. The test also keeps kPlace[cell + 1] inside the table.
    if (cell >= 4 || cell < 0 || !std::isfinite(tenths)) {
        return tenths;
    }
    const double place = kPlace[cell];
    const double lower = kPlace[cell + 1];
    // The digit this cell rests on: for 129.5 tenths in cell 3, floor(12.95) is 12, which leaves
    // 2.
    double digit = std::fmod(std::floor(tenths / place), 10.0);
    if (digit < 0.0) {
        digit += 10.0;
    }
    // How far the next lower place has come, with its fraction. In the same example it is 9.5, so
    // the cell stands at 2.5; at 128.5 it would be 8.5 and the cell would rest on 2. At 130 the
    // digit itself becomes 3, so the wheel arrives without a jump.
    const double next = std::fmod(tenths / lower, 10.0);
    return next >= 9.0 ? digit + clampDouble(next - 9.0, 0.0, 1.0) : digit;
}

// The number of decimals is chosen from the distance before it is formatted.
QString formatTripDistance(double distance) {
    return QString::fromStdString(formatFixed(distance, distance < 100.0 ? 1 : 0));
}

// The replacements for null mean that settings_ and trackPoints_ always point to an object, which
// paint() relies on when it dereferences the settings unchecked.
DirtbikeTripGaugePainter::DirtbikeTripGaugePainter(const TelemetrySnapshot& snapshot,
                                                   DirtbikeTripGaugeSettings::Ptr settings,
                                                   TelemetryTrackPoints trackPoints)
    : snapshot_(snapshot),
      settings_(settings ? std::move(settings) : std::make_shared<const DirtbikeTripGaugeSettings>()),
      trackPoints_(trackPoints ? std::move(trackPoints) : emptySharedList<TelemetryTrackPoint>()) {}

void DirtbikeTripGaugePainter::paint(Canvas& canvas, const QSizeF& size) const {
    // Written so a NaN or infinite size draws nothing too.
    if (!std::isfinite(size.width()) || !std::isfinite(size.height()) || !(size.width() >= 40.0) ||
        !(size.height() >= 24.0)) {
        // Leaving before save() keeps the canvas's saves and restores in balance.
        return;
    }
    canvas.save();
    canvas.painter().setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    canvas.painter().setClipRect(QRectF(QPointF(0, 0), size), Qt::IntersectClip);
    // Built once here and passed down, so a style method needs no access to the track or the
    // snapshot.
    const DirtbikeTripViewData view = buildTripViewData(*settings_, snapshot_, trackPoints_);
    switch (settings_->style()) {
        case DirtbikeTripStyle::classicRoller:
            paintClassicRoller(canvas, size, view);
            break;
        case DirtbikeTripStyle::digitalPanel:
            paintDigitalPanel(canvas, size, view);
            break;
        case DirtbikeTripStyle::rallyStrip:
            paintRallyStrip(canvas, size, view);
            break;
    }
    canvas.restore();
}

// Paints from back to front: card, header, window, wheels, then the reset notice. The wheels
// follow displayDistance, whereas the other two styles show tripDistance.
void DirtbikeTripGaugePainter::paintClassicRoller(Canvas& canvas, const QSizeF& size,
                                                  const DirtbikeTripViewData& view) const {
    const Frame f = frameOf(size, view.gaugeOpacity);
    const TripRollerTheme theme = TripRollerTheme::of(settings_->rollerStyle());
    const bool mono = settings_->rollerStyle() == DirtbikeTripRollerStyle::modernMono;
    QPainter& painter = canvas.painter();
    const double w = f.w;
    const double h = f.h;

    // Without surfaces the header and the wheels are still drawn, since their layout does not
    // depend on the card.
    if (f.surfaces) {
        QLinearGradient card(QPointF(0, 0), QPointF(0, h));
        card.setColorAt(0.0, toQColor(colorWithOpacity(theme.cardTop, 0.96 * f.op)));
        card.setColorAt(1.0, toQColor(colorWithOpacity(theme.cardBottom, 0.98 * f.op)));
        const double radius = f.c * (mono ? 3.0 : 9.0);
        paintRoundedCard(painter, size, radius, card, colorWithOpacity(theme.frameLines, 0.18 * f.op), 1.1 * f.c);
        if (mono) {
            painter.setPen(framePen(colorWithOpacity(theme.frameLines, 0.18 * f.op), 0.7 * f.c));
            painter.drawLine(QPointF(0.06 * w, 0.16 * h), QPointF(0.94 * w, 0.16 * h));
            painter.drawLine(QPointF(0.06 * w, 0.84 * h), QPointF(0.94 * w, 0.84 * h));
        }
    }

    const ArgbColor header = colorWithOpacity(theme.headerText, f.op);
    const double headerSize = (f.compact ? 0.13 : 0.16) * h;
    paintOverlayText(canvas, QStringLiteral("TRIP"), QPointF(0.08 * w, 0.2 * h), OverlayTextAlign::left, header, 700,
                     headerSize);
    paintOverlayText(canvas, QString::fromStdString(view.unitLabel), QPointF(0.92 * w, 0.2 * h),
                     OverlayTextAlign::right, header, 700, headerSize);

    // Both variants end at 0.86 of the height (0.3 + 0.56 and 0.34 + 0.52). Compact only moves the
    // top edge up, so the reset notice at 0.94 has the same strip below the window in either case.
    const QRectF window(0.06 * w, (f.compact ? 0.3 : 0.34) * h, 0.88 * w, (f.compact ? 0.56 : 0.52) * h);
    if (f.surfaces) {
        QLinearGradient fill(window.topLeft(), window.bottomLeft());
        fill.setColorAt(0.0, toQColor(colorWithOpacity(theme.windowTop, 0.94 * f.op)));
        fill.setColorAt(1.0, toQColor(colorWithOpacity(theme.windowBottom, 0.94 * f.op)));
        const double radius = f.c * (mono ? 2.5 : 7.0);
        painter.setPen(framePen(colorWithOpacity(theme.frameLines, 0.22 * f.op), f.c));
        painter.setBrush(fill);
        painter.drawRoundedRect(window, radius, radius);
        if (mono) {
            const double inset = 2.6 * f.c;
            const QRectF inner = window.adjusted(inset, inset, -inset, -inset);
            const double arm = 0.18 * inner.height();
            painter.setPen(framePen(colorWithOpacity(theme.frameLines, 0.6 * f.op), 1.2 * f.c));
            // The exact comparisons below work because each corner is taken from this same
            // rectangle, with no arithmetic in between that could round.
            for (const QPointF& corner : {inner.topLeft(), inner.topRight(), inner.bottomLeft(), inner.bottomRight()}) {
                // Each arm points from its corner into the window.
                const double dx = corner.x() == inner.left() ? arm : -arm;
                const double dy = corner.y() == inner.top() ? arm : -arm;
                painter.drawLine(corner, corner + QPointF(dx, 0));
                painter.drawLine(corner, corner + QPointF(0, dy));
            }
        }
    }

    const double inset = 0.04 * h;
    drawRollerWindows(canvas, view.resetting, window.adjusted(inset, inset, -inset, -inset), theme, f.op,
                      view.displayDistance);

    if (view.resetting) {
        paintOverlayText(canvas, QStringLiteral("RESET"), QPointF(0.5 * w, 0.94 * h), OverlayTextAlign::centre,
                         kResetRed, 700, (f.compact ? 0.1 : 0.12) * h);
    }
}

// A reset shows here only in the unit label, which turns from cyan to red; the number and the
// caption keep their colours.
void DirtbikeTripGaugePainter::paintDigitalPanel(Canvas& canvas, const QSizeF& size,
                                                 const DirtbikeTripViewData& view) const {
    const Frame f = frameOf(size, view.gaugeOpacity);
    const double w = f.w;
    const double h = f.h;
    if (f.surfaces) {
        QLinearGradient card(QPointF(0, 0), QPointF(w, h));
        card.setColorAt(0.0, toQColor(colorWithOpacity(0xFF0F172Au, 0.9 * f.op)));
        card.setColorAt(1.0, toQColor(colorWithOpacity(0xFF111827u, 0.98 * f.op)));
        paintRoundedCard(canvas.painter(), size, 10.0 * f.c, card, colorWithOpacity(kDirtbikeTripWhite, 0.18 * f.op), f.c);
    }
    paintOverlayText(canvas, QStringLiteral("TRIP DISTANCE"), QPointF(0.08 * w, 0.24 * h), OverlayTextAlign::left,
                     colorWithOpacity(kDirtbikeTripMuted, f.op), 700, 0.14 * h);
    paintOverlayText(canvas, formatTripDistance(view.tripDistance), QPointF(0.08 * w, 0.62 * h), OverlayTextAlign::left,
                     kDirtbikeTripBright, 800, 0.46 * h);
    paintOverlayText(canvas, QString::fromStdString(view.unitLabel), QPointF(0.92 * w, 0.64 * h),
                     OverlayTextAlign::right, view.resetting ? kResetRed : kDirtbikeTripCyan, 800, 0.18 * h);
}

// The bar and the text come from the same tripDistance, so at 3.25 the text reads 3.3 or less
// finely rounded while the bar stands at a quarter.
void DirtbikeTripGaugePainter::paintRallyStrip(Canvas& canvas, const QSizeF& size,
                                               const DirtbikeTripViewData& view) const {
    const Frame f = frameOf(size, view.gaugeOpacity);
    QPainter& painter = canvas.painter();
    const double w = f.w;
    const double h = f.h;
    if (f.surfaces) {
        paintRoundedCard(painter, size, 10.0 * f.c, QBrush(toQColor(colorWithOpacity(0xFF020617u, 0.86 * f.op))),
                         colorWithOpacity(kDirtbikeTripWhite, 0.16 * f.op), f.c);
    }
    const QRectF track(0.06 * w, 0.3 * h, 0.88 * w, 0.2 * h);
    const double radius = 4.0 * f.c;
    // Set after the card, whose border must not carry over; the filled part below reuses this
    // setting and changes the brush alone.
    painter.setPen(Qt::NoPen);
    painter.setBrush(toQColor(colorWithOpacity(kDirtbikeTripWhite, 0.1 * f.op)));
    painter.drawRoundedRect(track, radius, radius);
    // The part of the current mile or kilometre ridden.
    const double share = clampDouble(std::fmod(view.tripDistance, 1.0), 0.0, 1.0);
    // At a whole distance such as 3.0 the share is 0 and the bar is left out, starting again from
    // the left. At 3.25 on a canvas 200 wide, the track is 176 and the filled part 44.
    if (share > 0.0) {
        painter.setBrush(toQColor(view.resetting ? kResetRed : kDirtbikeTripCyan));
        painter.drawRoundedRect(QRectF(track.topLeft(), QSizeF(track.width() * share, track.height())), radius, radius);
    }
    const QString text = QStringLiteral("TRIP ") + formatTripDistance(view.tripDistance) + QStringLiteral(" ") +
                         QString::fromStdString(view.unitLabel);
    drawFittedText(canvas, text, QPointF(0.06 * w, 0.74 * h), (f.compact ? 0.19 : 0.24) * h, 0.88 * w);
}

// The cast is unchecked, so `previous` must be a painter of this same class.
bool DirtbikeTripGaugePainter::shouldRepaint(const CanvasPainter& previous) const {
    const auto& other = static_cast<const DirtbikeTripGaugePainter&>(previous);
    // The snapshot is a value here: an equal snapshot draws the same picture.
    if (!(snapshot_ == other.snapshot_) || objectChanged(settings_, other.settings_)) {
        return true;
    }
    // Points are compared by odometer and ctsMs alone, so a difference in another field of a point
    // does not count here.
    return lengthOrLastChanged(
        trackPoints_, other.trackPoints_, [](const TelemetryTrackPoint& a, const TelemetryTrackPoint& b) {
            return numberChanged(a.odometerMiles, b.odometerMiles) || numberChanged(a.ctsMs, b.ctsMs);
        });
}

}  // namespace orvelle
