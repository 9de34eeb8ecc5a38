/*
 * Scores two luma planes by their mean squared difference, turned into decibels. Calling it with
 * several shifts shows at which offset the pictures agree best.
 */
#include "support/luma_psnr.h"

#include <cmath>
#include <cstdint>

namespace orvelle::testing {

double lumaPsnrAtShift(const QByteArray& actual, const QByteArray& expected, int width, int height, int dx, int dy) {
    constexpr int kMargin = 8;
    double squares = 0.0;
    int64_t count = 0;
    for (int y = kMargin; y < height - kMargin; ++y) {
        for (int x = kMargin; x < width - kMargin; ++x) {
            // The margin keeps shifted reads inside the plane for shifts of up to 8 pixels either
            // way. The casts matter where char is signed: 200 would read as -56.
            const int difference =
                static_cast<uint8_t>(actual[(y + dy) * width + x + dx]) - static_cast<uint8_t>(expected[y * width + x]);
            squares += static_cast<double>(difference * difference);
            ++count;
        }
    }
    const double meanSquare = squares / static_cast<double>(count);
    // A constant error of 5 gives a mean square of 25, about 34.2 dB.
    return meanSquare > 0.0 ? 10.0 * std::log10(255.0 * 255.0 / meanSquare) : 99.0;
}

}  // namespace orvelle::testing
