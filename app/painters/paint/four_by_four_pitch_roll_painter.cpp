/*
 * Draws one or two round tilt dials, each with a tilt arc, a shaded face, a horizon, a small
 * vehicle and a degree readout. A frame is laid down in three layers: a kept raster of bezels and
 * tracks, the moving parts drawn afresh, then a kept raster of ticks, numbers and titles. The
 * paint method works out dial centres and radii from the size, builds the raster key, and hands
 * the drawing to a helper object that lives for that one call. The rasters and the glow sprites
 * sit in function-local statics shared between painters, so their keys must name whatever changes
 * the picture besides the size and the device transform. Where a cache declines the painter, the
 * same drawing code runs straight on the canvas.
 */
#include "painters/paint/four_by_four_pitch_roll_painter.h"

#include <algorithm>
#include <numbers>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "canvas/paint/canvas.h"
#include "canvas/paint/canvas_filters.h"
#include "canvas/paint/path_coverage_fill.h"
#include "core/clamp.h"
#include "core/number_format.h"
#include "painters/model/painter_repaint.h"
#include "painters/paint/list_raster_cache.h"
#include "painters/paint/overlay_text.h"
#include "painters/paint/turned_sprite_cache.h"

namespace orvelle {

namespace {

// Chooses the vehicle view inside a dial: pitch gets the side view, roll the front view.
enum class DialKind { pitch, roll };

// Screen y grows downwards, so a positive angle runs clockwise from 3 o'clock: with radius 10, 90
// degrees lands at (0, 10) from the centre, which is below it.
QPointF fourByFourPitchRollPolar(const QPointF& centre, double radius, double degrees) {
    const double radians = degrees * std::numbers::pi / 180.0;
    return centre + QPointF(radius * std::cos(radians), radius * std::sin(radians));
}

QRectF centredRect(const QPointF& centre, double width, double height) {
    return QRectF(centre.x() - width / 2.0, centre.y() - height / 2.0, width, height);
}

// What does not move (the bezels and track rings under the arcs; the markings, whose glow is a
// blurred layer per tick, and the titles over the faces) depends only on the size, the style, the
// mode and the dials' ranges and sides: both are kept as rasters per painter size and device
// transform, and a frame draws only the arcs, faces, horizons, vehicles and readouts between them.
// Nothing moving lies under a marking or over a bezel, so the order within each dial holds.
ListRasterCache& fourByFourStaticRasters() {
    // Built on first use and kept for the life of the program, so a painter made for a later frame
    // finds the rasters an earlier one left. The base and over layers share this cache and are
    // told apart by their key prefix.
    static ListRasterCache rasters(16);
    return rasters;
}

// The faces: two dials of a size or two in a look or two.
ListRasterCache& fourByFourFaceRasters() {
    static ListRasterCache rasters(8);
    return rasters;
}

// The vehicles' outline glows: a side and a front view per size and look.
TurnedSpriteCache& fourByFourOutlineGlows() {
    static TurnedSpriteCache sprites(8);
    return sprites;
}

// Holds references to the canvas and the style, so it must not outlive either; it is made inside
// one paint call. The moving parts go to the held canvas, while base and markings draw on the
// canvas passed in, because that may be one over a raster. Drawing through canvas_ in those two
// would leave the raster without the element.
class DialDrawing {
public:
    DialDrawing(Canvas& canvas, const FourByFourStyleValues& style) : canvas_(canvas), style_(style) {}

