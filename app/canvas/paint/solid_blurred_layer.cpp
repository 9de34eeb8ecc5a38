#include "canvas/paint/solid_blurred_layer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <QImage>
#include <QPaintDevice>

#include "canvas/paint/canvas_filters.h"
#include "core/clamp.h"

namespace orvelle {

bool drawSolidBlurredLayer(Canvas& canvas, const QRectF& bounds, double sigmaX, double sigmaY, double opacity,
                           ArgbColor rgb, const std::function<void(Canvas&)>& draw) {
    QPainter& target = canvas.painter();
    QPaintDevice* device = target.device();
    if (device == nullptr || device->devType() != QInternal::Image || device->devicePixelRatio() != 1.0 ||
        target.hasClipping() || target.compositionMode() != QPainter::CompositionMode_SourceOver) {
        return false;
    }
    const QTransform transform = target.deviceTransform();
    const double deviceSigmaX = sigmaX > 0.0 ? sigmaX * std::hypot(transform.m11(), transform.m12()) : 0.0;
    const double deviceSigmaY = sigmaY > 0.0 ? sigmaY * std::hypot(transform.m21(), transform.m22()) : 0.0;
    const QRectF mapped = transform.mapRect(bounds);
    if (!std::isfinite(deviceSigmaX) || !std::isfinite(deviceSigmaY) || !std::isfinite(opacity) ||
        !std::isfinite(mapped.left()) || !std::isfinite(mapped.right()) || !std::isfinite(mapped.top()) ||
        !std::isfinite(mapped.bottom()) || blurReductionFor(std::max(deviceSigmaX, deviceSigmaY)) != 1) {
        return false;
    }
    // The extent a canvas layer of this paint takes: the bounds on the device, grown by the blur's
    // reach, within the device grown by that reach.
    const QRect deviceRect(0, 0, device->width(), device->height());
    const int longest = std::max(deviceRect.width(), deviceRect.height());
    const int marginX = std::min(blurMarginForSigma(deviceSigmaX), longest);
    const int marginY = std::min(blurMarginForSigma(deviceSigmaY), longest);
    const QRect grown = deviceRect.adjusted(-marginX, -marginY, marginX, marginY);
    const QRectF limited = mapped.intersected(QRectF(grown));
    const double strength = clampDouble(opacity, 0.0, 1.0);
    if (limited.isEmpty() || strength <= 0.0) {
        return true;
    }
    const QRect area = limited.toAlignedRect().adjusted(-marginX, -marginY, marginX, marginY) & grown;
    if (area.isEmpty()) {
        return true;
    }
    const int width = area.width();
    const int height = area.height();

    // The passes, drawn as into the canvas layer. A letter's image is kept for the next letter (fresh
    // pages cost their faults on every one); a rare huge one is made for itself.
    constexpr int kKeptPixels = 1 << 20;
    thread_local QImage kept;
    QImage single;
    const bool keepIt = static_cast<qint64>(width) * height <= kKeptPixels;
    if (keepIt && (kept.width() < width || kept.height() < height)) {
        kept = makeCanvasImage(std::max(width, kept.width()), std::max(height, kept.height()));
    }
    if (!keepIt) {
        single = makeCanvasImage(width, height);
    }
    QImage& coverage = keepIt ? kept : single;
    const QRect used(0, 0, width, height);
    for (int y = 0; y < height; ++y) {
        std::memset(coverage.scanLine(y), 0, static_cast<size_t>(width) * 4);
    }
    {
        QPainter painter(&coverage);
        painter.setClipRect(used);
        painter.setRenderHints(target.renderHints());
        painter.setWorldTransform(transform * QTransform::fromTranslate(-area.left(), -area.top()));
        Canvas inner(painter);
        draw(inner);
    }
    thread_local std::vector<float> field;
    field.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0.0f);
    for (int y = 0; y < height; ++y) {
        const uchar* line = coverage.constScanLine(y);
        float* out = field.data() + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            out[x] = static_cast<float>(line[x * 4 + 3]) * (1.0f / 255.0f);
        }
    }
    blurCoverage(field, width, height, deviceSigmaX, deviceSigmaY);

    // The opacity as a canvas layer applies it, in 255ths.
    const float scale = static_cast<float>(std::lround(strength * 255.0));
    const float channels[3] = {static_cast<float>((rgb >> 16) & 0xFFu) / 255.0f,
                               static_cast<float>((rgb >> 8) & 0xFFu) / 255.0f,
                               static_cast<float>(rgb & 0xFFu) / 255.0f};
    QImage layer = makeCanvasImage(width, height);
    for (int y = 0; y < height; ++y) {
        const float* values = field.data() + static_cast<size_t>(y) * width;
        uchar* out = layer.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const float a = std::clamp(values[x], 0.0f, 1.0f) * scale;
            if (a <= 0.0f) {
                continue;
            }
            uchar* pixel = out + static_cast<size_t>(x) * 4;
            pixel[0] = static_cast<uchar>(a * channels[0] + 0.5f);
            pixel[1] = static_cast<uchar>(a * channels[1] + 0.5f);
            pixel[2] = static_cast<uchar>(a * channels[2] + 0.5f);
            pixel[3] = static_cast<uchar>(a + 0.5f);
        }
    }
    target.save();
    target.resetTransform();
    target.drawImage(area.topLeft(), layer);
    target.restore();
    return true;
}

}  // namespace orvelle
