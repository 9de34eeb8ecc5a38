/*
 * Turns an animated text into placed units, one per code point, and keeps a bounded number of
 * results for reuse. The text is measured code point by code point and set as straight, aligned
 * lines; after that the units may be moved word by word onto the canvas centre, or along a path.
 * The straight pass runs in every case, because the later passes reuse its indexes, widths and
 * positions. AiLayoutCache puts a value key in front of this work, and frontPosition reads the
 * finished units to find where an animation currently stands.
 */
#include "text/paint/ai_text_layout.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "core/value_hash.h"
#include "text/model/text_ai_preset_state.h"
#include "text/paint/overlay_font_text_style.h"

namespace orvelle {
namespace {

// One measured code point of a line.
struct Measure {
    QString text;
    double width = 0.0;
    // Counted in UTF-16 units from the start of the whole text, not of the line.
    int sourceOffset = 0;
    std::shared_ptr<const CanvasTextLayout> glyph;
};

bool isBlank(const QString& text) {
    // Tabs and other Unicode whitespace count as blank too, not just the space character.
    return text.trimmed().isEmpty();
}

double finiteOr(double value, double fallback) {
    return std::isfinite(value) ? value : fallback;
}

// The cursor at the end is the advance, blanks and letter spacing included.
double advanceOfLaidOut(const CanvasTextLayout& laidOut, int length) {
    // The range spans the whole laid-out string, a single code point here, so the first box is the
    // whole advance. No box, or a width that is not finite, gives 0.
    const auto boxes = laidOut.boxesForRange(0, length);
    return boxes.empty() ? 0.0 : finiteOr(boxes.front().width(), 0.0);
}

// Lines of code points, each laid out alone in the text style; equal code points share one layout.
std::vector<std::vector<Measure>> measureLines(const QString& text, const CanvasTextStyle& textStyle) {
    std::map<QString, std::pair<double, std::shared_ptr<const CanvasTextLayout>>> measured;
    // Starting with one line means that an empty text still yields a line, and a trailing line
    // break yields an empty last one.
    std::vector<std::vector<Measure>> lines(1);
    const int size = static_cast<int>(text.size());
    for (int offset = 0; offset < size;) {
        const QChar unit = text.at(offset);
        if (unit == QLatin1Char('\n')) {
            lines.emplace_back();
            ++offset;
            continue;
        }
        // A valid surrogate pair is one unit, while a lone half stays a unit of its own. For "A",
        // an emoji coded as a pair, a line break and "B", the offsets are 0, 1 and 4.
        const int length = unit.isHighSurrogate() && offset + 1 < size && text.at(offset + 1).isLowSurrogate() ? 2 : 1;
        const QString codePoint = text.mid(offset, length);
        auto found = measured.find(codePoint);
        if (found == measured.end()) {
            auto glyph = std::make_shared<const CanvasTextLayout>(codePoint, textStyle);
            const double width = advanceOfLaidOut(*glyph, length);
            found = measured.emplace(codePoint, std::make_pair(width, std::move(glyph))).first;
        }
        lines.back().push_back({codePoint, found->second.first, offset, found->second.second});
        offset += length;
    }
    return lines;
}

}  // namespace

std::shared_ptr<const AiTextLayout> layoutAiText(const QString& text, const TextOverlayStyle& style,
                                                 const QSizeF& canvasSize,
                                                 const std::optional<TextAiLayout>& pathLayout, bool wordSwap,
                                                 double fontSize) {
    const double fs = fontSize;
    // The canvas diagonal, at least 1 pixel, bounds the spacing and the line height below. For 800
    // × 600 it is 1000; a size that is not finite falls back to 1.
    const double lengthLimit = std::max(1.0, finiteOr(std::hypot(canvasSize.width(), canvasSize.height()), 1.0));
    const double spacingPx = std::min(std::max(finiteOr(style.letterSpacingEm() * fs, 0.0), -lengthLimit), lengthLimit);
    // A line is never spaced further than the picture is large.
    const double lineFactor =
        std::min(std::max(finiteOr(style.lineHeight(), 1.2), -lengthLimit / fs), lengthLimit / fs);
    const auto fill = static_cast<ArgbColor>(static_cast<uint64_t>(style.fillColor()) & 0xFFFFFFFFu);
    // A line factor of zero or less is not passed on, so the text style then carries no height.
    const CanvasTextStyle textStyle = overlayFontTextStyle(
        QString::fromStdString(style.fontFamily()), fill, overlayFontWeight(style.fontWeightIndex()), style.italic(),
        fs, spacingPx, lineFactor > 0.0 ? std::optional<double>(lineFactor) : std::nullopt);
    const auto lines = measureLines(text, textStyle);

    auto layout = std::make_shared<AiTextLayout>();
    layout->textStyle = textStyle;
    const double lineHeight = lineFactor * fs;
    const int lineCount = static_cast<int>(lines.size());
    std::vector<double> lineWidths;
    // Starts at 1 so that the block of an empty text still has a width.
    double blockWidth = 1.0;
    for (const auto& line : lines) {
        double width = 0.0;
        for (const Measure& measure : line) {
            width += measure.width;
        }
        lineWidths.push_back(width);
        blockWidth = std::max(blockWidth, width);
    }
    const double blockHeight = std::max(lineCount * lineHeight, lineHeight);
    const QPointF c(canvasSize.width() / 2.0, canvasSize.height() / 2.0);

    // Straight layout, with word and glyph indexes.
    int words = 0;
    int glyphs = 0;
    for (int j = 0; j < lineCount; ++j) {
        // Lines are aligned inside the centred block, not against the canvas edges. With the
        // centre at 500, a block of 200 and a line of 120, the line starts at 440 centred, 480
        // right and 400 left.
        double x = c.x() - lineWidths[static_cast<std::size_t>(j)] / 2.0;
        if (style.align() == TextOverlayAlign::right) {
            x = c.x() + blockWidth / 2.0 - lineWidths[static_cast<std::size_t>(j)];
        } else if (style.align() == TextOverlayAlign::left) {
            x = c.x() - blockWidth / 2.0;
        }
        // The middle of line j. Two lines of 50 px around a centre of 300 make a block from 250 to
        // 350, with middles at 275 and 325.
        const double y = c.y() - blockHeight / 2.0 + j * lineHeight + lineHeight / 2.0;
        bool inWord = false;
        for (const Measure& measure : lines[static_cast<std::size_t>(j)]) {
            const bool blank = isBlank(measure.text);
            if (blank) {
                // A word is counted at the first blank after it, so a run of blanks counts once.
                // In "a  b" the units carry the word indexes 0, 1, 1 and 1.
                if (inWord) {
                    ++words;
                }
                inWord = false;
            } else {
                inWord = true;
            }
            AiGlyphUnit unit;
            unit.text = measure.text;
            unit.center = QPointF(x + measure.width / 2.0, y);
            unit.width = measure.width;
            unit.lineIndex = j;
            unit.wordIndex = words;
            unit.isSpace = blank;
            unit.glyphIndex = glyphs;
            unit.sourceOffset = measure.sourceOffset;
            unit.glyph = measure.glyph;
            layout->units.push_back(std::move(unit));
            // Blanks do not advance the count, so a blank shares its glyphIndex with the next
            // non-blank unit. That is why a search by glyphIndex must also test isSpace.
            if (!blank) {
                ++glyphs;
            }
            x += measure.width;
        }
        // The end of a line closes a word as a blank does: "ab" and "cd" on two lines are two
        // words.
        if (inWord) {
            ++words;
        }
    }
    layout->lineCount = lineCount;
    layout->wordCount = std::max(words, 1);
    layout->glyphCount = std::max(glyphs, 1);
    layout->bounds = QRectF(c.x() - blockWidth / 2.0, c.y() - blockHeight / 2.0, blockWidth, blockHeight);
    layout->width = blockWidth;
    layout->height = blockHeight;

    // Word swap takes precedence over a path, as this branch returns before pathLayout is looked
    // at. The units keep the lineIndex of the straight pass although lineCount becomes 1.
    if (wordSwap) {
        // Every word centred on the canvas centre, all on one line over each other.
        std::unordered_map<int, std::pair<double, double>> extents;
        for (const AiGlyphUnit& unit : layout->units) {
            if (unit.isSpace) {
                continue;
            }
            const double left = unit.center.x() - unit.width / 2.0;
            const double right = unit.center.x() + unit.width / 2.0;
            auto [it, inserted] = extents.try_emplace(unit.wordIndex, left, right);
            if (!inserted) {
                it->second.first = std::min(it->second.first, left);
                it->second.second = std::max(it->second.second, right);
            }
        }
        double widest = 0.0;
        for (const auto& [word, extent] : extents) {
            widest = std::max(widest, std::max(extent.second - extent.first, 1.0));
        }
        if (extents.empty()) {
            widest = 1.0;
        }
        for (AiGlyphUnit& unit : layout->units) {
            // Blanks must not reach the lookup below: a trailing blank carries the index of a word
            // that does not exist, and at() would throw.
            if (unit.isSpace) {
                unit.center = c;
                continue;
            }
            const auto& extent = extents.at(unit.wordIndex);
            // Shifts the word as a whole, so the spacing inside it stays. A word from 100 to 160
            // has its middle at 130; with the centre at 500 it moves by 370, and a unit at 110
            // lands on 480.
            unit.center = QPointF(unit.center.x() + c.x() - (extent.first + extent.second) / 2.0, c.y());
        }
        layout->bounds = QRectF(c.x() - widest / 2.0, c.y() - lineHeight / 2.0, widest, lineHeight);
        layout->width = widest;
        layout->height = lineHeight;
        layout->lineCount = 1;
        return layout;
    }

    if (pathLayout) {
        // Every line goes on the one path, one after the other, so a line break reads as a word gap there;
        // the fit and the centring take that whole run, or a broken text would run off the path's end.
        const double lineGap =
            lineCount > 1 ? advanceOfLaidOut(CanvasTextLayout(QStringLiteral(" "), textStyle), 1) : 0.0;
        // One gap, as wide as a space, per line break. Lines of 40 and 50 px with a gap of 10 make
        // a run of 100.
        double runWidth = (lineCount - 1) * lineGap;
        for (const double width : lineWidths) {
            runWidth += width;
        }
        runWidth = std::max(runWidth, 1.0);
        std::optional<AiPath> path = AiPath::fromLayout(*pathLayout, canvasSize);
        // When no path can be built or the run is too long for it, the straight layout stays as it
        // is. A path of 1000 px takes runs up to 950.
        if (path && runWidth <= 0.95 * path->totalLength()) {
            const double total = path->totalLength();
            // Centres the run on the path: a run of 100 on a length of 200 starts at 50, and a
            // first unit 20 px wide gets the fraction (50 + 10) / 200 = 0.3.
            double distance = (total - runWidth) / 2.0;
            int previousLine = 0;
            for (AiGlyphUnit& unit : layout->units) {
                // The difference of line indexes can exceed 1, so an empty line between two others
                // adds its own gap, as counted in runWidth.
                distance += (unit.lineIndex - previousLine) * lineGap;
                previousLine = unit.lineIndex;
                const double fraction = (distance + unit.width / 2.0) / total;
                unit.center = path->sampleAt(fraction).point;
                unit.pathFraction = fraction;
                distance += unit.width;
            }
            // Units are centred on the path, so the bounds grow past it to hold the glyphs on
            // either side.
            const double grow = 0.7 * fs;
            layout->bounds = path->bounds().adjusted(-grow, -grow, grow, grow);
            layout->width = path->bounds().width();
            layout->height = path->bounds().height() + fs;
            layout->orientToPath = pathLayout->orientToPath();
            layout->anchor = QPointF(pathLayout->anchor().x(), pathLayout->anchor().y());
            layout->path = std::move(path);
        }
    }
    return layout;
}

std::optional<QPointF> frontPosition(const TextAiCompiledAnimation& compiled, const AiTextLayout& layout,
                                     TextAiRenderPhase phase, double progress, double msIntoPhase, double clipMs) {
    const TextAiFramePhase framePhase{phase, progress, clipMs, msIntoPhase};
    const std::optional<TextAiAnimationFront> front = animationFront(compiled, framePhase, layout.glyphCount);
    if (!front) {
        return std::nullopt;
    }
    // A text of blanks alone has a glyphCount of 1 but no non-blank unit, so the search finds
    // nothing and the result is empty.
    for (const AiGlyphUnit& unit : layout.units) {
        if (!unit.isSpace && unit.glyphIndex == front->unitIndex) {
            // Progress 0 is the left edge of the unit and 1 the right: at 0.25 a unit 40 px wide
            // puts the front 10 px left of its centre.
            return QPointF(unit.center.x() + (front->progress - 0.5) * unit.width, unit.center.y());
        }
    }
    return std::nullopt;
}

std::size_t valueHash(const AiLayoutKey& key) {
    // Covers the same fields that the key's equality compares. A new field in AiLayoutKey that
    // affects placement must also be filled in keyFor, or different layouts would be taken for the
    // same one.
    return ValueHash::of(key.content, key.fontFamily, key.fontWeightIndex, key.italic, key.letterSpacingEm,
                         key.lineHeight, key.pathLayout, key.wordSwap, key.align, key.fontSize, key.canvasWidth,
                         key.canvasHeight);
}

AiLayoutKey AiLayoutCache::keyFor(const std::string& content, const TextOverlayStyle& style, const QSizeF& canvasSize,
                                  const std::optional<TextAiLayout>& pathLayout, bool wordSwap, double fontSize) {
    // The values are matched by position, so their order must follow the declaration order of
    // AiLayoutKey.
    return AiLayoutKey{content,
                       style.fontFamily(),
                       style.fontWeightIndex(),
                       style.italic(),
                       style.letterSpacingEm(),
                       style.lineHeight(),
                       pathLayout,
                       wordSwap,
                       style.align(),
                       fontSize,
                       canvasSize.width(),
                       canvasSize.height()};
}

bool AiLayoutCache::contains(const AiLayoutKey& key) const {
    const std::size_t hash = valueHash(key);
    // The stored hash is compared first to skip the costlier field comparison; the full comparison
    // still decides, so colliding hashes cannot mix up two layouts.
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& entry) { return entry.hash == hash && entry.key == key; });
}

std::shared_ptr<const AiTextLayout> AiLayoutCache::layoutFor(const std::string& content, const TextOverlayStyle& style,
                                                             const QSizeF& canvasSize,
                                                             const std::optional<TextAiLayout>& pathLayout,
                                                             bool wordSwap, double fontSize) {
    AiLayoutKey key = keyFor(content, style, canvasSize, pathLayout, wordSwap, fontSize);
    const std::size_t hash = valueHash(key);
    for (const Entry& entry : entries_) {
        if (entry.hash == hash && entry.key == key) {
            // The fill colour is not in the key, so the colour in this layout's textStyle is that
            // of the style that first produced it.
            return entry.layout;
        }
    }
    auto layout = layoutAiText(QString::fromStdString(content), style, canvasSize, pathLayout, wordSwap, fontSize);
    // Dropping an entry before adding one keeps the size within kCapacity. Callers still holding
    // the dropped layout keep it alive through their shared pointer.
    if (entries_.size() >= kCapacity) {
        entries_.pop_front();
    }
    entries_.push_back(Entry{std::move(key), hash, layout});
    return layout;
}

}  // namespace orvelle
