/*
 * Paints what goes with an animated text besides its glyphs: a background shape, and the tools
 * that follow the animation, such as a beam, a caret or a growing underline. Both entry points
 * take a finished AiTextLayout and derive their geometry from its bounds and units, with most
 * sizes scaled by the font size. The background picks one branch by shape name. The tools depend
 * on the frame's phase and clip time, and a beam is placed at the unit where the animation front
 * stands. Each entry point saves the canvas before it changes painter state and restores it at the
 * end.
 */
#include "text/paint/text_ai_decorations.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

#include "canvas/paint/canvas.h"
#include "canvas/paint/canvas_color.h"
#include "core/clamp.h"
#include "text/model/text_ai_preset_state.h"
#include "text/model/text_ai_primitives.h"

namespace orvelle {
namespace {

// Used for the underline, the caret and the lowerThird stripe when no accent colour is given.
constexpr ArgbColor kToolAccent = 0xFF22D3EEu;
// Used when a beam has no colour of its own.
constexpr ArgbColor kBeamColor = 0xFF39FF14u;

// The first entry is the fallback for unknown names. A name added here also needs a branch in
// paintTextBackground, or nothing is drawn for it.
constexpr std::array<std::string_view, 16> kBackgroundShapes = {
    "rect",        "circle",   "burst",   "speech",  "ribbon",     "underline", "brackets", "tag",
    "highlighter", "scribble", "sticker", "callout", "lowerThird", "tape",      "badge",    "thought"};

ArgbColor textAiDecorationsArgb(int64_t color) {
    // Going through uint64_t makes the masking well defined for negative values too; the low 32
    // bits are the ARGB colour.
    return static_cast<ArgbColor>(static_cast<uint64_t>(color) & 0xFFFFFFFFu);
}

// A length from a style value, kept within ±limit; NaN is no length.
double boundLength(double pixels, double limit) {
    // Comparisons with NaN are false, so std::max and std::min would pass it on into the geometry.
    if (std::isnan(pixels)) {
        return 0.0;
    }
    return std::min(std::max(pixels, -limit), limit);
}

QPainterPath polygonPath(std::initializer_list<QPointF> points) {
    QPainterPath path;
    bool first = true;
    for (const QPointF& point : points) {
        if (first) {
            path.moveTo(point);
            first = false;
        } else {
            path.lineTo(point);
        }
    }
    path.closeSubpath();
    return path;
}

QPainterPath roundedRect(const QRectF& rect, double radius) {
    QPainterPath path;
    // A negative radius becomes 0, and Qt itself limits a large one to half of each side.
    path.addRoundedRect(rect, std::max(0.0, radius), std::max(0.0, radius));
    return path;
}

// `points` counts the vertices, outer and inner together, so 28 gives 14 tips. It must be even, or
// two outer vertices would meet where the path closes. The first vertex is at the top, as the
// angle starts at −90°.
QPainterPath starPolygon(const QPointF& center, int points, double outer, double inner, double ySquash) {
    QPainterPath path;
    for (int i = 0; i < points; ++i) {
        const double angle = static_cast<double>(i) / points * 2.0 * std::numbers::pi - std::numbers::pi / 2.0;
        const double radius = i % 2 == 0 ? outer : inner;
        const QPointF point(center.x() + std::cos(angle) * radius, center.y() + std::sin(angle) * radius * ySquash);
        if (i == 0) {
            path.moveTo(point);
        } else {
            path.lineTo(point);
        }
    }
    path.closeSubpath();
    return path;
}

void fill(QPainter& painter, const QPainterPath& path, const QBrush& brush) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(brush);
    painter.drawPath(path);
}

void stroke(QPainter& painter, const QPainterPath& path, const QColor& color, double width) {
    QPen pen(color, width);
    // Qt's default square cap would lengthen an open line by half the pen width at each end.
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

bool hasBehavior(const TextAiAnim& anim, std::string_view name) {
    return std::any_of(anim.behaviors().begin(), anim.behaviors().end(), [name](const TextAiBehavior& behavior) {
        // Compares the name that knownBehaviorName returns, not the stored one.
        return knownBehaviorName(behavior.name()) == std::optional<std::string_view>(name);
    });
}

QColor withAlpha(ArgbColor color, double alpha) {
    return toQColor(colorWithOpacity(color, alpha));
}

// The writing tool of a beam style at the front point F; false when the style has no drawing.
bool paintBeamTool(QPainter& painter, std::string_view style, const QPointF& f, ArgbColor c, double fs,
                   const AiTextLayout& layout, const QSizeF& canvasSize, double blurLimit, Canvas& canvas) {
    if (style == "laser") {
        // The ray comes from a fixed point just above the top edge, at 85% of the canvas width,
        // and only its other end follows the front.
        const QPointF s(0.85 * canvasSize.width(), -6.0);
        QLinearGradient gradient(s, f);
        gradient.setColorAt(0.0, withAlpha(c, 0.0));
        gradient.setColorAt(0.65, toQColor(c));
        gradient.setColorAt(1.0, Qt::white);
        QPen pen(QBrush(gradient), 0.08 * fs);
        pen.setCapStyle(Qt::FlatCap);
        const double sigma = std::min(0.2 * fs, blurLimit);
        // The layer has to hold the pen width and the blur around the line, or the soft edge would
        // be cut off. The rectangle is normalized first because the front is often left of the
        // start, which would give a negative width.
        const double reach = pen.widthF() + blurMarginForSigma(sigma);
        LayerPaint paint;
        paint.blurSigmaX = sigma;
        paint.blurSigmaY = sigma;
        // 0.2 font sizes of blur: wide from a 30 px font on, made at the reduced size.
        drawThroughLayer(canvas, QRectF(s, f).normalized().adjusted(-reach, -reach, reach, reach), paint,
                         [&](Canvas& inner) {
                             QPainter& layer = inner.painter();
                             // The layer's painter is set up here, since the line is drawn on the
                             // inner canvas and not with the outer painter.
                             layer.setRenderHint(QPainter::Antialiasing);
                             layer.setPen(pen);
                             layer.drawLine(s, f);
                         });
        return true;
    }
    if (style == "scanBar") {
        // The height and vertical middle come from the whole text, so the bar crosses all lines
        // and only its x follows the front.
        const double height = 2.8 * layout.height;
        const double width = 0.36 * fs;
        const QRectF bar(f.x() - width / 2.0, layout.bounds.center().y() - height / 2.0, width, height);
        QLinearGradient gradient(QPointF(bar.left(), bar.center().y()), QPointF(bar.right(), bar.center().y()));
        gradient.setColorAt(0.0, withAlpha(c, 0.0));
        gradient.setColorAt(0.5, withAlpha(c, 0.55));
        gradient.setColorAt(1.0, withAlpha(c, 0.0));
        painter.fillRect(bar, gradient);
        return true;
    }
    if (style == "caret") {
        // Stands a little right of the front: at a font size of 100 it spans 8.5 to 15.5 px beside
        // it and 52.5 px above and below.
        const QRectF caret(f.x() + 0.12 * fs - 0.035 * fs, f.y() - 0.525 * fs, 0.07 * fs, 1.05 * fs);
        fill(painter, roundedRect(caret, 0.03 * fs), toQColor(c));
        return true;
    }
    if (style == "marker" || style == "penNib" || style == "brush" || style == "chalk" || style == "stamp") {
        // These five styles share one nib, set up and to the right of the front. At a font size of
        // 100 it reaches from 3 px left to 39 px right of it, and from 36 to 12 px above.
        const QPointF center = f + QPointF(0.18 * fs, -0.24 * fs);
        const QRectF nib(center.x() - 0.21 * fs, center.y() - 0.12 * fs, 0.42 * fs, 0.24 * fs);
        fill(painter, roundedRect(nib, 0.06 * fs), toQColor(c));
        return true;
    }
    if (style == "spotlight") {
        // The cone has its tip on the front and opens upwards; the gradient runs the same 1.8 font
        // sizes, so the light has faded out at the wide end.
        QLinearGradient gradient(f, QPointF(f.x(), f.y() - 1.8 * fs));
        gradient.setColorAt(0.0, withAlpha(c, 0.45));
        gradient.setColorAt(1.0, withAlpha(c, 0.0));
        fill(painter,
             polygonPath({f, QPointF(f.x() - 1.4 * fs, f.y() - 1.8 * fs), QPointF(f.x() + 1.4 * fs, f.y() - 1.8 * fs)}),
             gradient);
        return true;
    }
    if (style == "magnifier") {
        QPen ring(toQColor(c), 0.07 * fs);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(f, 0.42 * fs, 0.42 * fs);
        QPen handle(toQColor(c), 0.09 * fs);
        handle.setCapStyle(Qt::FlatCap);
        painter.setPen(handle);
        // The handle starts 0.3 font sizes right and down, about 0.42 along the diagonal, which is
        // where the ring runs.
        painter.drawLine(f + QPointF(0.3 * fs, 0.3 * fs), f + QPointF(0.68 * fs, 0.68 * fs));
        return true;
    }
    // Tells the caller to leave out the glow as well.
    return false;
}

}  // namespace

std::string_view normalizeBackgroundShape(std::string_view shape) {
    for (const std::string_view known : kBackgroundShapes) {
        // The match is exact, including case. The returned view points into the constant table and
        // not at the argument, so it stays valid after the argument is gone.
        if (known == shape) {
            return known;
        }
    }
    return kBackgroundShapes[0];
}

void paintTextBackground(Canvas& canvas, const QSizeF& canvasSize, const AiTextLayout& layout,
                         const TextBackgroundStyle& background, std::optional<int64_t> accentColor, double opacity,
                         double fontSize, double accentMix) {
    const double fs = fontSize;
    const double limit = std::hypot(canvasSize.width(), canvasSize.height());
    const std::string_view shape = normalizeBackgroundShape(background.shape());
    const ArgbColor base = textAiDecorationsArgb(background.color());
    const ArgbColor accent = accentColor ? textAiDecorationsArgb(*accentColor) : defaultAccentColor(base);
    // The alpha comes from the base colour alone, whatever the accent's alpha. A base of 0xB3 is
    // 179 / 255, about 0.7, and an opacity of 0.5 makes it 0.35.
    const double baseAlpha = static_cast<double>(base >> 24) / 255.0;
    const QColor color = toQColor(colorWithOpacity(lerpColor(base, accent, accentMix), baseAlpha * opacity));
    // The padding may be negative, which draws the box inside the text bounds; the radius may not.
    const double pad = boundLength(background.paddingEm() * fs, limit);
    const double r = std::max(0.0, boundLength(background.cornerRadiusEm() * fs, limit));
    const QRectF canvasRect(QPointF(0.0, 0.0), canvasSize);
    // fillCanvas counts for the rect shape alone; the other shapes keep the padded text box.
    const QRectF box =
        background.fillCanvas() && shape == "rect" ? canvasRect : layout.bounds.adjusted(-pad, -pad, pad, pad);
    const double L = box.left(), T = box.top(), R = box.right(), B = box.bottom();
    const double w = R - L, h = B - T;
    const double cx = box.center().x(), cy = box.center().y();

    canvas.save();
    QPainter& painter = canvas.painter();
    painter.setRenderHint(QPainter::Antialiasing);
    if (shape == "rect") {
        fill(painter, roundedRect(box, r), color);
    } else if (shape == "circle") {
        // Slightly more than half the longer side: a box 190 px wide gets a radius of 100.
        const double radius = std::max(w, h) / 1.9;
        QPainterPath circle;
        circle.addEllipse(QPointF(cx, cy), radius, radius);
        fill(painter, circle, color);
    } else if (shape == "burst") {
        const double v = std::max(w, h);
        // For a longer side of 155 px the tips lie 100 px out and the notches 74; the squash then
        // flattens the star to 72% of its height.
        fill(painter, starPolygon(QPointF(cx, cy), 28, v / 1.55, 0.74 * v / 1.55, 0.72), color);
    } else if (shape == "speech") {
        // The tail starts one pixel inside the box so that no seam shows between them. Winding
        // fill is needed for that strip, because the default odd-even rule would leave the overlap
        // empty.
        QPainterPath speech = roundedRect(box, std::max(r, 0.4 * fs));
        speech.addPath(polygonPath(
            {QPointF(cx - 0.22 * w, B - 1), QPointF(cx - 0.1 * w, B - 1), QPointF(cx - 0.26 * w, B + 0.9 * fs)}));
        speech.setFillRule(Qt::WindingFill);
        fill(painter, speech, color);
    } else if (shape == "ribbon") {
        QPainterPath ribbon;
        ribbon.addRect(box);
        for (const double t : {-1.0, 1.0}) {
            const double x0 = t < 0 ? L : R;
            // The sign of t is carried into e, so one polygon serves both ends. For a box 100 px
            // high the tails reach 75 px outwards and are notched back to 41.25.
            const double e = 0.75 * h * t;
            const double v = 0.12 * h;
            ribbon.addPath(polygonPath({QPointF(x0, T + v), QPointF(x0 + e, T + v), QPointF(x0 + 0.55 * e, T + h / 2),
                                        QPointF(x0 + e, B - v), QPointF(x0, B - v)}));
        }
        ribbon.setFillRule(Qt::WindingFill);
        fill(painter, ribbon, color);
    } else if (shape == "underline") {
        // Placed from the text bounds and not from the padded box; on straight text half of the
        // padding shows at each end.
        const QRectF bar(layout.bounds.left() - 0.5 * pad, layout.bounds.bottom() + 0.12 * fs, layout.width + pad,
                         0.13 * fs);
        fill(painter, roundedRect(bar, 0.07 * fs), color);
    } else if (shape == "brackets") {
        // The arms take 28% of the shorter side, so two brackets on one side cannot meet.
        const double k = 0.28 * std::min(w, h);
        const double width = std::max(2.0, 0.09 * fs);
        // Each row is a corner and the signs that point its two arms into the box.
        const std::array<std::array<double, 4>, 4> corners = {
            {{L, T, 1, 1}, {R, T, -1, 1}, {L, B, 1, -1}, {R, B, -1, -1}}};
        for (const auto& [x, y, sx, sy] : corners) {
            QPainterPath bracket(QPointF(x + sx * k, y));
            bracket.lineTo(x, y);
            bracket.lineTo(x, y + sy * k);
            stroke(painter, bracket, color, width);
        }
    } else if (shape == "tag") {
        fill(painter,
             polygonPath(
                 {QPointF(L + 0.6 * h, T), QPointF(R, T), QPointF(R, B), QPointF(L + 0.6 * h, B), QPointF(L, cy)}),
             color);
    } else if (shape == "highlighter") {
        fill(painter,
             polygonPath({QPointF(L, T + 0.25 * h), QPointF(R, T), QPointF(R - 0.12 * fs, B - 0.02 * h),
                          QPointF(L + 0.08 * fs, B)}),
             color);
    } else if (shape == "scribble") {
        QPainterPath oval;
        const double g = 0.12 * fs;
        oval.addEllipse(box.adjusted(-g, -g, g, g));
        stroke(painter, oval, color, 0.09 * fs);
    } else if (shape == "sticker") {
        // An outline without a fill. At a font size of 100 the line is centred 14 px outside the
        // box and is 16 px wide, so it covers 6 to 22 px and leaves a gap around the box.
        const double g = 0.14 * fs;
        stroke(painter, roundedRect(box.adjusted(-g, -g, g, g), r), color, 0.16 * fs);
    } else if (shape == "callout") {
        QPainterPath callout = roundedRect(box, r);
        callout.addPath(polygonPath(
            {QPointF(R - 0.55 * fs, B), QPointF(R + 0.25 * fs, B + 0.45 * fs), QPointF(R - 0.25 * fs, B - 0.05 * fs)}));
        callout.setFillRule(Qt::WindingFill);
        fill(painter, callout, color);
    } else if (shape == "lowerThird") {
        // Uses the box for its height but spans the full canvas width.
        painter.fillRect(QRectF(0.0, T, canvasSize.width(), h), color);
        // Without an accent the stripe takes the fixed tool colour, not the one derived from the
        // background.
        const ArgbColor bar = accentColor ? textAiDecorationsArgb(*accentColor) : kToolAccent;
        painter.fillRect(QRectF(0.0, T, 0.12 * fs, h), toQColor(bar));
    } else if (shape == "tape") {
        // Moving the origin to the box centre and back makes the turn happen around that centre.
        // It is 0.04 radians, about 2.3° anticlockwise, and the restore at the end undoes it.
        painter.translate(cx, cy);
        painter.rotate(-0.04 * 180.0 / std::numbers::pi);
        painter.translate(-cx, -cy);
        painter.fillRect(box, color);
    } else if (shape == "badge") {
        const double d = std::min(w, h);
        // Twelve vertices make six tips, which reach a little past half of the shorter side.
        fill(painter, starPolygon(QPointF(cx, cy), 12, 0.56 * d, 0.45 * d, 1.0), color);
    } else if (shape == "thought") {
        QPainterPath thought;
        thought.addEllipse(box);
        thought.addEllipse(QPointF(L + 0.15 * fs, B + 0.18 * fs), 0.13 * fs, 0.13 * fs);
        thought.setFillRule(Qt::WindingFill);
        fill(painter, thought, color);
    }
    canvas.restore();
}

void paintTextAiTools(Canvas& canvas, const QSizeF& canvasSize, const AiTextLayout& layout,
                      const TextAiCompiledAnimation& compiled, double fontSize, const TextAiFramePhase& framePhase,
                      std::optional<int64_t> accentColor) {
    if (!compiled.anim) {
        return;
    }
    const TextAiAnim& anim = *compiled.anim;
    const double fs = fontSize;
    // Stays empty in the loop phase, so a beam is drawn only while the text comes in or goes out.
    std::optional<TextAiBeam> beam;
    if (framePhase.phase == TextAiRenderPhase::inPhase) {
        beam = anim.in().beam();
    } else if (framePhase.phase == TextAiRenderPhase::outPhase) {
        beam = anim.out().beam();
    }
    const bool underline = hasBehavior(anim, "underlineDraw");
    const bool caret = hasBehavior(anim, "caretBlink");
    if (!beam && !underline && !caret) {
        return;
    }
    const ArgbColor accent = accentColor ? textAiDecorationsArgb(*accentColor) : kToolAccent;
    const double clipMs = framePhase.clipMs;
    canvas.save();
    QPainter& painter = canvas.painter();
    painter.setRenderHint(QPainter::Antialiasing);
    if (underline && framePhase.phase != TextAiRenderPhase::outPhase) {
        // The length swings with the clip time over about 5.2 seconds: half the width at 0, full
        // at about 1.3 s, and none at about 3.9 s.
        const double p = clampDouble(0.5 + 0.5 * std::sin(clipMs / 1000.0 * 1.2), 0.0, 1.0);
        const QRectF& b = layout.bounds;
        const QRectF bar(b.left(), b.bottom() + 0.08 * fs, (b.right() - b.left()) * p, std::max(2.0, 0.07 * fs));
        fill(painter, roundedRect(bar, 0.04 * fs), toQColor(accent));
    }
    // On for 500 ms and off for 500 ms: at 1200 ms the floor is 2, which is even, so it shows. A
    // beam replaces this caret even if its style has no drawing.
    if (caret && !beam && static_cast<int64_t>(std::floor(clipMs / 500.0)) % 2 == 0) {
        // Searching from the end skips trailing blanks, so the caret stands after the last visible
        // glyph; a text of blanks gets none.
        const auto last = std::find_if(layout.units.rbegin(), layout.units.rend(),
                                       [](const AiGlyphUnit& unit) { return !unit.isSpace; });
        if (last != layout.units.rend()) {
            const double width = std::max(2.0, 0.07 * fs);
            const double x = last->center.x() + last->width / 2.0 + 0.08 * fs;
            const QRectF bar(x - width / 2.0, last->center.y() - 0.525 * fs, width, 1.05 * fs);
            fill(painter, roundedRect(bar, 0.03 * fs), toQColor(accent));
        }
    }
    if (beam) {
        const auto front = animationFront(compiled, framePhase, layout.glyphCount);
        // A missing front and a front without a matching unit both end as end(), so the check
        // below also guards the reads of front.
        const auto unit = front
                              ? std::find_if(layout.units.begin(), layout.units.end(),
                                             [&](const AiGlyphUnit& candidate) {
                                                 return !candidate.isSpace && candidate.glyphIndex == front->unitIndex;
                                             })
                              : layout.units.end();
        if (unit != layout.units.end()) {
            // The same point that frontPosition computes: the centre of the unit at progress 0.5,
            // its edges at 0 and 1.
            const QPointF f(unit->center.x() + (front->progress - 0.5) * unit->width, unit->center.y());
            const ArgbColor c = beam->color() ? textAiDecorationsArgb(*beam->color()) : kBeamColor;
            const double blurLimit = std::hypot(canvasSize.width(), canvasSize.height());
            // The tools leave their own pen and brush on the painter, and this pair of save and
            // restore keeps those changes local.
            painter.save();
            if (paintBeamTool(painter, beam->style(), f, c, fs, layout, canvasSize, blurLimit, canvas)) {
                // Drawn after the tool, so it lies on top of it. The last stop is transparent at
                // the circle's radius, so the glow ends without a visible edge.
                QRadialGradient glow(f, 0.5 * fs);
                glow.setColorAt(0.0, Qt::white);
                glow.setColorAt(0.35, toQColor(c));
                glow.setColorAt(1.0, withAlpha(c, 0.0));
                QPainterPath circle;
                circle.addEllipse(f, 0.5 * fs, 0.5 * fs);
                fill(canvas.painter(), circle, glow);
            }
            painter.restore();
        }
    }
    canvas.restore();
}

}  // namespace orvelle
