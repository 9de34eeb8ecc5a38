/*
 * Draws a stopwatch in one of three designs, each laid out in fixed design units and then scaled
 * to fit and centred. paint takes the reading for its time, works out hand angles and digit texts,
 * puts down the unchanging case and ticks, and then draws hands, digits and status over them. The
 * unchanging part of the round designs goes through a raster cache shared by all painters of this
 * class, so whatever it draws must be covered by the cache key. The Drawing helper holds the
 * primitives used for both parts.
 */
#include "painters/paint/stopwatch_overlay_painter.h"

#include <algorithm>
#include <numbers>
#include <cmath>
#include <cstdio>
#include <string>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "canvas/paint/canvas.h"
#include "canvas/paint/canvas_text_layout.h"
#include "canvas/paint/font_registry.h"
#include "canvas/paint/kept_text_layouts.h"
#include "overlays/model/stopwatch_reading.h"
#include "painters/model/painter_repaint.h"
#include "painters/paint/list_raster_cache.h"

namespace orvelle {

namespace {

constexpr ArgbColor kCream = 0xFFFFF8EDu;
constexpr ArgbColor kLabelGrey = 0xFFB6C6CDu;
constexpr ArgbColor kMajorTick = 0xFFD1DCDFu;
constexpr ArgbColor kMinorTick = 0xFF6B818Du;
constexpr ArgbColor kCentreCap = 0xFF798C97u;

// Angles are in radians from 3 o'clock and grow clockwise on screen, because y points down; −π/2
// is 12 o'clock. A negative radius lands on the opposite side of the centre.
QPointF pointAt(const QPointF& centre, double radius, double angle) {
    return centre + QPointF(radius * std::cos(angle), radius * std::sin(angle));
}

// Holds references to a painter and the data, so it must not outlive either. It changes pen and
// brush without restoring them, so code drawing with the painter directly has to set both first.
class Drawing {
public:
    Drawing(QPainter& painter, const StopwatchOverlayData& data) : painter_(painter), data_(data) {}

    // Applies the background opacity to the case parts alone; ticks, hands and digits keep their
    // full colour and stay readable over a faint case.
    ArgbColor caseColor(ArgbColor color) const { return colorWithOpacity(color, data_.backgroundOpacity()); }
    ArgbColor accent() const { return data_.accentColor(); }

    void disc(const QPointF& centre, double radius, ArgbColor color) {
        painter_.setPen(Qt::NoPen);
        painter_.setBrush(toQColor(color));
        painter_.drawEllipse(centre, radius, radius);
    }

    // The flat cap ends the line exactly at its two points, which keeps tick lengths true to the
    // radii given.
    void hand(const QPointF& from, const QPointF& to, ArgbColor color, double width) {
        painter_.setPen(QPen(toQColor(color), width, Qt::SolidLine, Qt::FlatCap));
        painter_.drawLine(from, to);
    }

    // One monospace line centred on its anchor, scaled down uniformly when wider than maxWidth.
    void label(const QString& text, const QPointF& anchor, double fontSize, double maxWidth, ArgbColor color = kCream) {
        if (text.isEmpty()) {
            return;
        }
        CanvasTextStyle style;
        style.family = QString::fromLatin1(kMonospaceFontFamily);
        style.color = color;
        style.fontSize = fontSize;
        style.fontWeight = 600;
        TextLayoutOptions options;
        options.maxLines = 1;
        // Kept between frames: the labels and most digits are the same from one frame to the next,
        // and shaping them again was a large part of the frame.
        const auto layout = cachedTextLayout(text, style, options);
        // Shrinks but does not enlarge: a text 220 wide with a limit of 187 is drawn at 0.85.
        // Scaling comes after the move to the anchor, so the text stays centred there.
        const double scale = layout->width() > maxWidth ? maxWidth / std::max(layout->width(), 1.0) : 1.0;
        painter_.save();
        painter_.translate(anchor);
        painter_.scale(scale, scale);
        layout->draw(painter_, QPointF(-layout->width() / 2.0, -layout->height() / 2.0));
        painter_.restore();
    }

