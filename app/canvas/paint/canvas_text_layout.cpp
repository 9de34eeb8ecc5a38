/*
 * Shapes and breaks text once at a fixed reference size, then scales lines, cursor positions and
 * glyph runs to the size asked for. Hit testing and selection boxes read the stored lines and
 * cursor positions, which run in parallel by line index. The drawing methods share the stored
 * glyph runs and pick a route by device, render hints and size on the device: cached glyph images,
 * a coverage fill of the outlines, or Qt's own glyph drawing. Outlines are built at first need and
 * reused, and shadows are drawn through blurred layers beneath the text.
 */
#include "canvas/paint/canvas_text_layout.h"

#include <cmath>
#include <limits>

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QTextLayout>

#include "canvas/paint/canvas.h"
#include "canvas/paint/canvas_filters.h"
#include "canvas/paint/glyph_raster_cache.h"
#include "canvas/paint/kept_scaled_coverage.h"
#include "canvas/paint/path_coverage_fill.h"

namespace orvelle {
namespace {

const QChar kEllipsis(0x2026);

// QFont rounds every size to whole pixels, so text is shaped and broken at this reference size and
// every position scaled to the size asked for. Unhinted glyphs with design metrics scale exactly.
constexpr int kReferencePixelSize = 256;
// A line that never wraps still needs a width to be laid out (QFixed tops out near 3.3e7).
constexpr double kUnwrappedLineWidth = 8.0e6;

struct RawLine {
    int start = 0;
    int length = 0;
    double naturalWidth = 0.0;
};

// setLineWidth() does the actual breaking, so a line's length and natural width are read only
// after it. The loop ends when createLine() finds no text left. A negative width counts as zero,
// an infinite one as the unwrapped width.
std::vector<RawLine> breakLines(QTextLayout& layout, double maxWidth) {
    std::vector<RawLine> lines;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(std::isfinite(maxWidth) ? std::max(0.0, maxWidth) : kUnwrappedLineWidth);
        lines.push_back({line.textStart(), line.textLength(), line.naturalTextWidth()});
    }
    layout.endLayout();
    return lines;
}

// With a finite width a word is split only when it does not fit on a line by itself; otherwise
// lines end only at separators.
QTextOption wrapOption(double maxWidth) {
    QTextOption option;
    option.setWrapMode(std::isfinite(maxWidth) ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::ManualWrap);
    option.setUseDesignMetrics(true);
    return option;
}

}  // namespace

