/*
 * Blends one 32-bit premultiplied image onto another in place, row by row. After the checks on the
 * painter and both images, the source is cut to the target and each row is walked from left to
 * right: opaque runs are copied, empty pixels skipped and the rest mixed one at a time.
 */
#include "canvas/paint/image_over_image.h"

#include <cstdint>
#include <cstring>

#include <QPaintEngine>

#include "canvas/paint/packed_pixel_math.h"

namespace orvelle {

bool blendImageOverImage(QPainter& painter, const QPoint& topLeft, const QImage& source) {
    QPaintDevice* device = painter.device();
    if (device == nullptr || device->devType() != QInternal::Image || painter.paintEngine() == nullptr ||
        painter.paintEngine()->type() != QPaintEngine::Raster || painter.hasClipping() ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver || painter.opacity() != 1.0) {
        return false;
    }
    auto* target = static_cast<QImage*>(device);
    const QImage::Format format = source.format();
    if (target->format() != format || target->devicePixelRatio() != 1.0 ||
        (format != QImage::Format_RGBA8888_Premultiplied && format != QImage::Format_ARGB32_Premultiplied)) {
        return false;
    }
    // A source wholly outside the target counts as drawn. With topLeft.x() at -3 the reach starts
    // at column 0, so each row is read from source column 3.
    const QRect reach = QRect(topLeft, source.size()) & target->rect();
    if (reach.isEmpty()) {
        return true;
    }
    // Both formats keep alpha in the top byte of the 32-bit pixel, and source-over works on each
    // byte alike.
    const int width = reach.width();
    for (int y = reach.top(); y <= reach.bottom(); ++y) {
        auto* line = reinterpret_cast<uint32_t*>(target->scanLine(y)) + reach.left();
        const auto* from =
            reinterpret_cast<const uint32_t*>(source.constScanLine(y - topLeft.y())) + (reach.left() - topLeft.x());
        int x = 0;
        while (x < width) {
            const uint32_t pixel = from[x];
            if (pixel >= 0xff000000u) {
                // A run of opaque pixels is a copy.
                int end = x + 1;
                while (end < width && from[end] >= 0xff000000u) {
                    ++end;
                }
                std::memcpy(line + x, from + x, static_cast<size_t>(end - x) * sizeof(uint32_t));
                x = end;
                continue;
            }
            if (pixel != 0u) {
                // Premultiplied channels do not exceed their alpha, so no byte sum passes 255 and
                // carries into its neighbour. With alpha 128 the target keeps 127/255 of its
                // value: a channel of 100 over 200 gives about 200.
                line[x] = pixel + packedByteMul(line[x], 255u - (pixel >> 24));
            }
            ++x;
        }
    }
    return true;
}

}  // namespace orvelle
