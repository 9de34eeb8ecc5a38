#include "canvas/paint/canvas.h"

#include <cmath>

#include <QPaintDevice>

#include "canvas/paint/canvas_filters.h"
#include "canvas/paint/device_pixel_image.h"
#include "core/clamp.h"

namespace orvelle {

namespace {

bool finiteRect(const QRectF& rect) {
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width()) &&
           std::isfinite(rect.height());
}

double axisScale(double a, double b) {
    return std::sqrt(a * a + b * b);
}

QRect deviceClipOf(QPainter& painter) {
    QPaintDevice* device = painter.device();
    const QRect deviceRect(0, 0, device->width() * device->devicePixelRatio(),
                           device->height() * device->devicePixelRatio());
    if (!painter.hasClipping()) {
        return deviceRect;
    }
    const QRectF clip = painter.deviceTransform().mapRect(painter.clipBoundingRect());
    return clip.toAlignedRect() & deviceRect;
}

}  // namespace

QImage makeCanvasImage(int width, int height) {
    QImage image(std::max(width, 0), std::max(height, 0), QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QImage::Format keptImageFormatFor(const QPainter& painter) {
    const QPaintDevice* device = painter.device();
    if (device != nullptr && device->devType() == QInternal::Image &&
        static_cast<const QImage*>(device)->format() == QImage::Format_ARGB32_Premultiplied) {
        return QImage::Format_ARGB32_Premultiplied;
    }
    return QImage::Format_RGBA8888_Premultiplied;
}

Canvas::Canvas(QPainter& painter) : root_(&painter) {}

Canvas::~Canvas() {
    while (!stack_.empty()) {
        Canvas::restore();
    }
}

QPainter& Canvas::painter() {
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
        if (it->layer) {
            return *it->layer->painter;
        }
    }
    return *root_;
}

int Canvas::saveCount() const {
    return static_cast<int>(stack_.size());
}

void Canvas::save() {
    painter().save();
    stack_.push_back(Entry{});
}

void Canvas::saveLayer(const std::optional<QRectF>& bounds, const LayerPaint& paint) {
    QPainter& parent = painter();
    auto layer = std::make_unique<Layer>();
    layer->paint = paint;
    layer->paint.opacity = clampDouble(paint.opacity, 0.0, 1.0);

    const QTransform transform = parent.deviceTransform();
    const double sigmaX = paint.blurSigmaX > 0.0 ? paint.blurSigmaX * axisScale(transform.m11(), transform.m12()) : 0.0;
    const double sigmaY = paint.blurSigmaY > 0.0 ? paint.blurSigmaY * axisScale(transform.m21(), transform.m22()) : 0.0;
    layer->paint.blurSigmaX = sigmaX;
    layer->paint.blurSigmaY = sigmaY;

    const bool badInput = (bounds && !finiteRect(*bounds)) || !std::isfinite(paint.blurSigmaX) ||
                          !std::isfinite(paint.blurSigmaY) || !std::isfinite(paint.opacity) || !std::isfinite(sigmaX) ||
                          !std::isfinite(sigmaY);
    QRect area;
    if (!badInput) {
        const QRect clip = deviceClipOf(parent);
        // The margin never exceeds the clip's longer side: a wider blur only thins what is left.
        const int longest = std::max(clip.width(), clip.height());
        const int marginX = std::min(blurMarginForSigma(sigmaX), longest);
        const int marginY = std::min(blurMarginForSigma(sigmaY), longest);
        const QRect grownClip = clip.adjusted(-marginX, -marginY, marginX, marginY);
        area = grownClip;
        if (bounds) {
            const QRectF mapped = transform.mapRect(*bounds);
            if (!finiteRect(mapped)) {
                area = QRect();
            } else {
                const QRectF limited = mapped.intersected(QRectF(grownClip));
                area = limited.isEmpty()
                           ? QRect()
                           : limited.toAlignedRect().adjusted(-marginX, -marginY, marginX, marginY) & grownClip;
            }
        }
    }
    if (badInput || area.isEmpty()) {
        // Drawing still needs somewhere to go until the matching restore; it is dropped there.
        layer->discarded = true;
        layer->image = makeCanvasImage(1, 1);
        layer->painter = std::make_unique<QPainter>(&layer->image);
    } else {
        layer->deviceOrigin = area.topLeft();
        layer->image = makeCanvasImage(area.width(), area.height());
        layer->painter = std::make_unique<QPainter>(&layer->image);
        layer->painter->setRenderHints(parent.renderHints());
        layer->painter->setPen(parent.pen());
        layer->painter->setBrush(parent.brush());
        layer->painter->setFont(parent.font());
        layer->painter->setWorldTransform(transform * QTransform::fromTranslate(-area.left(), -area.top()));
    }
    stack_.push_back(Entry{std::move(layer)});
}

void Canvas::restore() {
    if (stack_.empty()) {
        return;
    }
    Entry entry = std::move(stack_.back());
    stack_.pop_back();
    if (!entry.layer) {
        painter().restore();
        return;
    }
    closeLayer(*entry.layer);
}

void Canvas::closeLayer(Layer& layer) {
    layer.painter->end();
    if (layer.discarded || layer.paint.opacity <= 0.0) {
        return;
    }
    if (layer.paint.colorFilter) {
        applyColorFilter(layer.image, *layer.paint.colorFilter);
    }
    blurImage(layer.image, layer.paint.blurSigmaX, layer.paint.blurSigmaY);
    if (layer.paint.opacity < 1.0) {
        scaleImageOpacity(layer.image, layer.paint.opacity);
    }
    QPainter& parent = painter();
    parent.save();
    parent.setCompositionMode(layer.paint.blendMode);
    drawImageAtDevicePixel(parent, layer.deviceOrigin, layer.image);
    parent.restore();
}

void Canvas::drawBlurred(const QRectF& bounds, double sigma, const std::function<void(QPainter&)>& draw) {
    LayerPaint paint;
    paint.blurSigmaX = sigma;
    paint.blurSigmaY = sigma;
    // A wide blur is made at the reduced size, as every wide blurred layer is.
    drawThroughLayer(*this, bounds, paint, [&](Canvas& layer) { draw(layer.painter()); });
}

namespace {

// A wide blurred layer is drawn and blurred at the canvas's reduced resolution (blurReductionFor)
// and scaled back up: a wide Gaussian has no detail that the smaller image loses, and both the
// glyphs and the blur cost a fraction. The 8-bit layer is scaled up by the painter, so the
// reduction stops at this factor.
constexpr int kMaxReduction = 16;
// The widest sigma left at the reduced size that is blurred with the exact kernel (8 sigmas of taps).
constexpr double kMaxExactReducedSigma = 8.0;

}  // namespace

void drawThroughLayer(Canvas& canvas, const QRectF& bounds, const LayerPaint& paint,
                      const std::function<void(Canvas&)>& draw) {
    QPainter& target = canvas.painter();
    const QTransform transform = target.deviceTransform();
    const double deviceScale = std::sqrt(std::fabs(transform.determinant()));
    const double sigma = std::max(paint.blurSigmaX, paint.blurSigmaY) * deviceScale;
    const bool finiteInput = std::isfinite(sigma) && std::isfinite(bounds.x()) && std::isfinite(bounds.y()) &&
                             std::isfinite(bounds.width()) && std::isfinite(bounds.height());
    // A recording canvas (no image behind the painter) keeps the layer as an operation of its own.
    const bool onImage = target.device() != nullptr && target.device()->devType() == QInternal::Image;
    if (!finiteInput || !onImage || blurReductionFor(sigma) == 1 || paint.blurSigmaX != paint.blurSigmaY) {
        canvas.saveLayer(bounds, paint);
        draw(canvas);
        canvas.restore();
        return;
    }
    QPaintDevice* device = target.device();
    const double pixelRatio = device->devicePixelRatio();
    const QRect deviceRect(0, 0, static_cast<int>(device->width() * pixelRatio),
                           static_cast<int>(device->height() * pixelRatio));
    // As with any layer, nothing past the picture plus the blur's reach is allocated.
    const int margin = std::min(blurMarginForSigma(sigma), std::max(deviceRect.width(), deviceRect.height()));
    const QRect grownDevice = deviceRect.adjusted(-margin, -margin, margin, margin);
    const QRectF mapped = transform.mapRect(bounds).intersected(QRectF(grownDevice));
    if (mapped.isEmpty()) {
        return;
    }
    const QRect area = mapped.toAlignedRect().adjusted(-margin, -margin, margin, margin) & grownDevice;
    const int reduction = std::min(blurReductionFor(sigma), kMaxReduction);
    QImage reduced =
        makeCanvasImage((area.width() + reduction - 1) / reduction, (area.height() + reduction - 1) / reduction);
    {
        QPainter painter(&reduced);
        painter.setRenderHints(target.renderHints());
        painter.setWorldTransform(transform * QTransform::fromTranslate(-area.left(), -area.top()) *
                                  QTransform::fromScale(1.0 / reduction, 1.0 / reduction));
        Canvas inner(painter);
        draw(inner);
    }
    if (paint.colorFilter) {
        applyColorFilter(reduced, *paint.colorFilter);
    }
    // The spread the full-size layer would show, less what the reduction itself adds (averaging
    // over blocks of `reduction` pixels, r² / 12, and the bilinear return, r² / 6), blurred with the
    // exact kernel: whole box sizes at a sigma of 3 would step the spread by a quarter, and a glow
    // would widen or narrow as its sigma crosses 6 px. Past the largest reduction (a wash over the
    // frame) the sigma left is wide, the box steps small, and the exact kernel too long to run.
    const double spread = blurImageSpread(sigma);
    const double reducedSigma = std::sqrt(std::max(spread * spread - reduction * reduction / 4.0, 1.0)) / reduction;
    if (reducedSigma <= kMaxExactReducedSigma) {
        blurImageExactly(reduced, reducedSigma);
    } else {
        blurImage(reduced, reducedSigma, reducedSigma);
    }
    if (paint.opacity < 1.0) {
        // The opacity rule every canvas layer follows.
        scaleImageOpacity(reduced, paint.opacity);
    }
    target.save();
    target.resetTransform();
    target.setCompositionMode(paint.blendMode);
    target.setRenderHint(QPainter::SmoothPixmapTransform);
    target.drawImage(QRectF(area.left() / pixelRatio, area.top() / pixelRatio, reduced.width() * reduction / pixelRatio,
                            reduced.height() * reduction / pixelRatio),
                     reduced);
    target.restore();
}

}  // namespace orvelle
