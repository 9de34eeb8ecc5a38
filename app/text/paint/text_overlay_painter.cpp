#include "text/paint/text_overlay_painter.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <list>
#include <memory>
#include <numbers>

#include <QLinearGradient>
#include <QPaintDevice>
#include <QPainterPath>
#include <QTextBoundaryFinder>

#include "canvas/paint/canvas.h"
#include "canvas/paint/canvas_filters.h"
#include "canvas/paint/kept_text_layouts.h"
#include "core/clamp.h"
#include "text/model/text_ai_compiled_animation.h"
#include "text/model/text_ai_timing.h"
#include "text/model/text_easing.h"
#include "text/paint/ai_text_layout.h"
#include "text/paint/overlay_font_text_style.h"
#include "text/paint/text_ai_frame_renderer.h"

namespace orvelle {
namespace {

constexpr ArgbColor kGlitchRed = 0xCCFF3B5Cu;
constexpr ArgbColor kGlitchCyan = 0xCC22D3EEu;

// A length from a style value, kept within ±limit; NaN is no length.
double textOverlayBoundLength(double pixels, double limit) {
    if (std::isnan(pixels)) {
        return 0.0;
    }
    return std::min(std::max(pixels, -limit), limit);
}

double fraction(double value) {
    return value - std::floor(value);
}

ArgbColor lowBits(int64_t color) {
    return static_cast<ArgbColor>(static_cast<uint64_t>(color) & 0xFFFFFFFFu);
}

TextAlign textAlignFor(TextOverlayAlign align) {
    switch (align) {
        case TextOverlayAlign::left:
            return TextAlign::left;
        case TextOverlayAlign::right:
            return TextAlign::right;
        case TextOverlayAlign::center:
            break;
    }
    return TextAlign::center;
}

// The first grapheme boundary at or after `position`, so a cut never separates a surrogate pair or
// a letter from its combining marks.
int graphemeBoundaryAtOrAfter(const QString& text, int position) {
    if (position <= 0 || position >= text.size()) {
        return std::max(0, std::min(position, static_cast<int>(text.size())));
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(position);
    if (finder.isAtBoundary()) {
        return position;
    }
    const qsizetype next = finder.toNextBoundary();
    return next < 0 ? static_cast<int>(text.size()) : static_cast<int>(next);
}

// The grapheme clusters of `text` that start before `limit`, as [start, end) ranges.
std::vector<std::pair<int, int>> graphemesStartingBefore(const QString& text, int limit) {
    std::vector<std::pair<int, int>> clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int start = 0;
    while (start < limit && start < text.size()) {
        const qsizetype next = finder.toNextBoundary();
        const int end = next < 0 ? static_cast<int>(text.size()) : static_cast<int>(next);
        if (end <= start) {
            break;
        }
        clusters.emplace_back(start, end);
        start = end;
    }
    return clusters;
}

// How far past the text box the layers may paint: shadows with their blur, the stroke, the glitch
// copies, and glyphs that reach past their line boxes.
double layersReach(const TextLayers& layers) {
    double reach = layers.fontSize * 0.5;
    if (layers.strokePen) {
        reach += layers.strokePen->widthF() / 2.0;
    }
    double shadowReach = 0.0;
    for (const TextShadow& shadow : layers.shadows) {
        const double offset = std::max(std::fabs(shadow.offset.x()), std::fabs(shadow.offset.y()));
        shadowReach = std::max(shadowReach, offset + blurMarginForSigma(blurRadiusToSigma(shadow.blurRadius)));
    }
    // The glitch copies move at most 0.16 font sizes.
    return reach + shadowReach + 0.16 * layers.fontSize;
}

// The text layers drawn once into an image in device pixels, for the steps that show many slices
// of them (wave boxes, staggered lines): each slice is then one image blit, not a new text paint.
class LayerSnapshot {
public:
    LayerSnapshot(Canvas& canvas, const QRectF& bounds, const std::function<void(Canvas&)>& draw) {
        QPainter& target = canvas.painter();
        QPaintDevice* device = target.device();
        transform_ = target.deviceTransform();
        pixelRatio_ = device->devicePixelRatio();
        const QRect deviceRect(0, 0, static_cast<int>(device->width() * pixelRatio_),
                               static_cast<int>(device->height() * pixelRatio_));
        const QRect area = transform_.mapRect(bounds).toAlignedRect() & deviceRect;
        if (area.isEmpty()) {
            return;
        }
        origin_ = area.topLeft();
        image_ = makeCanvasImage(area.width(), area.height());
        QPainter painter(&image_);
        // The target's hints (anti-aliasing): without them, outlines filled or stroked into the
        // snapshot come out jagged.
        painter.setRenderHints(target.renderHints());
        painter.setWorldTransform(transform_ * QTransform::fromTranslate(-area.left(), -area.top()));
        Canvas inner(painter);
        draw(inner);
    }

    // Composites the image moved by `shift` (in the canvas units it was drawn in) under the
    // canvas's current clip, at `opacity`.
    void draw(Canvas& canvas, const QPointF& shift, double opacity) const {
        if (image_.isNull()) {
            return;
        }
        QPainter& target = canvas.painter();
        const QPointF deviceShift = transform_.map(shift) - transform_.map(QPointF(0.0, 0.0));
        target.save();
        target.resetTransform();
        target.setOpacity(target.opacity() * clampDouble(opacity, 0.0, 1.0));
        target.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF rect((origin_.x() + deviceShift.x()) / pixelRatio_, (origin_.y() + deviceShift.y()) / pixelRatio_,
                          image_.width() / pixelRatio_, image_.height() / pixelRatio_);
        target.drawImage(rect, image_);
        target.restore();
    }

    qsizetype bytes() const { return image_.sizeInBytes(); }

private:
    QImage image_;
    QPoint origin_;
    QTransform transform_;
    double pixelRatio_ = 1.0;
};

}  // namespace

namespace {

void clipToPath(QPainter& painter, const QPainterPath& path) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(path, Qt::IntersectClip);
}

struct FrameText {
    const TextLayers& layers;
    const TextAnimState& state;
    QPointF origin;
    double localMs = 0.0;
    int unitCount = 0;
    const QString& text;
};

LayerSnapshot snapshotOf(Canvas& canvas, const FrameText& frame) {
    const double reach = layersReach(frame.layers);
    const QRectF bounds = QRectF(frame.origin, QSizeF(frame.layers.width(), frame.layers.height()))
                              .adjusted(-reach, -reach, reach, reach);
    return LayerSnapshot(canvas, bounds, [&frame](Canvas& inner) {
        paintTextLayers(inner, frame.layers, frame.origin, frame.state, frame.localMs);
    });
}

bool sameTextShadows(const std::vector<TextShadow>& a, const std::vector<TextShadow>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const TextShadow& x, const TextShadow& y) {
        return x.color == y.color && x.offset == y.offset && x.blurRadius == y.blurRadius;
    });
}

