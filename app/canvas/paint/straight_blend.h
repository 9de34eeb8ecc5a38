#pragma once

#include <cstdint>

#include <QImage>
#include <QPainter>

namespace orvelle {

// A layer made pixel by pixel (a glow brought back to full size, a blurred letter turned into colour)
// is laid straight into the painter's image, a line at a time, in place of being written into an
// image of its own that the raster engine then reads again and blends: the same pixels, one pass
// fewer over them, and nothing at all done where the layer is empty.

// The image the painter draws into when a layer may be laid straight into it exactly as the raster
// engine would blend it: a premultiplied RGBA8888 image at pixel ratio 1, painted source-over at full
// opacity without a clip. Null otherwise (the caller then draws its layer through the painter), and
// while a StraightBlendsOff lives on the calling thread.
QImage* straightBlendTarget(QPainter& painter);

// dst = src + dst × (255 − src alpha) / 255 over `count` premultiplied pixels, rounded as the raster
// engine's source-over of one premultiplied image on another rounds (a pixel of alpha 255 replaces,
// one of 0 leaves dst as it was): four pixels at a time with SSE2.
void blendPremultipliedSpan(uint32_t* dst, const uint32_t* src, int count);

// The line `y` of an image a painter draws into, writable without detaching it from the painter.
inline uint32_t* straightBlendLine(QImage& image, int y) {
    return reinterpret_cast<uint32_t*>(const_cast<uchar*>(image.constScanLine(y)));
}

// For comparison with the layers drawn through the painter: while one lives, straightBlendTarget
// declines on this thread.
class StraightBlendsOff {
public:
    StraightBlendsOff();
    ~StraightBlendsOff();
    StraightBlendsOff(const StraightBlendsOff&) = delete;
    StraightBlendsOff& operator=(const StraightBlendsOff&) = delete;
};

}  // namespace orvelle