    // The moving parts of one dial: the tilt arc, the face, the horizon, the vehicle and the readout.
    void dial(const QPointF& c, double R, double value, double range, DialKind kind,
              const FourByFourTiltSettings& settings) {
        QPainter& p = canvas_.painter();
        // A value or range that is not finite still gets its face, but no arc, horizon, vehicle or
        // readout.
        const bool known = std::isfinite(value) && std::isfinite(range);
        // The clamp holds the moving parts and the readout at the end of the scale: with a range
        // of 45, a value of 50 turns the dial by 45 degrees and reads +45.0.
        const double v = known ? clampDouble(value, -range, range) : 0.0;
        const double thetaDeg = -v;  // a positive value turns the moving parts counter-clockwise
        const double f = style_.strokeWeight;
        const double b = 0.24 * R;

        // The arc's colour and glow follow the share of the range in use, whatever the sign: -15
        // in a range of 30 gives t = 0.5, a colour halfway between the two tilt colours and a glow
        // at opacity 0.06.
        if (known) {
            const double t = clampDouble(std::abs(v) / range, 0.0, 1.0);
            const ArgbColor arc = lerpColor(style_.tiltNone, style_.tiltFull, t);
            QPainterPath half;
            const QRectF ring = centredRect(c, 1.8 * R, 1.8 * R);
            // Path angles count counter-clockwise while QPainter::rotate turns clockwise, hence
            // the negated angle here and the plain one in the rotate calls below. For v = 10 the
            // arc starts 10 degrees above 3 o'clock and ends 10 degrees below 9 o'clock, in step
            // with the turned horizon.
            half.arcMoveTo(ring, -thetaDeg);
            half.arcTo(ring, -thetaDeg, -180.0);  // clockwise on screen, through 6 o'clock
            p.strokePath(half, QPen(toQColor(colorWithOpacity(arc, 0.85)), b, Qt::SolidLine, Qt::FlatCap));
            if (t > 0.4) {
                // Half the glow's pen width of 2.2b. The bounding rectangle covers only the centre
                // line of the arc, so without this the wide stroke would reach outside the stated
                // bounds.
                const double grow = 1.1 * b;
                canvas_.drawBlurred(half.boundingRect().adjusted(-grow, -grow, grow, grow), b, [&](QPainter& layer) {
                    layer.strokePath(
                        half, QPen(toQColor(colorWithOpacity(arc, 0.12 * t)), 2.2 * b, Qt::SolidLine, Qt::FlatCap));
                });
            }
        }

        const double r = 0.76 * R;
        this->face(c, r);

        if (settings.showHorizon() && known) {
            // The sky and the ground are the halves of the disc they are clipped to, and the horizon
            // line the band of its pen across it (a band this thin meets the circle square to within
            // a hundredth of a pixel): filled as those shapes through our own coverage fill, with no
            // clip, where Qt would hand each fill under a clip path to its fill threads (on one
            // painting core, a thread wake-up each).
            const double disc = 0.95 * r;
            const QRectF round(-disc, -disc, 2.0 * disc, 2.0 * disc);
            // Both halves start at the left end of the diameter. A sweep of -180 runs over the top
            // for the sky and +180 runs under the bottom for the ground; closing each path adds
            // the diameter as its straight edge.
            QPainterPath sky(QPointF(-disc, 0.0));
            sky.arcTo(round, 180.0, -180.0);
            sky.closeSubpath();
            QPainterPath ground(QPointF(-disc, 0.0));
            ground.arcTo(round, 180.0, 180.0);
            ground.closeSubpath();
            const double line = 0.03 * r * f;
            QPainterPath horizon;
            horizon.addRect(QRectF(-disc, -line / 2.0, 2.0 * disc, line));
            // Simple shapes: either rule fills them alike, and our fill takes the winding one.
            for (QPainterPath* shape : {&sky, &ground, &horizon}) {
                shape->setFillRule(Qt::WindingFill);
            }
            const QColor skyColor = toQColor(colorWithOpacity(style_.sky, 0.35));
            const QColor groundColor = toQColor(colorWithOpacity(style_.ground, 0.4));
            const QColor lineColor = toQColor(colorWithOpacity(style_.horizon, 0.45));
            // From here the shapes are in dial coordinates, with the origin at the centre and the
            // horizon along y = 0; the translation comes first so that the rotation turns about
            // the dial's centre.
            p.save();
            p.translate(c);
            p.rotate(thetaDeg);
            // The result for the sky picks the route: once it is filled, the ground and the line
            // follow as shapes, each with its own way back to Qt's fill. If it is refused, nothing
            // has been drawn yet and the clipped version draws the three from the start.
            if (fillPathOnImage(p, sky, skyColor)) {
                fillShape(ground, groundColor);
                fillShape(horizon, lineColor);
            } else {
                // Where our fill does not take the painter (a caller's clip, another device), the
                // rectangles and the line under the disc's clip, as drawn.
                QPainterPath clip;
                clip.addEllipse(QPointF(), disc, disc);
                // Intersecting keeps a clip the caller has set, and the restore below drops the
                // disc's part of it. The rectangles reach out to 1.3r, well past the disc, so it
                // is this clip that gives them their round edge.
                p.setClipPath(clip, Qt::IntersectClip);
                p.fillRect(QRectF(QPointF(-1.3 * r, -1.3 * r), QPointF(1.3 * r, 0)), skyColor);
                p.fillRect(QRectF(QPointF(-1.3 * r, 0), QPointF(1.3 * r, 1.3 * r)), groundColor);
                p.setPen(QPen(lineColor, line));
                p.drawLine(QPointF(-r, 0), QPointF(r, 0));
            }
            p.restore();
        }

        if (known) {
            // The vehicle is drawn around the origin, so the same translation and rotation as for
            // the horizon keep the two turning together.
            p.save();
            p.translate(c);
            p.rotate(thetaDeg);
            if (kind == DialKind::pitch) {
                sideView(0.92 * r);
            } else {
                frontView(0.88 * r);
            }
            // Restored before the readout, so the number stays upright and its position is given
            // in canvas coordinates again.
            p.restore();
            if (settings.showNumericReadout()) {
                const QString text = QString::fromStdString(fourByFourReadoutText(v));
                const QPointF at(c.x(), c.y() + 0.62 * r);
                const double size = std::max(0.22 * r, 8.0);
                paintOverlayText(canvas_, text, at, OverlayTextAlign::centre, style_.readout, 700, size);
                // The glow is a second pass of the same text at the same spot, laid over the first
                // at opacity 0.4; text, place and size must match or the two would show apart.
                if (style_.glowEnabled) {
                    paintOverlayText(canvas_, text, at, OverlayTextAlign::centre, colorWithOpacity(style_.glow, 0.4),
                                     700, size);
                }
            }
        }
    }