bool sameTextLines(const CanvasTextLayout& a, const CanvasTextLayout& b) {
    return std::equal(a.lines().begin(), a.lines().end(), b.lines().begin(), b.lines().end(),
                      [](const TextLayoutLine& x, const TextLayoutLine& y) {
                          return x.start == y.start && x.length == y.length && x.left == y.left && x.top == y.top;
                      });
}

// True when both draw the same picture: the same glyphs in the same places and the same layers.
bool sameTextLayers(const TextLayers& a, const TextLayers& b) {
    const CanvasTextLayout& x = *a.layout;
    const CanvasTextLayout& y = *b.layout;
    const bool sameLayout =
        a.layout == b.layout || (x.displayedText() == y.displayedText() && x.style() == y.style() &&
                                 x.width() == y.width() && x.height() == y.height() && sameTextLines(x, y));
    return sameLayout && a.fontSize == b.fontSize && a.shadowLayerColor == b.shadowLayerColor &&
           sameTextShadows(a.shadows, b.shadows) && a.strokePen == b.strokePen && a.fillColor == b.fillColor &&
           a.fillGradientColor == b.fillGradientColor;
}

// Shadows, glow, stroke or a gradient: layers that cost blurs and outline paths on every paint.
bool decoratedTextLayers(const TextLayers& layers) {
    return !layers.shadows.empty() || layers.strokePen || layers.fillGradientColor;
}

