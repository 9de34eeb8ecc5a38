#pragma once

#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include <QBrush>
#include <QGlyphRun>
#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <QString>

#include "canvas/paint/canvas_text_style.h"

namespace orvelle {

class Canvas;

enum class TextAlign { left, center, right };
enum class TextOverflow { clip, ellipsis };
// What lines are aligned within: the wrapping width, or the widest line (a text box that is only
// as wide as its text, placed by its caller).
enum class TextAlignBox { maxWidth, widestLine };

struct TextLayoutOptions {
    double maxWidth = std::numeric_limits<double>::infinity();  // lines wrap at this width
    int maxLines = 0;                                           // 0: no limit
    TextOverflow overflow = TextOverflow::clip;                 // the last kept line ends in "…"
    TextAlign align = TextAlign::left;                          // within maxWidth when finite
    TextAlignBox alignBox = TextAlignBox::maxWidth;
};

// One laid-out line, in the layout's own coordinates (top-left of the first line at 0, 0).
struct TextLayoutLine {
    int start = 0;  // UTF-16 range of the displayed text
    int length = 0;
    double left = 0.0;
    double top = 0.0;
    double width = 0.0;
    double height = 0.0;
    double baseline = 0.0;  // y of the baseline
    double ascent = 0.0;    // the font's, above the baseline (a tight box runs ascent + descent)
    double descent = 0.0;
};

// A shadow behind text: colour, offset and blur radius (blurRadiusToSigma gives its sigma).
struct TextShadow {
    ArgbColor color = 0xFF000000u;
    QPointF offset;
    double blurRadius = 0.0;
};

// Text laid out once and drawn many times: wrapped at a maximum width, limited to a number of lines
// with or without "…", each line `height × size` tall when a height factor is set (the extra space
// shared above and below in the font's ascent-to-descent ratio). Immutable after construction.
// Thread: draw it only on the thread that built it. Its glyph runs hold that thread's font engines,
// whose glyph caches are not locked, so two threads drawing one layout at once corrupt them; a
// layout kept between frames is kept per thread. Reading its lines and boxes is fine anywhere.
class CanvasTextLayout {
public:
    CanvasTextLayout(const QString& text, const CanvasTextStyle& style, const TextLayoutOptions& options = {});

    const CanvasTextStyle& style() const { return style_; }
    const QString& displayedText() const { return displayed_; }  // the text with any ellipsis
    const std::vector<TextLayoutLine>& lines() const { return lines_; }
    double width() const { return width_; }  // the widest line
    double height() const { return height_; }
    bool didExceedMaxLines() const { return exceeded_; }

    // The boxes covering a UTF-16 range of the displayed text, one per line it touches; an end that
    // falls inside a surrogate pair takes the whole pair, a start inside one does too.
    std::vector<QRectF> boxesForRange(int start, int end) const;
    // The cursor position (a UTF-16 offset of the displayed text) nearest a point in the layout's
    // coordinates: the line under the point (the first or last one above or below them), then the
    // nearest cursor on it. 0 for an empty layout.
    int textPositionAt(const QPointF& point) const;

    // Draws the glyphs filled in the style's colour with their top-left at `origin`.
    void draw(QPainter& painter, const QPointF& origin) const;
    // The same glyphs in another colour, so layers that differ only in colour share one layout.
    void draw(QPainter& painter, const QPointF& origin, ArgbColor color) const;
    // `draw` for text whose scale swings back and forth (a breathing title): where the painter's
    // scale takes the glyphs past Qt's glyph cache and `draw` would fill their outlines anew, their
    // coverage is kept per scale step and place (KeptScaledCoverage: within 3/32 px of the direct
    // fill) and laid again when that scale comes back.
    void drawAtRecurringScale(QPainter& painter, const QPointF& origin, ArgbColor color) const;
    // Whether `draw` fills the glyph outlines through this painter (our raster cache, or our coverage
    // fill past Qt's glyph cache), so a glyph drawn in one colour covers exactly the pixels, at exactly
    // the coverage, it does in any other; below that size Qt's own glyph images blend a translucent
    // colour otherwise than an opaque one.
    bool drawsOutlines(const QPainter& painter) const;
    // Whether `draw` fills the outlines at `origin` with our coverage fill through this painter (past
    // Qt's glyph cache and our raster cache, on any device but a recording), so a caller after their
    // coverage alone may take it from outlinePath(origin) and fillPathOnImage's rasteriser.
    bool drawsCoverageFill(const QPainter& painter, const QPointF& origin) const;
    // The glyph outlines with the layout's top-left at `origin`.
    QPainterPath outlinePath(const QPointF& origin) const;
    // The glyphs filled with any brush (a gradient) or stroked with a pen, through their outlines.
    void fill(QPainter& painter, const QPointF& origin, const QBrush& brush) const;
    void stroke(QPainter& painter, const QPointF& origin, const QPen& pen) const;

    const QList<QGlyphRun>& glyphRuns() const { return glyphRuns_; }

private:
    CanvasTextStyle style_;
    QString displayed_;
    std::vector<TextLayoutLine> lines_;
    QList<QGlyphRun> glyphRuns_;
    std::vector<std::vector<qreal>> lineCursorX_;  // per line: x of every cursor position
    // Each glyph's outline as its font gives it, made on the first outline drawn (from any thread:
    // the flag orders it) and shared by copies, which hold the same glyphs: a letter filled frame
    // after frame through its outline would otherwise ask its font engine for it every time.
    struct GlyphOutlines {
        std::once_flag made;
        std::vector<QPainterPath> paths;  // in the order of the glyph runs and their glyphs
    };
    std::shared_ptr<GlyphOutlines> outlines_ = std::make_shared<GlyphOutlines>();
    double width_ = 0.0;
    double height_ = 0.0;
    bool exceeded_ = false;
};

// The text drawn with its shadows under it, in list order, each blurred through a layer.
void drawTextWithShadows(Canvas& canvas, const CanvasTextLayout& layout, const QPointF& origin,
                         const std::vector<TextShadow>& shadows);

}  // namespace orvelle