    // The bezel and the track ring under the tilt arc.
    void base(Canvas& canvas, const QPointF& c, double R) const {
        // The bezel disc of radius 1.02R ends where the track does (0.9R plus half of 0.24R), and
        // the track is stroked over it. The tilt arc later uses the same radius and width, so
        // changing one of these numbers means changing it in dial too.
        QPainter& p = canvas.painter();
        p.setPen(Qt::NoPen);
        p.setBrush(toQColor(style_.bezel));
        p.drawEllipse(c, 1.02 * R, 1.02 * R);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(toQColor(colorWithOpacity(style_.track, 0.6)), 0.24 * R));
        p.drawEllipse(c, 0.9 * R, 0.9 * R);
    }

    // The ticks, their glow and the numbers, over the face and the horizon.
    void markings(Canvas& canvas, const QPointF& c, double R, double range, GaugeMarkingsSide side) const {
        // This has to come before the rounding below, since lround has no defined result for a
        // number that is not finite.
        if (!std::isfinite(range)) {
            return;
        }
        QPainter& p = canvas.painter();
        // The inner edge and the width of the ring that base and dial draw, so the ticks and
        // numbers are placed as fractions of the band.
        const double ri = 0.78 * R;
        const double k = 0.24 * R;
        const double f = style_.strokeWeight;
        // Counted with integers: the settings keep the range within 10..90.
        const int n = static_cast<int>(std::lround(clampDouble(range, 0.0, 360.0)));
        // The steps start from -n, so ticks meet zero and the tens when the range is a multiple of
        // 5: a range of 30 gives 13 ticks from -30 to 30, of which 7 are numbered.
        for (int m = -n; m <= n; m += 5) {
            // Positive marks lie above the horizontal on either side: for m = 10 the left side
            // uses 190 degrees and the right side -10, and both point upwards on screen.
            const double angle = side == GaugeMarkingsSide::left ? 180.0 + m : -static_cast<double>(m);
            const bool major = m % 10 == 0;
            const QPointF from = fourByFourPitchRollPolar(c, ri + 0.03 * k, angle);
            // The numbered ticks are the shorter ones, 0.09k long against 0.17k; their number is
            // centred further out, at 0.55k.
            const QPointF to = fourByFourPitchRollPolar(c, ri + (major ? 0.12 : 0.2) * k, angle);
            p.setPen(QPen(toQColor(colorWithOpacity(style_.horizon, major ? 0.55 : 0.4)), 0.04 * k * f));
            p.drawLine(from, to);
            if (style_.glowEnabled) {
                // The two ends can come in any order along x and y, so the rectangle is normalized
                // first. The margin also gives it some area when the tick is level, as at m = 0,
                // where it would otherwise have almost no height.
                canvas.drawBlurred(QRectF(from, to).normalized().adjusted(-0.1 * k, -0.1 * k, 0.1 * k, 0.1 * k),
                                   0.06 * k, [&](QPainter& layer) {
                                       layer.setPen(QPen(toQColor(colorWithOpacity(style_.glow, 0.25)), 0.08 * k));
                                       layer.drawLine(from, to);
                                   });
            }
            if (major) {
                // The sign is dropped, so 20 is printed on both sides of zero.
                paintOverlayText(canvas, QString::number(std::abs(m)),
                                 fourByFourPitchRollPolar(c, ri + 0.55 * k, angle), OverlayTextAlign::centre,
                                 style_.readout, 700, std::max(0.46 * k, 6.0));
            }
        }
    }

private:
    // The face's radial gradient costs a square root a pixel and goes through Qt's fill threads;
    // the disc is kept as a raster per radius, look, device scale and sub-pixel place (the two
    // dials often share one) and laid down as an image.
    void face(const QPointF& c, double r) {
        QPainter& p = canvas_.painter();
        const auto draw = [&](QPainter& target, const QPointF& at) {
            QRadialGradient gradient(at, r);
            gradient.setColorAt(0.0, toQColor(style_.faceCentre));
            gradient.setColorAt(1.0, toQColor(style_.faceEdge));
            target.setPen(Qt::NoPen);
            target.setBrush(gradient);
            target.drawEllipse(at, r, r);
        };
        // One unit beyond the radius leaves room for the antialiased rim, which would otherwise be
        // cut at the raster's edge.
        const double reach = r + 1.0;
        char key[96];
        // The two gradient colours and the radius are what draw reads besides its position;
        // anything else it comes to depend on belongs in this key.
        std::snprintf(key, sizeof key, "face|%08x|%08x|%.9g", static_cast<unsigned>(style_.faceCentre),
                      static_cast<unsigned>(style_.faceEdge), r);
        p.save();
        // Moves the origin to the top left corner of the raster's box, so that the disc centred at
        // (reach, reach) inside it lands on c.
        p.translate(c.x() - reach, c.y() - reach);
        const bool kept = fourByFourFaceRasters().drawThroughRaster(
            p, QSizeF(2.0 * reach, 2.0 * reach), {}, key,
            [&](QPainter& raster) { draw(raster, QPointF(reach, reach)); });
        p.restore();
        // The painter is already restored here, so the direct drawing takes the dial's own centre.
        if (!kept) {
            draw(p, c);
        }
    }

