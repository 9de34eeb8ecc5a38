#pragma once

#include <cstdint>

#include <QImage>
#include <QSize>

namespace orvelle::testing {

// An image of premultiplied pixels each unlike its neighbours (opaque, clear and partly covered
// ones mixed, every channel within its alpha), the same for the same seed: a pixel loop that takes
// a neighbour's pixel, lane or row changes bytes over it. `border` pixels round the edge stay clear.
QImage noisyPremultipliedImage(const QSize& size, QImage::Format format, uint32_t seed, int border = 0);

}  // namespace orvelle::testing