// The text layers of the last few frames as snapshots, per painting thread: a title at rest, waving
// or rising line by line shows the same layers frame after frame, and its blurred shadows and glow
// and its stroked outlines would otherwise be made again each time. Glitch copies move with time
// and are never kept.
class KeptTextSnapshots {
public:
    static constexpr std::size_t kMaxEntries = 4;
    static constexpr qsizetype kMaxBytes = qsizetype{96} << 20;

    static KeptTextSnapshots& forCurrentThread() {
        thread_local KeptTextSnapshots kept;
        return kept;
    }

    static bool keepable(const FrameText& frame) { return !(frame.state.glitchAmount > 0.01); }

    // Shared: the kept entry may be dropped while a frame still draws from it.
    std::shared_ptr<const LayerSnapshot> snapshotFor(Canvas& canvas, const FrameText& frame) {
        const QPainter& painter = canvas.painter();
        const QPaintDevice* device = painter.device();
        const QTransform transform = painter.deviceTransform();
        const QSize deviceSize(device->width(), device->height());
        const double pixelRatio = device->devicePixelRatio();
        for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
            if (entry->origin == frame.origin && entry->transform == transform && entry->deviceSize == deviceSize &&
                entry->pixelRatio == pixelRatio && sameTextLayers(entry->layers, frame.layers)) {
                entries_.splice(entries_.begin(), entries_, entry);
                return entries_.front().snapshot;
            }
        }
        auto snapshot = std::make_shared<const LayerSnapshot>(snapshotOf(canvas, frame));
        entries_.push_front({frame.layers, frame.origin, transform, deviceSize, pixelRatio, snapshot});
        bytes_ += snapshot->bytes();
        while (entries_.size() > 1 && (entries_.size() > kMaxEntries || bytes_ > kMaxBytes)) {
            bytes_ -= entries_.back().snapshot->bytes();
            entries_.pop_back();
        }
        return snapshot;
    }

private:
    struct Entry {
        TextLayers layers;
        QPointF origin;
        QTransform transform;
        QSize deviceSize;
        double pixelRatio = 1.0;
        std::shared_ptr<const LayerSnapshot> snapshot;
    };
    std::list<Entry> entries_;  // most recently used first
    qsizetype bytes_ = 0;
};

// The snapshot of this frame's layers, kept when a later frame can show it again.
std::shared_ptr<const LayerSnapshot> frameSnapshot(Canvas& canvas, const FrameText& frame) {
    if (!KeptTextSnapshots::keepable(frame)) {
        return std::make_shared<const LayerSnapshot>(snapshotOf(canvas, frame));
    }
    return KeptTextSnapshots::forCurrentThread().snapshotFor(canvas, frame);
}

void paintLayersOnce(Canvas& canvas, const FrameText& frame) {
    if (decoratedTextLayers(frame.layers) && KeptTextSnapshots::keepable(frame)) {
        KeptTextSnapshots::forCurrentThread().snapshotFor(canvas, frame)->draw(canvas, QPointF(), 1.0);
        return;
    }
    paintTextLayers(canvas, frame.layers, frame.origin, frame.state, frame.localMs);
}

void paintTypewriter(Canvas& canvas, const FrameText& frame) {
    const int shown = graphemeBoundaryAtOrAfter(
        frame.text, static_cast<int>(std::floor(frame.state.revealFraction * frame.unitCount)));
    if (shown < 1) {
        return;
    }
    const CanvasTextLayout& layout = *frame.layers.layout;
    QPainterPath path;
    for (const TextLayoutLine& line : layout.lines()) {
        const int from = line.start;
        const int to = std::min(shown, line.start + line.length);
        if (from >= to) {
            continue;
        }
        for (const QRectF& box : layout.boxesForRange(from, to)) {
            const QRectF tight(box.left(), line.baseline - line.ascent, box.width(), line.ascent + line.descent);
            path.addRect(tight.translated(frame.origin).adjusted(-1.0, -1.0, 1.0, 1.0));
        }
    }
    canvas.save();
    clipToPath(canvas.painter(), path);
    paintLayersOnce(canvas, frame);
    canvas.restore();
}