    // Our own coverage fill where it takes the painter, else Qt's.
    void fillShape(const QPainterPath& path, const QColor& color) {
        QPainter& p = canvas_.painter();
        if (!fillPathOnImage(p, path, color)) {
            p.fillPath(path, color);
        }
    }

    void fillCircle(const QPointF& c, double radius, ArgbColor color) {
        QPainter& p = canvas_.painter();
        p.setPen(Qt::NoPen);
        p.setBrush(toQColor(color));
        p.drawEllipse(c, radius, radius);
    }

    // The line widths scale with the vehicle's size and the style's stroke weight, so a vehicle
    // keeps its proportions on a dial of another size.
    void vehiclePaints(double x, QBrush& bodyFill, QPen& outline, QPen& tyre) const {
        bodyFill = QBrush(toQColor(colorWithOpacity(style_.body, 0.9)));
        outline = QPen(toQColor(style_.outline), 0.025 * x * style_.strokeWeight);
        tyre = QPen(toQColor(style_.tyre), 0.025 * x * style_.strokeWeight);
    }

    // The order matters: the filled disc first, the tyre's ring over its edge, and the hub last on
    // top. Pen and brush are set at each step because fillCircle leaves its own behind.
    void wheel(const QPointF& at, double radius, double hubRadius, const QBrush& bodyFill, const QPen& tyre) {
        QPainter& p = canvas_.painter();
        p.setPen(Qt::NoPen);
        p.setBrush(bodyFill);
        p.drawEllipse(at, radius, radius);
        p.setPen(tyre);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(at, radius, radius);
        fillCircle(at, hubRadius, style_.hub);
    }