    void stopwatchCase(const QPointF& centre, double radius) {
        QLinearGradient gradient(centre - QPointF(radius, radius), centre + QPointF(radius, radius));
        const ArgbColor stops[] = {0xFF647580u, 0xFF17212Bu, 0xFF060B10u, 0xFF52636Eu};
        for (int i = 0; i < 4; ++i) {
            // Dividing by 3.0 spreads the four stops over 0, 1/3, 2/3 and 1; an integer division
            // would put the first three at 0.
            gradient.setColorAt(i / 3.0, toQColor(caseColor(stops[i])));
        }
        painter_.setPen(Qt::NoPen);
        painter_.setBrush(gradient);
        painter_.drawEllipse(centre, radius, radius);
        // The smaller disc leaves five units of the gradient visible as the bezel.
        disc(centre, radius - 5.0, caseColor(0xFF0E1922u));
        painter_.setPen(QPen(toQColor(caseColor(0xFF73848Du)), 0.8));
        // disc leaves its fill brush set; without clearing it the outline would paint the face a
        // second time, which shows when the case is translucent.
        painter_.setBrush(Qt::NoBrush);
        painter_.drawEllipse(centre, radius - 5.0, radius - 5.0);
    }

    // Gives 60 ticks with every fifth one major, or 12 with every third one major. Ticks reach
    // inwards from `radius`, by 14 or 8 units, so a radius must exceed 14 to keep them off the
    // centre.
    void tickRing(const QPointF& centre, double radius, bool detailed) {
        const int count = detailed ? 60 : 12;
        for (int i = 0; i < count; ++i) {
            const double angle = 2.0 * std::numbers::pi * i / count - std::numbers::pi / 2.0;
            const bool major = i % (detailed ? 5 : 3) == 0;
            hand(pointAt(centre, radius - (major ? 14.0 : 8.0), angle), pointAt(centre, radius, angle),
                 major ? kMajorTick : kMinorTick, major ? 2.8 : 1.6);
        }
    }