void paintWave(Canvas& canvas, const FrameText& frame) {
    const CanvasTextLayout& layout = *frame.layers.layout;
    const double fs = frame.layers.fontSize;
    const int moving = std::min(frame.unitCount, TextOverlayPainter::kWaveUnitLimit);
    std::vector<QRectF> boxes;
    int stillFrom = 0;
    for (const auto& [start, end] : graphemesStartingBefore(layout.displayedText(), moving)) {
        for (const QRectF& box : layout.boxesForRange(start, end)) {
            boxes.push_back(box);
        }
        stillFrom = end;
    }
    if (boxes.empty()) {
        paintLayersOnce(canvas, frame);
        return;
    }
    const auto snapshot = frameSnapshot(canvas, frame);
    const double x = frame.origin.x();
    const double y = frame.origin.y();
    for (size_t i = 0; i < boxes.size(); ++i) {
        const QRectF& box = boxes[i];
        canvas.save();
        canvas.painter().setClipRect(QRectF(QPointF(box.left() + x - 0.5, box.top() + y - 0.5 - fs),
                                            QPointF(box.right() + x + 0.5, box.bottom() + y + 0.5 + fs)),
                                     Qt::IntersectClip);
        const double shift =
            std::sin(0.65 * static_cast<double>(i) + frame.state.loopPhase) * 0.12 * fs * frame.state.loopStrength;
        snapshot->draw(canvas, QPointF(0.0, shift), 1.0);
        canvas.restore();
    }
    if (frame.unitCount > stillFrom) {
        QPainterPath still;
        for (const QRectF& box : layout.boxesForRange(stillFrom, frame.unitCount)) {
            still.addRect(box.translated(frame.origin).adjusted(-0.5, -0.5, 0.5, 0.5));
        }
        canvas.save();
        clipToPath(canvas.painter(), still);
        snapshot->draw(canvas, QPointF(), 1.0);
        canvas.restore();
    }
}

// How much of the background shows: lines that have not begun to rise (or have all sunk away)
// leave no bare plate, so the plate follows the most visible line. A typewriter's plate stays
// while its characters are typed onto it.
double plateVisibility(const TextAnimState& state, const TextLayers& layers) {
    if (!state.lineStagger && !state.lineStaggerOut) {
        return 1.0;
    }
    const double a = state.lineStagger ? state.inProgress : 1.0 - state.outProgress;
    const size_t count = layers.layout ? layers.layout->lines().size() : 0;
    if (count == 0) {
        return 1.0;  // drawn once, as a whole
    }
    if (count < 2) {
        return clampDouble(a, 0.0, 1.0);
    }
    const double e = 1.0 / (1.0 + 0.4 * static_cast<double>(count - 1));
    return clampDouble(a / e, 0.0, 1.0);
}

void paintLineStagger(Canvas& canvas, const FrameText& frame) {
    const CanvasTextLayout& layout = *frame.layers.layout;
    const auto& lines = layout.lines();
    if (lines.empty()) {
        paintLayersOnce(canvas, frame);
        return;
    }
    const double fs = frame.layers.fontSize;
    const double a = frame.state.lineStagger ? frame.state.inProgress : 1.0 - frame.state.outProgress;
    const size_t count = lines.size();
    const double e = 1.0 / (1.0 + 0.4 * static_cast<double>(count - 1));
    std::shared_ptr<const LayerSnapshot> snapshot;
    for (size_t i = 0; i < count; ++i) {
        const double p =
            count >= 2 ? clampDouble((a - 0.4 * e * static_cast<double>(i)) / e, 0.0, 1.0) : clampDouble(a, 0.0, 1.0);
        if (!(p > 0.0)) {
            continue;
        }
        if (!snapshot) {
            snapshot = frameSnapshot(canvas, frame);
        }
        const TextLayoutLine& line = lines[i];
        const double top = frame.origin.y() + line.top;
        const QRectF band(QPointF(frame.origin.x() - fs, top),
                          QPointF(frame.origin.x() + frame.layers.width() + fs, top + line.height));
        // The band moves with its line: a band held still would show the bottom of the line above
        // (risen less) inside it and cut this line's own glyphs at its lower edge.
        const QPointF rise(0.0, (1.0 - easeOutCubic(p)) * 0.8 * fs);
        canvas.save();
        canvas.painter().setClipRect(band.translated(rise), Qt::IntersectClip);
        snapshot->draw(canvas, rise, p);
        canvas.restore();
    }
}

}  // namespace