// A size that is not positive and finite, or a NaN width, leaves no lines, no glyphs and an empty
// displayed text. An infinite width is valid and means no wrapping.
CanvasTextLayout::CanvasTextLayout(const QString& text, const CanvasTextStyle& style, const TextLayoutOptions& options)
    : style_(style), displayed_(text) {
    if (!std::isfinite(style.fontSize) || style.fontSize <= 0.0 || std::isnan(options.maxWidth)) {
        displayed_.clear();
        return;
    }
    // Size 16 gives a scale of 0.0625, so a maximum width of 100 becomes 1600 in reference units.
    const double scale = style.fontSize / kReferencePixelSize;
    CanvasTextStyle reference = style;
    // Divided here because every position is multiplied by the scale later: a spacing of 2 at size
    // 16 is 32 in reference units and comes back as 2.
    if (reference.letterSpacing) {
        *reference.letterSpacing /= scale;
    }
    QFont font = canvasFont(reference);
    font.setPixelSize(kReferencePixelSize);
    const double maxWidth = options.maxWidth / scale;
    QString shown = text;
    // QTextLayout breaks at a line separator but not at a newline. One character replaces one, so
    // line starts also index displayed_, which gets its newlines back below.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);

    // Lines past the limit are dropped; with an ellipsis the last kept line is cut so that it and
    // "…" fit the width (greedy breaking keeps the lines before it as they were).
    {
        QTextLayout probe(shown, font);
        probe.setTextOption(wrapOption(maxWidth));
        const auto raw = breakLines(probe, maxWidth);
        if (options.maxLines > 0 && static_cast<int>(raw.size()) > options.maxLines) {
            exceeded_ = true;
            const RawLine& last = raw[static_cast<size_t>(options.maxLines - 1)];
            QString kept = shown.left(last.start);
            if (options.overflow == TextOverflow::ellipsis) {
                QString rest = shown.mid(last.start).replace(QChar::LineSeparator, QLatin1Char(' '));
                const QFontMetricsF metrics(font);
                int count = static_cast<int>(rest.size());
                // Drops characters from the end until the rest and the ellipsis fit; at zero the
                // ellipsis stands alone. With no width limit nothing is dropped: "a", "b", "c" on
                // separate lines with a limit of two become "a" and "b c…".
                while (count > 0 && std::isfinite(maxWidth) &&
                       metrics.horizontalAdvance(rest.left(count) + kEllipsis) > maxWidth) {
                    --count;
                    // The cut took the low half of a surrogate pair, so the high half left at the
                    // end goes too.
                    if (count > 0 && rest.at(count - 1).isHighSurrogate()) {
                        --count;
                    }
                }
                kept += rest.left(count) + kEllipsis;
            } else {
                kept += shown.mid(last.start, last.length);
                while (!kept.isEmpty() && (kept.back() == QChar::LineSeparator)) {
                    kept.chop(1);
                }
            }
            shown = kept;
        }
    }
    displayed_ = shown;
    displayed_.replace(QChar::LineSeparator, QLatin1Char('\n'));

    QTextLayout layout(shown, font);
    layout.setTextOption(wrapOption(maxWidth));
    // Broken again because shown may have been cut since the probe; the placing pass below uses
    // the same widths and so gets the same lines.
    const auto raw = breakLines(layout, maxWidth);
    const QFontMetricsF metrics(font);
    const double ascent = metrics.ascent();
    const double descent = metrics.descent();
    const double natural = ascent + descent;
    // In reference units until the end, where everything is scaled.
    const double lineHeight = style.height && std::isfinite(*style.height) && *style.height > 0.0
                                  ? *style.height * kReferencePixelSize
                                  : natural;
    // Extra height is shared in the ratio of ascent to descent, not half and half: ascent 240,
    // descent 60 and a line height of 384 put the baseline at 240 × 384 / 300 = 307.2.
    const double baselineInLine = natural > 0.0 ? ascent * lineHeight / natural : ascent;

    for (const auto& line : raw) {
        width_ = std::max(width_, line.naturalWidth);
    }
    const double alignWidth = std::isfinite(maxWidth) && options.alignBox == TextAlignBox::maxWidth ? maxWidth : width_;
    layout.beginLayout();
    layout.endLayout();
    // Lay out again, now placing every line.
    layout.beginLayout();
    double top = 0.0;
    for (size_t i = 0; i < raw.size(); ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(std::isfinite(maxWidth) ? std::max(0.0, maxWidth) : kUnwrappedLineWidth);
        const double lineWidth = line.naturalTextWidth();
        double left = 0.0;
        if (options.align == TextAlign::center) {
            left = (alignWidth - lineWidth) / 2.0;
        } else if (options.align == TextAlign::right) {
            left = alignWidth - lineWidth;
        }
        const double baseline = top + baselineInLine;
        // A line is positioned by its top, and a fallback font can give it a larger ascent than
        // the main font. Subtracting the line's own ascent keeps the baselines evenly spaced.
        line.setPosition(QPointF(left, baseline - line.ascent()));
        TextLayoutLine placed;
        placed.start = line.textStart();
        placed.length = line.textLength();
        placed.left = left * scale;
        placed.top = top * scale;
        placed.width = lineWidth * scale;
        placed.height = lineHeight * scale;
        placed.baseline = baseline * scale;
        placed.ascent = ascent * scale;
        placed.descent = descent * scale;
        lines_.push_back(placed);
        // Holds length + 1 entries, one for each position including the line's end, so both ends
        // of a range can be looked up. Filled after setPosition() so that the alignment offset is
        // included.
        std::vector<qreal> cursor;
        for (int position = placed.start; position <= placed.start + placed.length; ++position) {
            cursor.push_back(line.cursorToX(position) * scale);
        }
        lineCursorX_.push_back(std::move(cursor));
        top += lineHeight;
    }
    layout.endLayout();
    height_ = top * scale;
    width_ *= scale;
    // The runs still carry reference-size fonts and positions, so both are converted. QRawFont
    // accepts a fractional pixel size, which QFont's whole pixels could not give.
    for (QGlyphRun run : layout.glyphRuns()) {
        QRawFont raw = run.rawFont();
        raw.setPixelSize(style.fontSize);
        auto positions = run.positions();
        for (QPointF& position : positions) {
            position *= scale;
        }
        run.setRawFont(raw);
        run.setPositions(positions);
        glyphRuns_.append(run);
    }
}

// A point above the text counts as on the first line and one below as on the last; the nearest
// cursor position in that line wins. An empty layout answers 0.
int CanvasTextLayout::textPositionAt(const QPointF& point) const {
    if (lines_.empty()) {
        return 0;
    }
    std::size_t lineIndex = lines_.size() - 1;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (point.y() < lines_[i].top + lines_[i].height) {
            lineIndex = i;
            break;
        }
    }
    const TextLayoutLine& line = lines_[lineIndex];
    const auto& cursor = lineCursorX_[lineIndex];
    int best = 0;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < cursor.size(); ++i) {
        const double distance = std::fabs(cursor[i] - point.x());
        // The strict comparison gives a tie to the earlier position: with cursors at 0, 10 and 20,
        // x = 5 picks the first.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<int>(i);
        }
    }
    // The end of a wrapped line has the same index as the start of the next, so a line from 0 of
    // length 6 can answer 6.
    int position = line.start + best;
    // Never between the halves of a surrogate pair.
    if (position > 0 && position < displayed_.size() && displayed_.at(position).isLowSurrogate()) {
        --position;
    }
    return position;
}