    // The blur radius and the margin here are mirrored in outlineGlows, which sizes the sprite's
    // bounds from 0.04x and 0.05x; the two must change together.
    void glowStroke(Canvas& target, const QPainterPath& path, double x) const {
        target.drawBlurred(path.boundingRect().adjusted(-0.05 * x, -0.05 * x, 0.05 * x, 0.05 * x), 0.04 * x,
                           [&](QPainter& layer) {
                               layer.strokePath(path, QPen(toQColor(colorWithOpacity(style_.glow, 0.3)), 0.06 * x));
                           });
    }

    // The vehicle's outline glows turn with it and change with nothing else: blurred once upright
    // and laid down turned, frame after frame.
    void outlineGlows(const char* view, double x, const std::vector<QPainterPath>& outlines) {
        const auto draw = [&](Canvas& target) {
            for (const QPainterPath& outline : outlines) {
                glowStroke(target, outline, x);
            }
        };
        // The square root of the determinant gives the mean scale of the transform and is not
        // affected by rotation: scaling both axes by 2 gives a determinant of 4 and a scale of 2.
        const double deviceScale = std::sqrt(std::fabs(canvas_.painter().deviceTransform().determinant()));
        // The blur margin and the 2 extra are in device pixels, so they are divided by the scale
        // to get back to vehicle units. The lower bound on the divisor avoids dividing by zero
        // under a collapsed transform.
        const double reach =
            0.05 * x + (blurMarginForSigma(0.04 * x * deviceScale) + 2.0) / std::max(deviceScale, 1e-9);
        QRectF bounds;
        for (const QPainterPath& outline : outlines) {
            bounds |= outline.boundingRect().adjusted(-reach, -reach, reach, reach);
        }
        char key[96];
        // The view name and x stand in for the outlines, whose shapes depend on nothing else. The
        // angle is left out so that one sprite serves while the vehicle turns; an outline that
        // took its shape from another setting would need that setting here.
        std::snprintf(key, sizeof key, "%s|%08x|%.9g", view, static_cast<unsigned>(style_.glow), x);
        if (!fourByFourOutlineGlows().drawTurned(canvas_, bounds, key, draw)) {
            draw(canvas_);
        }
    }

    // Coordinates are fractions of x, with negative y upwards. The body spans -0.19x to 0.09x and
    // the cabin's foot at -0.10x lies inside it, so the two join without a gap. The wheels come
    // last and cover the body's lower edge and its glow.
    void sideView(double x) {
        QPainter& p = canvas_.painter();
        QBrush bodyFill;
        QPen outline;
        QPen tyre;
        vehiclePaints(x, bodyFill, outline, tyre);
        QPainterPath body;
        body.addRoundedRect(centredRect(QPointF(0, -0.05 * x), 0.86 * x, 0.28 * x), 0.08 * x, 0.08 * x);
        p.fillPath(body, bodyFill);
        p.strokePath(body, outline);
        QPainterPath cabin;
        cabin.addPolygon(QPolygonF({QPointF(-0.25 * x, -0.10 * x), QPointF(-0.06 * x, -0.30 * x),
                                    QPointF(0.22 * x, -0.30 * x), QPointF(0.28 * x, -0.10 * x)}));
        cabin.closeSubpath();
        p.fillPath(cabin, bodyFill);
        p.strokePath(cabin, outline);
        QPainterPath window;
        window.addPolygon(QPolygonF({QPointF(-0.18 * x, -0.12 * x), QPointF(-0.03 * x, -0.27 * x),
                                     QPointF(0.18 * x, -0.27 * x), QPointF(0.22 * x, -0.12 * x)}));
        window.closeSubpath();
        p.fillPath(window, toQColor(colorWithOpacity(style_.window, 0.6)));
        if (style_.glowEnabled) {
            outlineGlows("side", x, {body, cabin});
        }
        for (const double wx : {-0.24, 0.24}) {
            wheel(QPointF(wx * x, 0.14 * x), 0.11 * x, 0.06 * x, bodyFill, tyre);
        }
    }