TextLayers buildTextLayers(const QString& text, const TextOverlayStyle& style, const TextAnimState& state,
                           double fontSize, double maxWidth, double lengthLimit) {
    const double fs = fontSize;
    const int weight = overlayFontWeight(style.fontWeightIndex());
    const ArgbColor fill = lowBits(style.fillColor());
    const double letterSpacing =
        textOverlayBoundLength((style.letterSpacingEm() + state.trackingExtraEm) * fs, lengthLimit);
    // A line never spaced further than the picture is tall; zero or less is the font's own.
    const double lineHeight = std::min(style.lineHeight(), lengthLimit / fs);
    const double strokeWidth = std::max(0.0, textOverlayBoundLength(style.strokeWidthEm() * fs, lengthLimit));

    TextLayers layers;
    layers.fontSize = fs;
    if (const auto& shadow = style.shadow()) {
        layers.shadows.push_back({lowBits(shadow->color()),
                                  QPointF(textOverlayBoundLength(shadow->offsetXEm() * fs, lengthLimit),
                                          textOverlayBoundLength(shadow->offsetYEm() * fs, lengthLimit)),
                                  textOverlayBoundLength(shadow->blurEm() * fs, lengthLimit)});
    }
    if (const auto& glow = style.glow()) {
        const double radius = textOverlayBoundLength(glow->radiusEm() * fs, lengthLimit);
        layers.shadows.push_back({lowBits(glow->color()), QPointF(), radius});
        layers.shadows.push_back(
            {lowBits(glow->color()), QPointF(), textOverlayBoundLength(2.0 * radius, lengthLimit)});
    }
    const double fillAlpha = static_cast<double>(fill >> 24) / 255.0;
    layers.shadowLayerColor = fillAlpha < 0.05 && strokeWidth > 0.0 ? lowBits(style.strokeColor()) : fill;
    if (strokeWidth > 0.0) {
        QPen pen(toQColor(lowBits(style.strokeColor())), strokeWidth);
        pen.setJoinStyle(Qt::RoundJoin);
        pen.setCapStyle(Qt::RoundCap);
        layers.strokePen = pen;
    }
    layers.fillColor = fill;
    if (const auto& gradient = style.fillGradientColor()) {
        layers.fillGradientColor = lowBits(*gradient);
    }
    TextLayoutOptions options;
    options.maxWidth = maxWidth;
    options.align = textAlignFor(style.align());
    // The painter places the box by its width, so lines align within the widest one.
    options.alignBox = TextAlignBox::widestLine;
    const CanvasTextStyle textStyle =
        overlayFontTextStyle(QString::fromStdString(style.fontFamily()), fill, weight, style.italic(), fs,
                             letterSpacing, lineHeight > 0.0 ? std::optional<double>(lineHeight) : std::nullopt);
    // Kept between frames: at rest (and through most animations) a text is laid out the same way
    // frame after frame, and shaping it again is about a third of such a frame.
    layers.layout = cachedTextLayout(text, textStyle, options);
    return layers;
}

void paintTinted(Canvas& canvas, const TextLayers& layers, const QPointF& at, ArgbColor color) {
    const double grow = layers.height();
    LayerPaint paint;
    paint.colorFilter = ColorFilter::sourceIn(color);
    canvas.saveLayer(QRectF(at, QSizeF(layers.width(), layers.height())).adjusted(-grow, -grow, grow, grow), paint);
    layers.layout->draw(canvas.painter(), at, layers.fillColor);
    canvas.restore();
}