// Gives one box for each line the half-open range touches, after clamping the range to the text.
// An end that falls inside a surrogate pair is moved outwards so the whole pair is covered.
std::vector<QRectF> CanvasTextLayout::boxesForRange(int start, int end) const {
    std::vector<QRectF> boxes;
    const int size = static_cast<int>(displayed_.size());
    start = std::max(0, std::min(start, size));
    end = std::max(0, std::min(end, size));
    if (start >= end) {
        return boxes;
    }
    if (start > 0 && start < size && displayed_.at(start).isLowSurrogate()) {
        --start;
    }
    if (end > 0 && end < size && displayed_.at(end).isLowSurrogate()) {
        ++end;
    }
    if (start >= end) {
        return boxes;
    }
    for (size_t i = 0; i < lines_.size(); ++i) {
        const TextLayoutLine& line = lines_[i];
        const int from = std::max(start, line.start);
        const int to = std::min(end, line.start + line.length);
        if (from >= to) {
            continue;
        }
        const auto& cursor = lineCursorX_[i];
        // Positions count from the line's start: for a line of 5 characters starting at 5, the
        // range 3 to 8 is cut to 5 to 8 and reads entries 0 and 3. In right-to-left text the
        // second x can be the smaller, hence min and fabs below.
        const double x1 = cursor[static_cast<size_t>(from - line.start)];
        const double x2 = cursor[static_cast<size_t>(to - line.start)];
        boxes.emplace_back(std::min(x1, x2), line.top, std::fabs(x2 - x1), line.height);
    }
    return boxes;
}

namespace {

bool finitePoint(const QPointF& point) {
    return std::isfinite(point.x()) && std::isfinite(point.y());
}

// True when a run is past the device size below which Qt's raster engine draws cached glyph images.
bool pastQtGlyphCache(const QPainter& painter, const QList<QGlyphRun>& runs) {
    // The root of the determinant ignores rotation and averages uneven scales: 2 by 8 counts as 4,
    // so size 16 is tested as 64.
    const double scale = std::sqrt(std::fabs(painter.deviceTransform().determinant()));
    for (const QGlyphRun& run : runs) {
        if (run.rawFont().pixelSize() * scale > GlyphRasterCache::kMinPixelSize) {
            return true;
        }
    }
    return false;
}

}  // namespace

void CanvasTextLayout::draw(QPainter& painter, const QPointF& origin) const {
    draw(painter, origin, style_.color);
}

// Tries the routes in order and stops at the first that reports it has drawn; Qt's drawGlyphRun is
// the last resort. drawAtRecurringScale(), drawsOutlines() and drawsCoverageFill() repeat parts of
// these conditions without drawing, so a change here must be made there as well.
void CanvasTextLayout::draw(QPainter& painter, const QPointF& origin, ArgbColor color) const {
    if (!finitePoint(origin)) {
        return;
    }
    // A recording keeps glyph runs only as text to shape again; outlines replay exactly.
    if (painter.device() != nullptr && painter.device()->devType() == QInternal::Picture) {
        fill(painter, origin, QBrush(toQColor(color)));
        return;
    }
    if (GlyphRasterCache::forCurrentThread().draw(painter, origin, glyphRuns_, color)) {
        return;
    }
    // Glyphs Qt no longer caches (scaled or turned past its size limit) are outline fills either way.
    if (painter.testRenderHint(QPainter::TextAntialiasing) && pastQtGlyphCache(painter, glyphRuns_) &&
        fillPathOnImage(painter, outlinePath(origin), QBrush(toQColor(color)))) {
        return;
    }
    painter.save();
    painter.setPen(toQColor(color));
    for (const QGlyphRun& run : glyphRuns_) {
        painter.drawGlyphRun(origin, run);
    }
    painter.restore();
}

