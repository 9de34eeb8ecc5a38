/*
 * Strokes straight-line paths by way of small kept images, reused whenever the same stroke recurs
 * at another whole pixel. A request is first checked against what such an image can stand for,
 * then its device origin is split into a whole pixel and a place within it. The place goes into
 * the key with everything else that shapes the pixels, while the whole pixel is used only when the
 * image is laid. On a miss the image is drawn outside the lock and then stored. A separate helper
 * snaps points to the same 64th grid, so that callers can ask for places the images match exactly.
 */
#include "painters/paint/moved_stroke_cache.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include <QPaintEngine>

#include "core/byte_key.h"
#include "painters/paint/turned_sprite_cache.h"

namespace orvelle {

namespace {

// The raster engine holds outline points in 64ths of a device pixel.
constexpr double kPlaces = 64.0;
// A stroke whose kept image would be larger is stroked directly: it is no tick.
constexpr double kMostSpritePixels = 256.0 * 256.0;

}  // namespace

QPointF onOutlineGrid(const QPainter& painter, const QPointF& point) {
    const QTransform transform = painter.deviceTransform();
    // Undoing the move and scale below divides by both factors, so neither may be zero, and a turn
    // or shear would need more than a division.
    if (transform.type() > QTransform::TxScale || transform.m11() == 0.0 || transform.m22() == 0.0) {
        return point;
    }
    const QPointF place = transform.map(point);
    // Written as a negated comparison so that NaN fails it too.
    if (!(std::fabs(place.x()) < 1.0e7) || !(std::fabs(place.y()) < 1.0e7)) {
        return point;
    }
    // A device x of 10.30 is 659.2 sixty-fourths, rounds to 659 and comes back as 10.296875.
    const QPointF onGrid(std::round(place.x() * kPlaces) / kPlaces, std::round(place.y() * kPlaces) / kPlaces);
    return QPointF((onGrid.x() - transform.dx()) / transform.m11(), (onGrid.y() - transform.dy()) / transform.m22());
}

MovedStrokeCache::MovedStrokeCache(std::size_t limit) : limit_(limit > 0 ? limit : 1) {}

bool MovedStrokeCache::stroke(QPainter& painter, const QPainterPath& path, const QPen& pen) {
    QPaintDevice* device = painter.device();
    if (device == nullptr || device->devType() != QInternal::Image || device->devicePixelRatio() != 1.0 ||
        painter.paintEngine() == nullptr || painter.paintEngine()->type() != QPaintEngine::Raster ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver || painter.opacity() != 1.0) {
        return false;
    }
    // The cast holds only because the device type was checked above.
    const QImage::Format format = static_cast<QImage*>(device)->format();
    if (format != QImage::Format_RGBA8888_Premultiplied && format != QImage::Format_ARGB32_Premultiplied) {
        return false;
    }
    // A cosmetic pen ignores the scale, and a patterned brush could not be told apart by the
    // single colour the key records.
    if (pen.style() != Qt::SolidLine || pen.brush().style() != Qt::SolidPattern || pen.isCosmetic() ||
        !(pen.widthF() > 0.0) || !std::isfinite(pen.widthF()) || path.isEmpty()) {
        return false;
    }
    const QTransform transform = painter.deviceTransform();
    if (transform.type() > QTransform::TxScale || !std::isfinite(transform.m11()) || !std::isfinite(transform.m22()) ||
        transform.m11() == 0.0 || transform.m22() == 0.0 || !(std::fabs(transform.dx()) < 1.0e7) ||
        !(std::fabs(transform.dy()) < 1.0e7)) {
        return false;
    }
    const std::optional<QRect> clip = TurnedSpriteCache::rectangularClipOf(painter);
    if (!clip) {
        return false;
    }
    // The origin's place to a 64th of a pixel: the whole pixel it lies in and where within it.
    const auto originX = static_cast<int64_t>(std::llround(transform.dx() * kPlaces));
    const auto originY = static_cast<int64_t>(std::llround(transform.dy() * kPlaces));
    // Division rounds toward zero, so negative origins are rounded down by hand: -10 sixty-fourths
    // gives pixel -1 and place 54. The place thus stays within 0 to 63 on both sides of zero.
    const int64_t pixelX = originX >= 0 ? originX / 64 : -((-originX + 63) / 64);
    const int64_t pixelY = originY >= 0 ? originY / 64 : -((-originY + 63) / 64);
    const int placeX = static_cast<int>(originX - pixelX * 64);
    const int placeY = static_cast<int>(originY - pixelY * 64);

    // The whole pixel is left out on purpose: a stroke moved by exactly one pixel finds the same
    // image.
    std::string key;
    key.reserve(96 + static_cast<std::size_t>(path.elementCount()) * 20);
    appendKeyBits(key, static_cast<int>(painter.renderHints().toInt()));
    appendKeyBits(key, static_cast<int>(format));
    appendKeyBits(key, transform.m11());
    appendKeyBits(key, transform.m22());
    appendKeyBits(key, placeX);
    appendKeyBits(key, placeY);
    appendKeyBits(key, pen.widthF());
    appendKeyBits(key, pen.color().rgba64());
    appendKeyBits(key, static_cast<int>(pen.capStyle()));
    appendKeyBits(key, static_cast<int>(pen.joinStyle()));
    appendKeyBits(key, pen.miterLimit());
    appendKeyBits(key, path.elementCount());
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        if (element.type != QPainterPath::MoveToElement && element.type != QPainterPath::LineToElement) {
            return false;
        }
        appendKeyBits(key, static_cast<int>(element.type));
        appendKeyBits(key, element.x);
        appendKeyBits(key, element.y);
    }