    // Built like the side view, but only the body has a glow. The windscreen runs from -0.27x to
    // -0.13x and so rises 0.03x above the body's top at -0.24x; the wheels, drawn last, overlap
    // the lower corners.
    void frontView(double x) {
        QPainter& p = canvas_.painter();
        QBrush bodyFill;
        QPen outline;
        QPen tyre;
        vehiclePaints(x, bodyFill, outline, tyre);
        QPainterPath body;
        body.addRoundedRect(centredRect(QPointF(0, -0.02 * x), 0.62 * x, 0.44 * x), 0.08 * x, 0.08 * x);
        p.fillPath(body, bodyFill);
        p.strokePath(body, outline);
        QPainterPath screen;
        screen.addRoundedRect(centredRect(QPointF(0, -0.2 * x), 0.45 * x, 0.14 * x), 0.04 * x, 0.04 * x);
        p.fillPath(screen, toQColor(colorWithOpacity(style_.window, 0.6)));
        const QColor grille = toQColor(style_.grille);
        p.fillRect(centredRect(QPointF(0, 0), 0.1 * x, 0.24 * x), grille);
        p.fillRect(centredRect(QPointF(-0.13 * x, 0), 0.07 * x, 0.22 * x), grille);
        p.fillRect(centredRect(QPointF(0.13 * x, 0), 0.07 * x, 0.22 * x), grille);
        for (const double lx : {-0.24, 0.24}) {
            QPainterPath lamp;
            lamp.addRoundedRect(centredRect(QPointF(lx * x, -0.06 * x), 0.08 * x, 0.06 * x), 0.02 * x, 0.02 * x);
            p.fillPath(lamp, toQColor(colorWithOpacity(style_.lamps, 0.7)));
        }
        if (style_.glowEnabled) {
            outlineGlows("front", x, {body});
        }
        for (const double wx : {-0.22, 0.22}) {
            wheel(QPointF(wx * x, 0.24 * x), 0.1 * x, 0.05 * x, bodyFill, tyre);
        }
    }

    Canvas& canvas_;
    const FourByFourStyleValues& style_;
};

// Draws `draw` through the kept raster of `key` (on a canvas over the raster), or directly where
// the device keeps none.
void drawFourByFourStatic(Canvas& canvas, const QSizeF& size, const std::string& key,
                          const std::function<void(Canvas&)>& draw) {
    // The raster has a painter of its own, so a second Canvas is wrapped around it, and draw must
    // use the canvas it is given.
    const auto throughRaster = [&](QPainter& target) {
        Canvas raster(target);
        draw(raster);
    };
    // A false return means nothing was laid down, and the element is then drawn directly on the
    // frame.
    if (!fourByFourStaticRasters().drawThroughRaster(canvas.painter(), size, {}, key, throughRaster)) {
        draw(canvas);
    }
}

}  // namespace

