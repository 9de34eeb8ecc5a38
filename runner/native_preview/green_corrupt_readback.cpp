#include "native_preview/green_corrupt_readback.h"

#include <algorithm>
#include <sstream>

#include "native_preview/native_preview_log.h"

namespace orvelle::runner {

bool IsGreenCorruptPixels(const std::vector<uint8_t>& rgba, int32_t width, int32_t height) {
    if (rgba.empty() || height <= 0 || width <= 0) {
        return false;
    }
    uint64_t samples = 0;
    uint64_t green = 0;
    uint64_t sumRed = 0;
    uint64_t sumGreen = 0;
    uint64_t sumBlue = 0;
    const auto w = static_cast<size_t>(width);
    for (size_t y = 0; y < static_cast<size_t>(height); y += 3) {
        for (size_t x = 0; x < w; x += 3) {
            const size_t offset = (y * w + x) * 4;
            if (offset + 2 >= rgba.size()) {
                continue;
            }
            const int red = rgba[offset];
            const int g = rgba[offset + 1];
            const int blue = rgba[offset + 2];
            ++samples;
            sumRed += static_cast<uint64_t>(red);
            sumGreen += static_cast<uint64_t>(g);
            sumBlue += static_cast<uint64_t>(blue);
            // The integer part of 1.22 x the larger of red and blue, in integers: (m x 122) / 100.
            if (g > 45 && g > std::max(red, blue) * 122 / 100) {
                ++green;
            }
        }
    }
    if (samples == 0) {
        return false;
    }
    const double count = static_cast<double>(samples);
    const double ratio = static_cast<double>(green) / count;
    const double avgR = static_cast<double>(sumRed) / count;
    const double avgG = static_cast<double>(sumGreen) / count;
    const double avgB = static_cast<double>(sumBlue) / count;
    const bool refused = ratio > 0.22 || (ratio > 0.08 && avgG > 70.0 && avgG > std::max(avgR, avgB) * 1.18);
    if (refused) {
        std::ostringstream line;
        line << "green corrupt metrics ratio=" << ratio << " avgR=" << avgR << " avgG=" << avgG << " avgB=" << avgB;
        NativePreviewLog(line.str());
    }
    return refused;
}

}  // namespace orvelle::runner