    std::shared_ptr<const Kept> kept;
    {
        // Held for the look-up alone. Two threads may miss the same key and both draw it; the
        // first one stored stays, and each lays its own equal image.
        std::lock_guard lock(mutex_);
        if (const auto found = kept_.find(key); found != kept_.end()) {
            kept = found->second;
        }
    }
    if (!kept) {
        const QTransform linear(transform.m11(), 0.0, 0.0, transform.m22(), placeX / kPlaces, placeY / kPlaces);
        // A miter join reaches its limit times half the pen past the path; a cap half the pen.
        const double grow = 0.5 * pen.widthF() * std::max(1.0, pen.miterLimit()) *
                                std::max(std::fabs(transform.m11()), std::fabs(transform.m22())) +
                            2.0;
        const QRectF reach = linear.mapRect(path.boundingRect()).adjusted(-grow, -grow, grow, grow);
        // The area is what counts, not either side: 300 by 200 passes, 300 by 300 is refused
        // before any image is allocated.
        if (!std::isfinite(reach.width()) || !std::isfinite(reach.height()) ||
            reach.width() * reach.height() > kMostSpritePixels) {
            return false;
        }
        auto made = std::make_shared<Kept>();
        // Rounded down to a whole pixel and often negative: a reach starting at -3.2 gives -4.
        made->left = static_cast<int>(std::floor(reach.left()));
        made->top = static_cast<int>(std::floor(reach.top()));
        made->image = QImage(static_cast<int>(std::ceil(reach.right())) - made->left,
                             static_cast<int>(std::ceil(reach.bottom())) - made->top, format);
        made->image.fill(Qt::transparent);
        {
            QPainter sprite(&made->image);
            sprite.setRenderHints(painter.renderHints());
            // The left factor applies first: scale and place within the pixel, then the shift that
            // brings the image's corner to zero.
            sprite.setTransform(linear * QTransform::fromTranslate(-made->left, -made->top));
            sprite.strokePath(path, pen);
        }
        kept = made;
        std::lock_guard lock(mutex_);
        // A full cache is emptied whole rather than by age. Images still being laid survive, since
        // each caller holds its own shared pointer.
        if (kept_.size() >= limit_) {
            kept_.clear();
        }
        kept_.emplace(std::move(key), kept);
    }
    TurnedSpriteCache::layAtPixel(painter, kept->image,
                                  QPoint(static_cast<int>(pixelX) + kept->left, static_cast<int>(pixelY) + kept->top),
                                  clip);
    return true;
}

}  // namespace orvelle
