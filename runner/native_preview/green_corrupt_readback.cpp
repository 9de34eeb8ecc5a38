#include "native_preview/green_corrupt_readback.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "media/video_source_reader.h"
#include "native_preview/native_preview_log.h"

namespace orvelle::runner {

namespace {

// Each byte of a matching sample lies this close to the empty-decode colour: the conversion's
// rounding and filtering move a flat surface by a step or two, never by more.
constexpr int kEmptyDecodeTolerance = 6;
// "Most of the frame": more than this share of the samples match.
constexpr double kEmptyDecodeShare = 0.5;
// The matching samples' green bytes spread by at most this standard deviation: an empty surface
// is flat, while a real dark green picture has grain and detail.
constexpr double kEmptyDecodeSpread = 2.0;

int ToByte(double unit) {
    return static_cast<int>(std::lround(std::min(std::max(unit, 0.0), 1.0) * 255.0));
}

}  // namespace

EmptyDecodeColour EmptyDecodeRgb() {
    // The projection passes' BT.709 limited-range conversion of luma 0 and chroma 0, 0.
    const double y = (0.0 - 16.0 / 255.0) * (255.0 / 219.0);
    const double u = (0.0 - 128.0 / 255.0) * (255.0 / 224.0);
    const double v = u;
    return {ToByte(y + 1.5748 * v), ToByte(y - 0.1873 * u - 0.4681 * v), ToByte(y + 1.8556 * u)};
}

bool IsGreenCorruptPixels(const std::vector<uint8_t>& rgba, int32_t width, int32_t height) {
    if (rgba.empty() || height <= 0 || width <= 0) {
        return false;
    }
    static const EmptyDecodeColour empty = EmptyDecodeRgb();
    uint64_t samples = 0;
    uint64_t matching = 0;
    uint64_t sumRed = 0;
    uint64_t sumGreen = 0;
    uint64_t sumBlue = 0;
    uint64_t matchingGreen = 0;
    uint64_t matchingGreenSquares = 0;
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
            if (std::abs(red - empty.red) <= kEmptyDecodeTolerance &&
                std::abs(g - empty.green) <= kEmptyDecodeTolerance &&
                std::abs(blue - empty.blue) <= kEmptyDecodeTolerance) {
                ++matching;
                matchingGreen += static_cast<uint64_t>(g);
                matchingGreenSquares += static_cast<uint64_t>(g) * static_cast<uint64_t>(g);
            }
        }
    }
    if (samples == 0) {
        return false;
    }
    const double count = static_cast<double>(samples);
    const double ratio = static_cast<double>(matching) / count;
    if (!(ratio > kEmptyDecodeShare)) {
        return false;
    }
    const double matched = static_cast<double>(matching);
    const double meanGreen = static_cast<double>(matchingGreen) / matched;
    const double variance = std::max(static_cast<double>(matchingGreenSquares) / matched - meanGreen * meanGreen, 0.0);
    if (!(std::sqrt(variance) <= kEmptyDecodeSpread)) {
        return false;
    }
    std::ostringstream line;
    line << "green corrupt metrics ratio=" << ratio << " avgR=" << static_cast<double>(sumRed) / count
         << " avgG=" << static_cast<double>(sumGreen) / count << " avgB=" << static_cast<double>(sumBlue) / count;
    NativePreviewLog(line.str());
    return true;
}

bool IsEmptyDecodeNv12(const Nv12Picture& picture) {
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.luma.size() < static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) ||
        picture.chroma.size() <
            static_cast<size_t>(picture.chromaWidth()) * 2 * static_cast<size_t>(picture.chromaHeight())) {
        return false;
    }
    constexpr int kStep = 1;
    uint64_t samples = 0;
    uint64_t matching = 0;
    const auto width = static_cast<size_t>(picture.width);
    const auto chromaRowBytes = static_cast<size_t>(picture.chromaWidth()) * 2;
    // Every third row and column, as the RGBA test samples.
    for (size_t y = 0; y < static_cast<size_t>(picture.height); y += 3) {
        for (size_t x = 0; x < width; x += 3) {
            const uint8_t* chroma = picture.chroma.data() + y / 2 * chromaRowBytes + x / 2 * 2;
            ++samples;
            matching += picture.luma[y * width + x] <= kStep && chroma[0] <= kStep && chroma[1] <= kStep ? 1 : 0;
        }
    }
    const double ratio = static_cast<double>(matching) / static_cast<double>(samples);
    if (!(ratio > kEmptyDecodeShare)) {
        return false;
    }
    std::ostringstream line;
    line << "green corrupt metrics nv12 ratio=" << ratio;
    NativePreviewLog(line.str());
    return true;
}

}  // namespace orvelle::runner