// Steps in only where draw() would reach the outline fill, and hands over to draw() in every other
// case or when the kept coverage declines.
void CanvasTextLayout::drawAtRecurringScale(QPainter& painter, const QPointF& origin, ArgbColor color) const {
    if (finitePoint(origin) && painter.device() != nullptr && painter.device()->devType() != QInternal::Picture &&
        painter.testRenderHint(QPainter::TextAntialiasing) && !GlyphRasterCache::takes(painter, glyphRuns_) &&
        pastQtGlyphCache(painter, glyphRuns_)) {
        // Half the diagonal around the centre holds the line boxes at any rotation: a 30 × 40 text
        // at size 16 gets 25 + 16 = 41.
        const QPointF centre = origin + QPointF(width_ / 2.0, height_ / 2.0);
        // Glyphs reach a little past their line boxes (overhangs, accents).
        const double reach = std::hypot(width_, height_) / 2.0 + style_.fontSize;
        if (KeptScaledCoverage::forCurrentThread().fill(
                painter, outlines_, centre, reach, [this, &origin] { return outlinePath(origin); }, color)) {
            return;
        }
    }
    draw(painter, origin, color);
}

bool CanvasTextLayout::drawsOutlines(const QPainter& painter) const {
    if (painter.device() == nullptr || painter.device()->devType() == QInternal::Picture) {
        return false;
    }
    return GlyphRasterCache::takes(painter, glyphRuns_) ||
           (painter.testRenderHint(QPainter::TextAntialiasing) && pastQtGlyphCache(painter, glyphRuns_));
}

bool CanvasTextLayout::drawsCoverageFill(const QPainter& painter, const QPointF& origin) const {
    return finitePoint(origin) && painter.device() != nullptr && painter.device()->devType() != QInternal::Picture &&
           !GlyphRasterCache::takes(painter, glyphRuns_) && painter.testRenderHint(QPainter::TextAntialiasing) &&
           pastQtGlyphCache(painter, glyphRuns_);
}

QPainterPath CanvasTextLayout::outlinePath(const QPointF& origin) const {
    // The paths sit in one flat list, in run order and without positions, so a single list serves
    // every origin. call_once makes other threads drawing this layout wait until it is complete.
    std::call_once(outlines_->made, [this] {
        for (const QGlyphRun& run : glyphRuns_) {
            const QRawFont font = run.rawFont();
            for (const quint32 index : run.glyphIndexes()) {
                outlines_->paths.push_back(font.pathForGlyph(index));
            }
        }
    });
    QPainterPath path;
    // Overlapping glyphs stay solid with the winding rule; odd-even filling would cut holes where
    // they cross.
    path.setFillRule(Qt::WindingFill);
    size_t next = 0;
    for (const QGlyphRun& run : glyphRuns_) {
        const auto positions = run.positions();
        for (qsizetype i = 0; i < positions.size() && next < outlines_->paths.size(); ++i, ++next) {
            QPainterPath glyph = outlines_->paths[next];
            glyph.translate(origin + positions[i]);
            path.addPath(glyph);
        }
    }
    return path;
}

void CanvasTextLayout::fill(QPainter& painter, const QPointF& origin, const QBrush& brush) const {
    if (!finitePoint(origin)) {
        return;
    }
    const QPainterPath outline = outlinePath(origin);
    // The image fill is tried only for antialiased painters; fillPath() serves the others and any
    // fill it turns down.
    if (painter.testRenderHint(QPainter::Antialiasing) && fillPathOnImage(painter, outline, brush)) {
        return;
    }
    painter.fillPath(outline, brush);
}

void CanvasTextLayout::stroke(QPainter& painter, const QPointF& origin, const QPen& pen) const {
    if (!finitePoint(origin)) {
        return;
    }
    painter.strokePath(outlinePath(origin), pen);
}

// Shadows are drawn in list order, so later ones cover earlier ones, and the text goes on top.
// Each layer is restored before the next opens, so blurs do not mix.
void drawTextWithShadows(Canvas& canvas, const CanvasTextLayout& layout, const QPointF& origin,
                         const std::vector<TextShadow>& shadows) {
    if (!std::isfinite(origin.x()) || !std::isfinite(origin.y())) {
        return;
    }
    const QRectF box(origin, QSizeF(layout.width(), layout.height()));
    // Glyphs may reach a little past their line boxes (italics, swashes).
    const double slack = layout.style().fontSize * 0.5;
    for (const TextShadow& shadow : shadows) {
        const double sigma = blurRadiusToSigma(shadow.blurRadius);
        LayerPaint paint;
        paint.blurSigmaX = sigma;
        paint.blurSigmaY = sigma;
        // The filter keeps only the alpha of what is drawn, so the text can be drawn in its own
        // colour here; a half-transparent text colour also makes the shadow fainter.
        paint.colorFilter = ColorFilter::sourceIn(shadow.color);
        canvas.saveLayer(box.translated(shadow.offset).adjusted(-slack, -slack, slack, slack), paint);
        layout.draw(canvas.painter(), origin + shadow.offset);
        canvas.restore();
    }
    layout.draw(canvas.painter(), origin);
}

}  // namespace orvelle