void paintTextLayers(Canvas& canvas, const TextLayers& layers, const QPointF& origin, const TextAnimState& state,
                     double localMs) {
    const CanvasTextLayout& layout = *layers.layout;
    const double fs = layers.fontSize;
    if (state.glitchAmount > 0.01) {
        const double k = std::trunc(localMs / 50.0);
        const double v = fraction(std::sin(k * 12.9898 + 1642.893) * 43758.5453);
        const double dx = (0.1 * v + 0.06) * fs * state.glitchAmount;
        paintTinted(canvas, layers, origin - QPointF(dx, 0.0), kGlitchRed);
        paintTinted(canvas, layers, origin + QPointF(dx, 0.0), kGlitchCyan);
    }

    const QRectF box(origin, QSizeF(layout.width(), layout.height()));
    const double slack = fs * 0.5;
    for (const TextShadow& shadow : layers.shadows) {
        const double sigma = blurRadiusToSigma(shadow.blurRadius);
        LayerPaint paint;
        paint.blurSigmaX = sigma;
        paint.blurSigmaY = sigma;
        paint.colorFilter = ColorFilter::sourceIn(shadow.color);
        drawThroughLayer(
            canvas, box.translated(shadow.offset).adjusted(-slack, -slack, slack, slack), paint,
            [&](Canvas& layer) { layout.draw(layer.painter(), origin + shadow.offset, layers.shadowLayerColor); });
    }
    // A breathing text swings through the same scales cycle after cycle: its glyphs' coverage is
    // kept per scale step instead of filling their outlines anew every frame.
    const bool recurringScale = state.loopKind == TextLoopKind::breathe && state.loopStrength > 0.0;
    const auto drawGlyphs = [&](ArgbColor color) {
        if (recurringScale) {
            layout.drawAtRecurringScale(canvas.painter(), origin, color);
        } else {
            layout.draw(canvas.painter(), origin, color);
        }
    };
    // An outline-only style lends its stroke colour to the shadow layer only so that it casts its
    // shadows and glow: its glyphs are their source, never painted, or the outline would show as
    // solid letters.
    if (layers.shadowLayerColor == layers.fillColor) {
        drawGlyphs(layers.shadowLayerColor);
    }

    if (layers.strokePen) {
        layout.stroke(canvas.painter(), origin, *layers.strokePen);
    }
    if (layers.fillGradientColor) {
        // From the text's own top, so the gradient spans the glyphs wherever the text sits.
        QLinearGradient gradient(origin, origin + QPointF(0.0, std::max(fs, layers.height())));
        gradient.setColorAt(0.0, toQColor(layers.fillColor));
        gradient.setColorAt(1.0, toQColor(*layers.fillGradientColor));
        gradient.setSpread(QGradient::PadSpread);
        layout.fill(canvas.painter(), origin, QBrush(gradient));
    } else {
        drawGlyphs(layers.fillColor);
    }
}

TextOverlayPainter::TextOverlayPainter(TextOverlayData::Ptr data, TextClipTiming timing, double referenceHeight,
                                       std::shared_ptr<const AnimatedTextRenderer> animatedText)
    : data_(std::move(data)),
      timing_(timing),
      referenceHeight_(referenceHeight),
      animatedText_(std::move(animatedText)) {
    if (!data_) {
        data_ = std::make_shared<const TextOverlayData>();
    }
}

bool TextOverlayPainter::shouldRepaint(const CanvasPainter& previous) const {
    const auto& other = static_cast<const TextOverlayPainter&>(previous);
    // Numeric comparison: 0 equals -0, and a NaN on either side is a change.
    if (!(*data_ == *other.data_) || !(timing_.clipDurationMs == other.timing_.clipDurationMs) ||
        !(referenceHeight_ == other.referenceHeight_)) {
        return true;
    }
    if (timing_.localMs == other.timing_.localMs) {
        return false;
    }
    // Another instant of the clip: a classic text draws exactly as before while its animations
    // give the same look at both instants and nothing it draws reads the clock itself (the shake
    // and the glitch do). A title held still over a whole export is then drawn once.
    if (data_->aiAnim()) {
        return true;
    }
    const TextAnimState now = TextAnimState::evaluate(*data_->animations(), timing_);
    const bool readsClock = now.shakeAmount > 0.0 || now.glitchAmount > 0.01;
    return readsClock || !(now == TextAnimState::evaluate(*data_->animations(), other.timing_));
}

void TextOverlayPainter::paint(Canvas& canvas, const QSizeF& size) const {
    if (data_->content().empty() || !(size.width() > 0.0) || !(size.height() > 0.0) || !(referenceHeight_ > 0.0) ||
        !std::isfinite(size.width()) || !std::isfinite(size.height())) {
        return;
    }
    if (data_->aiAnim()) {
        if (animatedText_) {
            animatedText_->paintAnimatedText(canvas, size, *this);
        } else {
            TextAiFrameRenderer::forCurrentThread()->paintAnimatedText(canvas, size, *this);
        }
        return;
    }
    paintClassic(canvas, size);
}