// Returns a reference to a static table, so the caller may hold it for as long as it likes. The
// tables are filled by position and must follow the order of the struct's members. A style without
// a case of its own gets the classic table.
const FourByFourStyleValues& fourByFourStyleValues(FourByFourGaugeStyle style) {
    static const FourByFourStyleValues classic{
        false,       0x00000000u, 0xFFE2E8F0u, 0xFFE2E8F0u, 1.0,         0xFF111827u, 0xFF1E293Bu,
        0xFFCC3300u, 0xFFFF1744u, 0xFF2A3444u, 0xFF0F1622u, 0xFF3B5998u, 0xFF2D3748u, 0xFFF8FAFCu,
        0xFFF1F5F9u, 0xFF0F172Au, 0xFF64748Bu, 0xFFCBD5E1u, 0xFFFDE68Au, 0xFF334155u, 0xFF1E293Bu};
    static const FourByFourStyleValues retro{
        false,       0x00000000u, 0xFFF5EDE0u, 0xFFF5F0E8u, 1.25,        0xFF1C1916u, 0xFF2A2520u,
        0xFFCC4400u, 0xFFEF5350u, 0xFF2E2824u, 0xFF181412u, 0xFF3D5A80u, 0xFF3E3028u, 0xFFF5F0E8u,
        0xFFF5F0E8u, 0xFF1C1916u, 0xFF7A6E60u, 0xFFD8CFC0u, 0xFFFDE68Au, 0xFF3A3228u, 0xFF2A2520u};
    static const FourByFourStyleValues neon{
        true,        0xFF00E5FFu, 0xFF00E5FFu, 0xFF00E5FFu, 0.9,         0xFF0A0A0Fu, 0xFF111118u,
        0xFF00E5FFu, 0xFFE040FBu, 0xFF0F0F18u, 0xFF06060Cu, 0xFF004D5Au, 0xFF0A1A1Eu, 0xFF00E5FFu,
        0xFF00E5FFu, 0xFF00B8D4u, 0xFF006A7Au, 0xFF006A7Au, 0xFF00E5FFu, 0xFF004D5Au, 0xFF004D5Au};
    switch (style) {
        case FourByFourGaugeStyle::retro:
            return retro;
        case FourByFourGaugeStyle::neon:
            return neon;
        case FourByFourGaugeStyle::classic:
            break;
    }
    return classic;
}

std::string fourByFourReadoutText(double valueDeg) {
    return (valueDeg >= 0.0 ? "+" : "") + formatFixed(valueDeg, 1) + "\u00B0";
}

// Either pointer may be null: paint then works from default settings or a default snapshot.
FourByFourPitchRollPainter::FourByFourPitchRollPainter(TelemetrySnapshot::Ptr snapshot,
                                                       FourByFourTiltSettings::Ptr settings, FourByFourGaugeMode mode)
    : snapshot_(std::move(snapshot)), settings_(std::move(settings)), mode_(mode) {}

