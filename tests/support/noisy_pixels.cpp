#include "support/noisy_pixels.h"

namespace orvelle::testing {

QImage noisyPremultipliedImage(const QSize& size, QImage::Format format, uint32_t seed, int border) {
    QImage image(size, format);
    image.fill(Qt::transparent);
    uint32_t state = seed == 0u ? 2463534242u : seed;
    for (int y = border; y < size.height() - border; ++y) {
        auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = border; x < size.width() - border; ++x) {
            // Xorshift: cheap, and no run of pixels repeats.
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const uint32_t pick = state % 4;
            const uint32_t alpha = pick == 0 ? 0u : pick == 1 ? 255u : (state >> 8) & 0xffu;
            const auto channel = [&](int shift) { return (((state >> shift) & 0xffu) * alpha) / 255u; };
            // Both 32-bit premultiplied formats hold alpha and three channels at most it: the byte
            // order does not matter to what the pixel is.
            line[x] = (alpha << 24) | (channel(3) << 16) | (channel(11) << 8) | channel(19);
        }
    }
    return image;
}

}  // namespace orvelle::testing