void TextOverlayPainter::paintClassic(Canvas& canvas, const QSizeF& size) const {
    const QString content = QString::fromStdString(data_->content());
    const int unitCount = static_cast<int>(content.size());
    const TextOverlayStyle& style = *data_->style();
    const TextAnimState state = TextAnimState::evaluate(*data_->animations(), timing_);
    if (!(state.opacity > 0.001) || !(state.scale > 0.001)) {
        return;
    }
    const double width = size.width();
    const double height = size.height();
    // Every length a style can ask for stays within the picture's diagonal.
    const double lengthLimit = std::hypot(width, height);
    const double asked = style.fontSizeFrac() * referenceHeight_;
    const double fs = asked >= 4.0 ? std::min(asked, kMaxFontSizePx) : 4.0;
    const auto& background = style.background();
    const double pad = background ? textOverlayBoundLength(background->paddingEm() * fs, lengthLimit) : 0.0;
    const double maxWidth = std::max(fs, width - 2.0 * pad);

    const TextLayers layers = buildTextLayers(content, style, state, fs, maxWidth, lengthLimit);
    const double w = layers.width();
    const double h = layers.height();
    double x = (width - w) / 2.0;
    if (style.align() == TextOverlayAlign::left) {
        x = pad;
    } else if (style.align() == TextOverlayAlign::right) {
        x = width - pad - w;
    }
    const double y = (height - h) / 2.0;
    const QRectF textRect(x, y, w, h);

    canvas.save();
    QPainter& painter = canvas.painter();
    painter.setRenderHint(QPainter::Antialiasing);
    double tx = state.translateXEm * fs;
    double ty = state.translateYEm * fs;
    if (state.shakeAmount > 0.0) {
        const double k = std::trunc(timing_.localMs / 33.0);
        tx += hashNoise(k, 3.0) * 0.08 * fs * state.shakeAmount;
        ty += hashNoise(k, 11.0) * 0.06 * fs * state.shakeAmount;
    }
    painter.translate(width / 2.0 + tx, height / 2.0 + ty);
    if (state.rotationRad != 0.0) {
        painter.rotate(state.rotationRad * 180.0 / std::numbers::pi);
    }
    if (state.scale != 1.0) {
        painter.scale(state.scale, state.scale);
    }
    painter.translate(-width / 2.0, -height / 2.0);

    const QPointF origin(x, y);
    const std::optional<QRectF> plate =
        background ? std::optional<QRectF>(background->fillCanvas() ? QRectF(0.0, 0.0, width, height)
                                                                    : textRect.adjusted(-pad, -pad, pad, pad))
                   : std::nullopt;
    const auto drawContent = [&](Canvas& target) {
        if (state.wipeFraction < 1.0) {
            QPainterPath wipe;
            wipe.addRect(wipeRect(textRect.adjusted(-fs, -fs, fs, fs), state.wipeDirection, state.wipeFraction));
            clipToPath(target.painter(), wipe);
        }
        const double plateShown = plate ? plateVisibility(state, layers) : 0.0;
        if (plate && plateShown > 0.0) {
            const double radius = std::max(0.0, textOverlayBoundLength(background->cornerRadiusEm() * fs, lengthLimit));
            QPainter& painter = target.painter();
            painter.save();
            painter.setOpacity(painter.opacity() * plateShown);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(toQColor(lowBits(background->color())));
            painter.drawRoundedRect(*plate, radius, radius);
            painter.restore();
        }
        const FrameText frame{layers, state, origin, timing_.localMs, unitCount, content};
        if (state.revealFraction < 1.0) {
            paintTypewriter(target, frame);
        } else if (state.lineStagger || state.lineStaggerOut) {
            paintLineStagger(target, frame);
        } else if (state.loopKind == TextLoopKind::wave && state.loopStrength > 0.0) {
            paintWave(target, frame);
        } else {
            paintLayersOnce(target, frame);
        }
    };

    if (state.opacity < 1.0 || state.blurEm > 0.0) {
        LayerPaint paint;
        paint.opacity = clampDouble(state.opacity, 0.0, 1.0);
        if (state.blurEm > 0.0) {
            const double sigma = std::min(state.blurEm * fs, lengthLimit);
            paint.blurSigmaX = sigma;
            paint.blurSigmaY = sigma;
        }
        // The canvas grown by 3 font sizes, cut to what is drawn (the picture is the same; a
        // smaller layer is cheaper to fill and blur).
        const double reach = layersReach(layers) + 0.8 * fs;
        QRectF drawn = textRect.adjusted(-reach, -reach, reach, reach);
        if (plate) {
            drawn = drawn.united(*plate);
        }
        const QRectF bounds =
            QRectF(0.0, 0.0, width, height).adjusted(-3.0 * fs, -3.0 * fs, 3.0 * fs, 3.0 * fs).intersected(drawn);
        drawThroughLayer(canvas, bounds, paint, drawContent);
    } else {
        drawContent(canvas);
    }
    canvas.restore();
}