void FourByFourPitchRollPainter::paint(Canvas& canvas, const QSizeF& size) const {
    const double w = size.width();
    const double h = size.height();
    // Returns before the canvas is saved, so save and restore stay paired. The sizes are tested as
    // finite first because they go on into the geometry and the raster keys.
    if (!std::isfinite(w) || !std::isfinite(h) || !(w > 40.0) || !(h > 24.0)) {
        return;
    }
    // Both are copied once, so the layers of this frame draw from the same values.
    const FourByFourTiltSettings settings = settings_ ? *settings_ : FourByFourTiltSettings{};
    const TelemetrySnapshot snapshot = snapshot_ ? *snapshot_ : TelemetrySnapshot{};
    const FourByFourStyleValues& style = fourByFourStyleValues(settings.style());
    canvas.save();
    canvas.painter().setRenderHint(QPainter::Antialiasing);
    DialDrawing drawing(canvas, style);
    struct Dial {
        QPointF centre;
        double radius = 0.0;
        double value = 0.0;
        double range = 0.0;
        GaugeMarkingsSide side = GaugeMarkingsSide::left;
        DialKind kind = DialKind::pitch;
    };
    const Dial pitch{{},
                     0.0,
                     snapshot.fourByFourPitchDeg,
                     settings.pitchDialRangeDeg(),
                     settings.pitchMarkingsSide(),
                     DialKind::pitch};
    const Dial roll{
        {}, 0.0, snapshot.fourByFourRollDeg, settings.rollDialRangeDeg(), settings.rollMarkingsSide(), DialKind::roll};
    std::vector<Dial> dials;
    double titleScale = 0.0;
    if (mode_ == FourByFourGaugeMode::dual) {
        // At 380 by 200 the scale is 1 and R is min(83.6, 72) = 72. The centres are then 182.4
        // apart and the bezels take 73.44 each, which leaves about 35 between the dials for the
        // titles.
        titleScale = clampDouble(std::min(w / 380.0, h / 200.0), 0.45, 3.8);
        const double R = clampDouble(std::min(0.22 * w, 0.36 * h), 24.0, 140.0);
        dials = {pitch, roll};
        dials[0].centre = QPointF(0.26 * w, 0.5 * h);
        dials[1].centre = QPointF(0.74 * w, 0.5 * h);
        dials[0].radius = dials[1].radius = R;
    } else {
        dials = {mode_ == FourByFourGaugeMode::pitch ? pitch : roll};
        dials[0].centre = QPointF(w / 2.0, h / 2.0);
        // With the bezel at 1.02R, the dial takes about 0.44 of the shorter side from the centre,
        // so it stays inside the box.
        dials[0].radius = 0.43 * std::min(w, h);
    }
    // Seventeen significant digits tell any two different doubles apart, so two close ranges
    // cannot end up sharing one raster.
    auto keyNumber = [](double value) { return QString::number(value, 'g', 17).toStdString(); };
    std::string key = keyNumber(static_cast<double>(settings.style())) + "|" + keyNumber(static_cast<double>(mode_));
    // Range and side are what the still layers read from each dial apart from its place, which
    // follows from the size and the mode. A new setting that alters the base or the markings has
    // to be added here, or an old raster would go on being shown.
    for (const Dial& dial : dials) {
        key += "|" + keyNumber(dial.range) + "|" + keyNumber(static_cast<double>(dial.side == GaugeMarkingsSide::left));
    }
    drawFourByFourStatic(canvas, size, "base|" + key, [&](Canvas& target) {
        // The hint set on the frame's painter does not reach the raster's own painter, so it is
        // set again inside the callback.
        target.painter().setRenderHint(QPainter::Antialiasing);
        for (const Dial& dial : dials) {
            drawing.base(target, dial.centre, dial.radius);
        }
    });
    for (const Dial& dial : dials) {
        drawing.dial(dial.centre, dial.radius, dial.value, dial.range, dial.kind, settings);
    }
    // The markings lie within the band of the tilt arc, so this layer has to follow the dial loop;
    // otherwise the arc would be painted over the ticks and numbers.
    drawFourByFourStatic(canvas, size, "over|" + key, [&](Canvas& target) {
        target.painter().setRenderHint(QPainter::Antialiasing);
        for (const Dial& dial : dials) {
            drawing.markings(target, dial.centre, dial.radius, dial.range, dial.side);
        }
        if (mode_ == FourByFourGaugeMode::dual) {
            // At a height of 200 the height terms win at scale 1: 16 against 10 for the upper
            // line, and 10 against 7.5 for the lower one.
            paintOverlayText(target, QStringLiteral("4x4"), QPointF(0.5 * w, 0.42 * h), OverlayTextAlign::centre,
                             style.title, 800, std::max(10.0 * titleScale, 0.08 * h));
            paintOverlayText(target, QStringLiteral("TILT"), QPointF(0.5 * w, 0.55 * h), OverlayTextAlign::centre,
                             colorWithOpacity(style.title, 0.7), 600, std::max(7.5 * titleScale, 0.05 * h));
        }
    });
    canvas.restore();
}

// The cast relies on the caller comparing painters of this same class. Only the two tilt angles of
// the snapshot are compared, so a new snapshot with other telemetry changed does not by itself
// cause a repaint; a telemetry value newly used in paint must be added here.
bool FourByFourPitchRollPainter::shouldRepaint(const CanvasPainter& previous) const {
    const auto& other = static_cast<const FourByFourPitchRollPainter&>(previous);
    const double pitch = snapshot_ ? snapshot_->fourByFourPitchDeg : 0.0;
    const double roll = snapshot_ ? snapshot_->fourByFourRollDeg : 0.0;
    const double otherPitch = other.snapshot_ ? other.snapshot_->fourByFourPitchDeg : 0.0;
    const double otherRoll = other.snapshot_ ? other.snapshot_->fourByFourRollDeg : 0.0;
    return numberChanged(pitch, otherPitch) || numberChanged(roll, otherRoll) ||
           objectChanged(settings_, other.settings_) || valueChanged(mode_, other.mode_);
}

}  // namespace orvelle
