/*
 * Draws short texts as seven-segment bars and dots, and measures how wide they will be. Measuring
 * and drawing both take their advances from segmentGlyphWidth and the same gap factor, so a width
 * given by segmentTextWidth is the width drawSegmentText covers before it shrinks the text. Both
 * drawing functions check their rectangle, collect shapes through addSegmentGlyph and hand one
 * finished path to fillPath. That path has to be set to winding fill before shapes go in, because
 * addSegmentGlyph leaves the rule to its caller.
 */
#include "painters/paint/seven_segment_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <QPainter>

#include "canvas/paint/canvas.h"

namespace orvelle {

namespace {

constexpr double kGapFactor = 0.08;

// Segment bits: a b c d e f g.
enum Segment : uint8_t { a = 1, b = 2, c = 4, d = 8, e = 16, f = 32, g = 64 };

// Gives a bit mask: '1' is b | c, so 2 + 4 = 6, and '-' is g alone, 64. A result of 0 means no
// bars, and addSegmentGlyph then adds nothing while the character still takes up its width.
uint8_t litSegments(QChar character) {
    static constexpr uint8_t kDigits[10] = {
        a | b | c | d | e | f, b | c,         a | b | g | e | d,
        a | b | g | c | d,     f | g | b | c, a | f | g | c | d,
        a | f | g | c | d | e, a | b | c,     a | b | c | d | e | f | g,
        a | b | c | d | f | g,
    };
    if (character >= QLatin1Char('0') && character <= QLatin1Char('9')) {
        return kDigits[character.unicode() - '0'];
    }
    return character == QLatin1Char('-') ? g : 0;
}

bool sevenSegmentTextFiniteRect(const QRectF& rect) {
    return std::isfinite(rect.left()) && std::isfinite(rect.top()) && std::isfinite(rect.width()) &&
           std::isfinite(rect.height());
}

void fillPath(Canvas& canvas, const QPainterPath& path, ArgbColor color) {
    QPainter& painter = canvas.painter();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(toQColor(color));
    painter.drawPath(path);
    painter.restore();
}

}  // namespace

double segmentGlyphWidth(QChar character, double glyphHeight) {
    double factor = 0.46;
    if (character >= QLatin1Char('0') && character <= QLatin1Char('9')) {
        factor = 0.58;
    } else if (character == QLatin1Char(':')) {
        factor = 0.24;
    } else if (character == QLatin1Char('.')) {
        factor = 0.18;
    } else if (character == QLatin1Char('-')) {
        factor = 0.38;
    } else if (character == QLatin1Char(' ')) {
        factor = 0.22;
    }
    return factor * glyphHeight;
}

double segmentTextWidth(const QString& text, double glyphHeight) {
    // The negated comparison turns away a NaN height as well as zero and negative ones.
    if (text.isEmpty() || !(glyphHeight > 0.0)) {
        return 0.0;
    }
    // A text of n characters has n - 1 gaps. "12:30" at height 100 gives 4 · 8 for gaps, 4 · 58
    // for digits and 24 for the colon, 288 in all.
    double width = kGapFactor * glyphHeight * static_cast<double>(text.size() - 1);
    for (const QChar character : text) {
        width += segmentGlyphWidth(character, glyphHeight);
    }
    return width;
}

double fittedSegmentWidth(const QString& text, double glyphHeight, double maxWidth) {
    const double natural = segmentTextWidth(text, glyphHeight);
    if (!(natural > 0.0) || !(maxWidth > 0.0)) {
        return 0.0;
    }
    return std::min(natural, maxWidth);
}

void addSegmentGlyph(QPainterPath& path, const QRectF& glyphRect, QChar character) {
    const double left = glyphRect.left();
    const double top = glyphRect.top();
    const double right = glyphRect.right();
    const double bottom = glyphRect.bottom();
    const double gw = glyphRect.width();
    const double gh = glyphRect.height();
    const double cx = left + gw / 2.0;
    if (character == QLatin1Char(':')) {
        // The dot's radius follows the glyph's width while its place follows the height: at height
        // 100 a colon is 24 wide, so r is 5.52 and the dots sit 35 and 68 below the top.
        const double r = 0.23 * gw;
        path.addEllipse(QPointF(cx, top + 0.35 * gh), r, r);
        path.addEllipse(QPointF(cx, top + 0.68 * gh), r, r);
        return;
    }
    if (character == QLatin1Char('.')) {
        const double r = 0.3 * gw;
        path.addEllipse(QPointF(cx, bottom - 0.12 * gh), r, r);
        return;
    }
    const uint8_t lit = litSegments(character);
    if (lit == 0) {
        return;
    }
    // Bar thickness is 13% of the height but at least 1, so small glyphs keep visible bars. At
    // height 100 it is 13 and the corner radius 5.85.
    const double t = std::max(1.0, 0.13 * gh);
    const double radius = 0.45 * t;
    const double middle = top + gh / 2.0;
    const auto bar = [&](uint8_t segment, double l, double tp, double r, double bt) {
        if (lit & segment) {
            path.addRoundedRect(QRectF(QPointF(l, tp), QPointF(r, bt)), radius, radius);
        }
    };
    // Horizontal bars start 0.6 · t in from the sides while vertical ones are t wide, so they
    // share 0.4 · t at a lit corner. An odd-even fill would leave holes there.
    bar(a, left + 0.6 * t, top, right - 0.6 * t, top + t);
    bar(g, left + 0.6 * t, middle - t / 2.0, right - 0.6 * t, middle + t / 2.0);
    bar(d, left + 0.6 * t, bottom - t, right - 0.6 * t, bottom);
    bar(f, left, top + t / 2.0, left + t, middle - t / 2.0);
    bar(b, right - t, top + t / 2.0, right, middle - t / 2.0);
    bar(e, left, middle, left + t, bottom - t / 2.0);
    bar(c, right - t, middle, right, bottom - t / 2.0);
}

void drawSegmentGlyph(Canvas& canvas, const QRectF& glyphRect, QChar character, ArgbColor color) {
    if (!sevenSegmentTextFiniteRect(glyphRect)) {
        return;
    }
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    addSegmentGlyph(path, glyphRect, character);
    if (!path.isEmpty()) {
        fillPath(canvas, path, color);
    }
}

void drawSegmentText(Canvas& canvas, OverlayTextAlign align, ArgbColor color, const QRectF& rect, const QString& text) {
    const double height = rect.height();
    // Non-finite rectangles are refused here, before their coordinates reach the path.
    if (text.isEmpty() || !sevenSegmentTextFiniteRect(rect) || !(rect.width() > 1.0) || !(height > 1.0)) {
        return;
    }
    const double total = segmentTextWidth(text, height);
    // Capped at 1, so short texts keep their size. A text 288 wide in a rectangle 144 wide and 100
    // tall gives k = 0.5 and glyphs 50 tall.
    const double k = total > 0.0 ? std::min(1.0, rect.width() / total) : 1.0;
    const double scaledHeight = height * k;
    double x = rect.left();
    if (align == OverlayTextAlign::centre) {
        x = rect.center().x() - total * k / 2.0;
    } else if (align == OverlayTextAlign::right) {
        x = rect.right() - total * k;
    }
    const double cy = rect.center().y();
    const double gap = kGapFactor * height * k;
    // One path for the whole text: a single fill costs far less than a fill per bar.
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (const QChar character : text) {
        // Glyph widths are proportional to height, so measuring at full height and multiplying by
        // k equals measuring at scaledHeight.
        const double width = segmentGlyphWidth(character, height) * k;
        addSegmentGlyph(path, QRectF(x, cy - scaledHeight / 2.0, width, scaledHeight), character);
        x += width + gap;
    }
    if (!path.isEmpty()) {
        fillPath(canvas, path, color);
    }
}

}  // namespace orvelle