int TextOverlayPainter::textOffsetAt(const QSizeF& size, const TextOverlayData& data, const TextClipTiming& timing,
                                     double referenceHeight, const QPointF& point) {
    const QString content = QString::fromStdString(data.content());
    const int length = static_cast<int>(content.size());
    if (content.isEmpty() || !(size.width() > 0.0) || !(size.height() > 0.0) || !(referenceHeight > 0.0) ||
        !std::isfinite(point.x()) || !std::isfinite(point.y())) {
        return 0;
    }
    const TextOverlayStyle& style = *data.style();
    const double asked = style.fontSizeFrac() * referenceHeight;
    const double fs = asked >= 4.0 ? std::min(asked, kMaxFontSizePx) : 4.0;
    const double lengthLimit = std::hypot(size.width(), size.height());
    int offset = 0;
    if (const TextAiAnim::Ptr& anim = data.aiAnim()) {
        const bool swap = anim->in().preset() == std::optional<std::string>("wordSwapPopIn");
        const auto layout = layoutAiText(content, style, size, anim->layout(), swap, fs);
        if (!layout || layout->units.empty()) {
            return 0;
        }
        std::optional<int> shownWord;
        if (swap) {
            const TextAiUnitCounts counts{layout->glyphCount, layout->wordCount, layout->lineCount};
            shownWord = TextAiCompiledAnimation::compile(anim).swapWordIndex(framePhaseAt(*anim, timing, counts),
                                                                             layout->wordCount);
        }
        const AiGlyphUnit* nearest = nullptr;
        double nearestDistance = std::numeric_limits<double>::infinity();
        for (const AiGlyphUnit& unit : layout->units) {
            if (unit.isSpace || unit.text.trimmed().isEmpty() || (shownWord && unit.wordIndex != *shownWord)) {
                continue;
            }
            const QPointF d = point - unit.center;
            const double distance = d.x() * d.x() + d.y() * d.y();
            if (distance < nearestDistance) {
                nearestDistance = distance;
                nearest = &unit;
            }
        }
        if (!nearest) {
            return 0;
        }
        QPointF direction(1.0, 0.0);
        if (layout->path && nearest->pathFraction) {
            const double angle = layout->path->sampleAt(*nearest->pathFraction).angleRad;
            direction = QPointF(std::cos(angle), std::sin(angle));
        }
        const QPointF d = point - nearest->center;
        offset = nearest->sourceOffset;
        if (d.x() * direction.x() + d.y() * direction.y() >= 0.0) {
            offset += static_cast<int>(nearest->text.size());
        }
    } else {
        const auto& background = style.background();
        const double pad = background ? textOverlayBoundLength(background->paddingEm() * fs, lengthLimit) : 0.0;
        const TextLayers layers = buildTextLayers(content, style, TextAnimState::neutral(), fs,
                                                  std::max(fs, size.width() - 2.0 * pad), lengthLimit);
        double x = (size.width() - layers.width()) / 2.0;
        if (style.align() == TextOverlayAlign::left) {
            x = pad;
        } else if (style.align() == TextOverlayAlign::right) {
            x = size.width() - pad - layers.width();
        }
        const double y = (size.height() - layers.height()) / 2.0;
        offset = layers.layout->textPositionAt(point - QPointF(x, y));
    }
    return std::clamp(offset, 0, length);
}

}  // namespace orvelle
