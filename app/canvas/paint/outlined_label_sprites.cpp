/*
 * Turns a label into two blits, outline then fill, by way of two caches. A draw first finds the
 * label's layout in a cache of the calling thread, splits the mapped corner into a whole pixel and
 * a sub-pixel step, and puts the step, scale, colours and image format into a sprite key. The
 * sprite comes from a store shared by all threads, which drops the least recently used past a byte
 * limit, or is rendered from the layout and offered to that store. Whole-pixel position and
 * opacity stay out of the key and are applied at the blit. Painters that cannot take a blit get
 * the layout stroked and filled directly.
 */
#include "canvas/paint/outlined_label_sprites.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <list>
#include <mutex>
#include <vector>

#include <QPaintEngine>
#include <QPen>

#include "canvas/paint/canvas.h"
#include "canvas/paint/canvas_text_layout.h"

namespace orvelle {
namespace {

// Labels are placed to a sixteenth of a device pixel: their outlines are paths, placed exactly,
// and a coarser step moves an edge by more than two levels.
constexpr int kLabelSubpixelSteps = 16;
constexpr std::size_t kMaxLabelLayouts = 1024;

TextLayoutOptions oneLineLabel() {
    TextLayoutOptions options;
    options.maxLines = 1;
    return options;
}

// Seventeen significant digits tell any two different finite doubles apart, so unequal sizes or
// scales cannot share a key.
QString labelNumber(double value) {
    return QString::number(value, 'g', 17);
}

// The strings go in through one multi-argument call, so a label that itself contains "%2" is not
// substituted again. An unset spacing or height leaves its field empty, which differs from a set
// 0, written "0".
QString labelStyleKey(const QString& text, const CanvasTextStyle& style) {
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
        .arg(text, style.family, labelNumber(style.fontSize), QString::number(style.fontWeight),
             QString::number(style.italic ? 1 : 0), style.letterSpacing ? labelNumber(*style.letterSpacing) : QString(),
             style.height ? labelNumber(*style.height) : QString(), QString::number(style.color, 16));
}

// A whole device pixel and the quarter-pixel step of one coordinate.
std::pair<int, int> labelSplit(double coordinate) {
    // Rounding comes before the split, so a step of 16 carries into the next pixel: 10.97 gives
    // 176 steps, hence pixel 11, step 0. The floor keeps the step in 0..15 below zero too: -0.3
    // gives -5 steps, hence pixel -1, step 11.
    const double steps = std::round(coordinate * kLabelSubpixelSteps);
    const auto whole = static_cast<int>(std::floor(steps / kLabelSubpixelSteps));
    return {whole, static_cast<int>(steps) - whole * kLabelSubpixelSteps};
}

QPen labelOutlinePen(ArgbColor outline, double width) {
    return QPen(toQColor(outline), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// The sprites of every thread by key, most recently used first, within kMaxBytes.
template <typename Sprite>
class SharedSprites {
public:
    std::shared_ptr<const Sprite> find(const QString& key) {
        std::lock_guard lock(mutex_);
        const auto found = index_.find(key);
        if (found == index_.end()) {
            return nullptr;
        }
        // Splicing moves the list node without copying it, so the iterator held in index_ stays
        // valid.
        entries_.splice(entries_.begin(), entries_, found->second);
        return found->second->second;
    }

    // `made` kept under `key`, or the sprite another thread kept there meanwhile.
    std::shared_ptr<const Sprite> insert(const QString& key, std::shared_ptr<const Sprite> made, std::size_t bytes,
                                         std::size_t limit) {
        // Declared before the lock and so destroyed after it: freeing large images does not hold
        // up other threads.
        std::vector<std::shared_ptr<const Sprite>> evicted;  // let go after the lock
        std::lock_guard lock(mutex_);
        if (const auto found = index_.find(key); found != index_.end()) {
            return found->second->second;
        }
        entries_.emplace_front(key, made);
        sizes_.emplace(key, bytes);
        index_.emplace(key, entries_.begin());
        bytes_ += bytes;
        // The newest entry stays even if it alone exceeds the limit: under a limit of 24 MiB a 30
        // MiB sprite drives out all others, then goes itself at the next insertion. An evicted
        // sprite lives on while a caller still holds its pointer.
        while (bytes_ > limit && entries_.size() > 1) {
            // A reference into the last list node, so both maps must be cleared of the key before
            // pop_back destroys it.
            const QString& oldest = entries_.back().first;
            const auto size = sizes_.find(oldest);
            bytes_ -= size->second;
            sizes_.erase(size);
            index_.erase(oldest);
            evicted.push_back(std::move(entries_.back().second));
            entries_.pop_back();
        }
        return made;
    }

    std::size_t size() {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }

private:
    using Entry = std::pair<QString, std::shared_ptr<const Sprite>>;

    std::mutex mutex_;  // guards all below
    std::list<Entry> entries_;
    std::unordered_map<QString, typename std::list<Entry>::iterator> index_;
    // The bytes counted at insertion, so eviction subtracts exactly what was added to bytes_.
    std::unordered_map<QString, std::size_t> sizes_;
    std::size_t bytes_ = 0;
};

}  // namespace

OutlinedLabelSprites& OutlinedLabelSprites::forCurrentThread() {
    thread_local OutlinedLabelSprites sprites;
    return sprites;
}

void OutlinedLabelSprites::drawCentred(QPainter& painter, const QString& text, const CanvasTextStyle& style,
                                       ArgbColor outline, double outlineWidth, const QPointF& centre, double opacity) {
    // A centre that is not finite would reach the casts to int in labelSplit, where the result is
    // undefined.
    if (!std::isfinite(opacity) || opacity <= 0.0 || !std::isfinite(centre.x()) || !std::isfinite(centre.y())) {
        return;
    }
    opacity = std::min(opacity, 1.0);
    const QTransform device = painter.deviceTransform();
    // A mirroring transform is also of scale type, so the signs are tested apart: sprites are
    // rendered at positive scales only.
    const bool blittable = device.type() <= QTransform::TxScale && device.m11() > 0.0 && device.m22() > 0.0 &&
                           painter.paintEngine() != nullptr && painter.paintEngine()->type() == QPaintEngine::Raster &&
                           painter.compositionMode() == QPainter::CompositionMode_SourceOver;
    if (!blittable) {
        CanvasTextStyle faded = style;
        // The colour's own alpha is multiplied in: alpha 128 at opacity 0.5 passes about 0.25.
        // This path builds a fresh layout each time, as the faded colour belongs to the style.
        faded.color = colorWithOpacity(style.color, opacity * static_cast<double>(style.color >> 24) / 255.0);
        const CanvasTextLayout layout(text, faded, oneLineLabel());
        const QPointF origin(centre.x() - layout.width() / 2.0, centre.y() - layout.height() / 2.0);
        layout.stroke(painter, origin,
                      labelOutlinePen(colorWithOpacity(outline, opacity * static_cast<double>(outline >> 24) / 255.0),
                                      outlineWidth));
        layout.draw(painter, origin);
        return;
    }
    const QString labelKey = labelStyleKey(text, style);
    const CanvasTextLayout& layout = layoutUnder(labelKey, text, style);
    const QSizeF box(layout.width(), layout.height());
    // Centred in the painter's units first, then mapped, so the split below works on device
    // pixels.
    const QPointF at = device.map(QPointF(centre.x() - box.width() / 2.0, centre.y() - box.height() / 2.0));
    const auto [wholeX, stepX] = labelSplit(at.x());
    const auto [wholeY, stepY] = labelSplit(at.y());
    const QPointF scale(device.m11(), device.m22());
    // The sprites are made in the format of the image they are drawn on, which the raster engine
    // then blends without converting them.
    const QImage::Format format = keptImageFormatFor(painter);
    const QString key =
        QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
            .arg(labelKey, QString::number(outline, 16), labelNumber(outlineWidth), labelNumber(scale.x()),
                 labelNumber(scale.y()), QString::number(stepX), QString::number(stepY),
                 QString::number(static_cast<int>(format)));
    const std::shared_ptr<const Sprite> sprite = spriteFor(
        key, format, layout, outline, outlineWidth, scale,
        QPointF(static_cast<double>(stepX) / kLabelSubpixelSteps, static_cast<double>(stepY) / kLabelSubpixelSteps));
    painter.save();
    // The position and the sprite's size already include the device scale; leaving the transform
    // on would apply it twice.
    painter.resetTransform();
    // setOpacity replaces the current value, so the painter's own opacity is multiplied in.
    painter.setOpacity(painter.opacity() * opacity);
    // At whole device pixels the hint changes nothing, but under it the raster engine blends each
    // sprite through its generic path and fill threads (see drawImageAtDevicePixel).
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // The label's box starts `margin` pixels inside the image, so the image is laid that much
    // further up and left.
    const QPoint topLeft(wholeX - sprite->margin, wholeY - sprite->margin);
    painter.drawImage(topLeft, sprite->outline);
    painter.drawImage(topLeft, sprite->fill);
    painter.restore();
}

// The size is in the style's units, before any device scale. It shares the layout cache with
// drawCentred, so measuring a label and then drawing it lays it out once.
QSizeF OutlinedLabelSprites::labelSize(const QString& text, const CanvasTextStyle& style) {
    const CanvasTextLayout& layout = layoutUnder(labelStyleKey(text, style), text, style);
    return QSizeF(layout.width(), layout.height());
}

// The reference holds only until a later call empties the cache, so use it before asking for
// another label.
const CanvasTextLayout& OutlinedLabelSprites::layoutUnder(const QString& labelKey, const QString& text,
                                                          const CanvasTextStyle& style) {
    if (const auto found = layouts_.find(labelKey); found != layouts_.end()) {
        return *found->second;
    }
    // The 1025th distinct label drops every layout of this thread; shared sprites are unaffected,
    // as they hold no reference to a layout.
    if (layouts_.size() >= kMaxLabelLayouts) {
        layouts_.clear();
    }
    return *layouts_.emplace(labelKey, std::make_unique<const CanvasTextLayout>(text, style, oneLineLabel()))
                .first->second;
}

namespace {

// A template because Sprite is private to the class: its members can pass the type in, while a
// free function here could not name it.
template <typename Sprite>
SharedSprites<Sprite>& sharedSprites() {
    static SharedSprites<Sprite> sprites;
    return sprites;
}

}  // namespace

std::size_t OutlinedLabelSprites::size() const {
    return sharedSprites<Sprite>().size();
}

std::shared_ptr<const OutlinedLabelSprites::Sprite> OutlinedLabelSprites::spriteFor(
    const QString& key, QImage::Format format, const CanvasTextLayout& layout, ArgbColor outline, double outlineWidth,
    const QPointF& scale, const QPointF& phase) {
    SharedSprites<Sprite>& shared = sharedSprites<Sprite>();
    if (std::shared_ptr<const Sprite> found = shared.find(key)) {
        return found;
    }
    // Made outside the lock, with this thread's layout: two threads missing one key both make it,
    // and the first kept is the one both lay.
    const double widest = std::max(scale.x(), scale.y());
    Sprite sprite;
    // Half the pen's width falls outside the glyph's edge, taken at the larger scale so that it
    // suffices on both axes. A width of 3 at scale 2 gives ceil(3) + 2 = 5.
    sprite.margin = static_cast<int>(std::ceil(std::max(outlineWidth, 0.0) * widest / 2.0)) + 2;
    // The extra pixel makes room for the phase, which shifts the label by up to 15/16. A layout
    // 40.3 wide at scale 2 with margin 5 gives 81 + 10 + 1 = 92.
    const int width = static_cast<int>(std::ceil(layout.width() * scale.x())) + 2 * sprite.margin + 1;
    const int height = static_cast<int>(std::ceil(layout.height() * scale.y())) + 2 * sprite.margin + 1;
    auto drawn = [&](const std::function<void(QPainter&)>& draw) {
        QImage image(std::max(width, 1), std::max(height, 1), format);
        // A new QImage holds uninitialised pixels, which would show around the glyphs.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Translated before scaling, so margin and phase count in device pixels. Both images share
        // this origin, which lets drawCentred lay them at one corner.
        painter.translate(sprite.margin + phase.x(), sprite.margin + phase.y());
        painter.scale(scale.x(), scale.y());
        draw(painter);
        return image;
    };
    sprite.outline = drawn(
        [&](QPainter& painter) { layout.stroke(painter, QPointF(0.0, 0.0), labelOutlinePen(outline, outlineWidth)); });
    sprite.fill = drawn([&](QPainter& painter) { layout.draw(painter, QPointF(0.0, 0.0)); });
    // Measured before the sprite is moved from in the next statement.
    const auto bytes = static_cast<std::size_t>(sprite.outline.sizeInBytes() + sprite.fill.sizeInBytes());
    return shared.insert(key, std::make_shared<const Sprite>(std::move(sprite)), bytes, kMaxBytes);
}

}  // namespace orvelle
