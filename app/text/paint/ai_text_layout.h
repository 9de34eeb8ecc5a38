#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include "canvas/paint/canvas_text_layout.h"
#include "text/model/ai_path.h"
#include "text/model/text_ai_compiled_animation.h"
#include "text/model/text_ai_timing.h"
#include "text/model/text_ai_parts.h"
#include "text/model/text_overlay_style.h"

namespace orvelle {

// One code point of an animated text, placed for animation. Immutable.
struct AiGlyphUnit {
    QString text;        // one code point (a surrogate pair is one unit)
    QPointF center;      // middle of its advance and of its line; on a path, the path point there
    double width = 0.0;  // advance width, letter spacing included
    int lineIndex = 0;
    int wordIndex = 0;  // counted over the whole text; a blank carries the next word's index
    bool isSpace = false;
    int glyphIndex = 0;                  // non-blank units before this one
    int sourceOffset = 0;                // UTF-16 offset in the whole text, a line break counting one
    std::optional<double> pathFraction;  // only on a path layout
    // The code point laid out alone in the text style, shared by the units of one character; the
    // animated glyph is drawn from it (any colour), so measuring and drawing shape it once.
    std::shared_ptr<const CanvasTextLayout> glyph;
};

// An animated text laid out: units in text order (blanks included, line breaks not), the block's
// metrics and, on a path layout, the path. Immutable; shared by the frames through the cache.
struct AiTextLayout {
    std::vector<AiGlyphUnit> units;
    QRectF bounds;
    double width = 1.0;
    double height = 0.0;
    int lineCount = 1;
    int wordCount = 1;
    int glyphCount = 1;  // non-blank units, at least 1
    std::optional<AiPath> path;
    bool orientToPath = false;
    QPointF anchor{0.5, 0.5};
    // The text style every unit was measured in (the animated glyphs are drawn in it).
    CanvasTextStyle textStyle;
};

// Lays `text` out for animation on a canvas of `canvasSize` at font size `fontSize` (pixels):
// straight lines centred on the canvas and aligned by the style, every word on the canvas centre
// when `wordSwap`, or along the path of `pathLayout` when it is long enough (the widest line at most
// 95% of it). Each code point is measured alone, so widths include the letter spacing and ignore
// kerning. Never fails. Letter spacing is kept within ±`lengthLimit` pixels (the canvas diagonal),
// so a style value cannot push units out of any sane coordinate range.
std::shared_ptr<const AiTextLayout> layoutAiText(const QString& text, const TextOverlayStyle& style,
                                                 const QSizeF& canvasSize,
                                                 const std::optional<TextAiLayout>& pathLayout, bool wordSwap,
                                                 double fontSize);

// The point of the animation front on the laid-out text: on the front unit (counted among the
// non-blank units), moved from its centre by (front progress − 0.5) × its width. None in the loop,
// or when no unit is mid-way through its transition. `clipMs` completes the frame phase.
std::optional<QPointF> frontPosition(const TextAiCompiledAnimation& compiled, const AiTextLayout& layout,
                                     TextAiRenderPhase phase, double progress, double msIntoPhase, double clipMs);

// The value key of a layout: everything that changes where units go or how wide they are (the
// fill colour does not).
struct AiLayoutKey {
    std::string content;
    std::string fontFamily;
    int64_t fontWeightIndex = 0;
    bool italic = false;
    double letterSpacingEm = 0.0;
    double lineHeight = 0.0;
    std::optional<TextAiLayout> pathLayout;
    bool wordSwap = false;
    TextOverlayAlign align = TextOverlayAlign::center;
    double fontSize = 0.0;
    double canvasWidth = 0.0;
    double canvasHeight = 0.0;

    bool operator==(const AiLayoutKey&) const = default;
};

std::size_t valueHash(const AiLayoutKey& key);

// Layouts by key, first in first out at 32 entries: a hit changes nothing, a miss lays out and,
// when full, drops the entry inserted first, however recently it was used. Not thread-safe: one
// per painting thread (the animated-text renderer's caches check that).
class AiLayoutCache {
public:
    static constexpr std::size_t kCapacity = 32;

    std::shared_ptr<const AiTextLayout> layoutFor(const std::string& content, const TextOverlayStyle& style,
                                                  const QSizeF& canvasSize,
                                                  const std::optional<TextAiLayout>& pathLayout, bool wordSwap,
                                                  double fontSize);
    bool contains(const AiLayoutKey& key) const;
    std::size_t size() const { return entries_.size(); }

    static AiLayoutKey keyFor(const std::string& content, const TextOverlayStyle& style, const QSizeF& canvasSize,
                              const std::optional<TextAiLayout>& pathLayout, bool wordSwap, double fontSize);

private:
    struct Entry {
        AiLayoutKey key;
        std::size_t hash = 0;
        std::shared_ptr<const AiTextLayout> layout;
    };
    std::deque<Entry> entries_;  // oldest first
};

}  // namespace orvelle