    QPainter& painter() { return painter_; }

private:
    QPainter& painter_;
    const StopwatchOverlayData& data_;
};

}  // namespace

StopwatchOverlayPainter::StopwatchOverlayPainter(StopwatchOverlayData::Ptr data, double timeMs)
    : data_(std::move(data)), timeMs_(timeMs) {}

// Null data or a size that is not finite and positive draws nothing, which also protects the
// divisions and the scale below.
void StopwatchOverlayPainter::paint(Canvas& canvas, const QSizeF& size) const {
    const double w = size.width();
    const double h = size.height();
    if (!data_ || !std::isfinite(w) || !std::isfinite(h) || !(w > 0.0) || !(h > 0.0)) {
        return;
    }
    const StopwatchDesign design = data_->design();
    const double designWidth = design == StopwatchDesign::strip ? 260.0 : 240.0;
    const double designHeight = design == StopwatchDesign::strip ? 100.0 : 240.0;
    // The smaller ratio keeps the proportions. A round design in 480 × 240 gets a scale of 1 and
    // is moved right by 120 to sit in the middle.
    const double k = std::min(w / designWidth, h / designHeight);

    // A time that is not a number reads as the start of the clip.
    const StopwatchReading reading = stopwatchReadingAt(*data_, std::isfinite(timeMs_) ? timeMs_ : 0.0);
    const double elapsed = reading.elapsedMs;
    // An elapsed time that is not finite (a restored value from a damaged file) drives no hand and
    // no digits.
    const bool known = std::isfinite(elapsed);
    // The remainder within a minute becomes a turn starting at 12 o'clock: 75 s leaves 15 s, a
    // quarter turn, so the angle is 0, at 3 o'clock.
    const double secondsAngle = std::fmod(elapsed, 60000.0) / 60000.0 * 2.0 * std::numbers::pi - std::numbers::pi / 2.0;
    // One turn takes 3,600,000 ms, a full hour, so 15 minutes bring this hand to 3 o'clock.
    const double hourAngle = std::fmod(elapsed, 3600000.0) / 3600000.0 * 2.0 * std::numbers::pi - std::numbers::pi / 2.0;
    const std::string whole = formatStopwatchTime(elapsed, StopwatchPrecision::seconds);
    const std::string full = formatStopwatchTime(elapsed, data_->precision());
    const QString t0 = known ? QString::fromStdString(whole) : QString();
    // The fraction is whatever the precise text has beyond the length of the whole-seconds text.
    // This relies on the precise text beginning with the other one; a change to the format must
    // keep that.
    const QString fraction = data_->precision() == StopwatchPrecision::seconds || !known
                                 ? QString()
                                 : QString::fromStdString(full.substr(whole.size()));

    canvas.save();
    QPainter& painter = canvas.painter();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate((w - designWidth * k) / 2.0, (h - designHeight * k) / 2.0);
    painter.scale(k, k);
    Drawing d(painter, *data_);
    // What each design draws first and never changes: its case and tick rings (and the detailed
    // one's numerals and sub-dial). On the frames of the preview and the export the round designs'
    // are laid from a raster kept per size, design, shade and place within a pixel: on a
    // transparent ground the pixels they draw directly, elsewhere their layers are blended together
    // first (a level apart). The strip's body is a gradient, which Qt shades by where a span lands
    // on the device (many levels apart in a raster laid elsewhere): drawn on each paint.
    const auto still = [&](QPainter& onto) {
        // A helper of its own, because `onto` may be a raster's painter, while `d` is bound to the
        // canvas's.
        Drawing s(onto, *data_);
        switch (design) {
            case StopwatchDesign::compact:
                s.stopwatchCase(QPointF(120, 120), 118);
                s.tickRing(QPointF(120, 120), 105, false);
                break;
            case StopwatchDesign::strip: {
                QPainterPath body;
                body.addRoundedRect(QRectF(QPointF(1, 1), QPointF(259, 99)), 17, 17);
                QLinearGradient gradient(QPointF(0, 1), QPointF(0, 99));
                gradient.setColorAt(0.0, toQColor(s.caseColor(0xFF30424Fu)));
                gradient.setColorAt(1.0, toQColor(s.caseColor(0xFF0C151Du)));
                onto.fillPath(body, gradient);
                onto.strokePath(body, QPen(toQColor(s.caseColor(0xFF7A8D97u)), 1.5));
                s.stopwatchCase(QPointF(40, 50), 29);
                s.tickRing(QPointF(40, 50), 22, false);
                break;
            }
            case StopwatchDesign::detailed: {
                const QPointF c(120, 120);
                s.stopwatchCase(c, 118);
                s.tickRing(c, 107, true);
                for (int i = 0; i < 12; ++i) {
                    // Room for two digits and the terminator; the largest numeral is 55.
                    char numeral[4];
                    std::snprintf(numeral, sizeof numeral, "%02d", 5 * i);
                    s.label(QString::fromLatin1(numeral),
                            pointAt(c, 86, i * std::numbers::pi / 6.0 - std::numbers::pi / 2.0), 12, 25);
                }
                s.label(QStringLiteral("CHRONOGRAPH"), QPointF(120, 66), 10, 100, kLabelGrey);
                const QPointF sub(120, 97);
                s.disc(sub, 18, s.caseColor(0xFF182630u));
                s.tickRing(sub, 17, false);
                break;
            }
        }
    };
    static ListRasterCache stillRasters(8);
    // The key holds the design and white at the background opacity, which stands for all case
    // colours. The accent is left out because `still` does not use it; drawing with it there would
    // require adding it to the key. When the cache declines, the same steps are drawn directly.
    if (design == StopwatchDesign::strip ||
        !stillRasters.drawThroughRaster(painter, QSizeF(designWidth, designHeight), {},
                                        std::to_string(static_cast<int>(design)) + "|" +
                                            std::to_string(d.caseColor(0xFFFFFFFFu)),
                                        still)) {
        still(painter);
    }

    if (design == StopwatchDesign::compact) {
        const QPointF c(120, 120);
        // The trail behind the seconds dot; path arcs run counter-clockwise from 3 o'clock.
        if (known) {
            QPainterPath trail;
            // Starts the path at the arc's own first point, 0.38 radians or about 22° behind the
            // dot, so arcTo adds no joining line.
            trail.moveTo(pointAt(c, 108, secondsAngle - 0.38));
            // Both angles are negated since Qt counts arcs the other way round. At 15 s the arc
            // starts 21.8° past 3 o'clock by Qt's count of −21.8°, negated, and sweeps back to 0,
            // where the dot sits.
            trail.arcTo(QRectF(12, 12, 216, 216), -(secondsAngle - 0.38) * 180.0 / std::numbers::pi, -0.38 * 180.0 / std::numbers::pi);
            painter.strokePath(trail, QPen(toQColor(d.accent()), 4.0, Qt::SolidLine, Qt::RoundCap));
            d.disc(pointAt(c, 108, secondsAngle), 3.8, d.accent());
        }
        const bool seconds = data_->precision() == StopwatchPrecision::seconds;
        // Without a fraction the time sits in the centre; with one it moves up 12 units to make
        // room below.
        d.label(t0, seconds ? QPointF(120, 120) : QPointF(120, 108), 50, 187);
        if (!seconds) {
            d.label(fraction, QPointF(120, 155), 31, 100, d.accent());
        }
        // The bar marks a watch halted after it has run; one still at zero shows none.
        if (!reading.running && elapsed > 0.0) {
            d.hand(QPointF(102, 187), QPointF(138, 187), d.accent(), 3.0);
        }
    } else if (design == StopwatchDesign::strip) {
        const QPointF c(40, 50);
        if (known) {
            d.hand(c, pointAt(c, 19, secondsAngle), d.accent(), 2.0);
        }
        // Drawn after the hand to cover its inner end.
        d.disc(c, 3.0, kCream);
        d.label(t0, QPointF(165, 38), 43, 170);
        // A watch that is not running reads READY at zero and STOPPED once time has elapsed. A NaN
        // fails the comparison and so reads READY.
        const QString status = reading.running ? QStringLiteral("TIME")
                                               : (elapsed > 0.0 ? QStringLiteral("STOPPED") : QStringLiteral("READY"));
        d.label(status, QPointF(119, 74), 13, 80, kLabelGrey);
        d.label(fraction, QPointF(216, 73), 23, 60, d.accent());
    } else {
        const QPointF c(120, 120);
        const QPointF sub(120, 97);
        if (known) {
            d.hand(sub, pointAt(sub, 12, hourAngle), kCream, 1.2);
            // The negative radius gives the hand a tail of 16 units behind the centre, opposite
            // its tip at 96.
            d.hand(pointAt(c, -16, secondsAngle), pointAt(c, 96, secondsAngle), d.accent(), 2.0);
        }
        d.disc(c, 5, kCentreCap);
        d.disc(c, 2, d.accent());
        painter.setPen(Qt::NoPen);
        painter.setBrush(toQColor(d.caseColor(0xFF050B10u)));
        // Drawn after the hands, so the seconds hand passes behind the digits. The window is 124
        // wide and the text limit 116, leaving at least 4 units at either side.
        painter.drawRoundedRect(QRectF(QPointF(58, 146), QPointF(182, 179)), 4, 4);
        d.label(known ? QString::fromStdString(full) : QString(), QPointF(120, 163), 24, 116);
    }
    canvas.restore();
}

// The cast is unchecked, so `previous` must be a painter of this class. Data and time are all that
// paint reads from the painter, so comparing these two is enough.
bool StopwatchOverlayPainter::shouldRepaint(const CanvasPainter& previous) const {
    const auto& other = static_cast<const StopwatchOverlayPainter&>(previous);
    return objectChanged(data_, other.data_) || numberChanged(timeMs_, other.timeMs_);
}

}  // namespace orvelle
