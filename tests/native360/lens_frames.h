#pragma once

#include <cmath>
#include <memory>
#include <numbers>
#include <utility>

#include "media/video_source_reader.h"
#include "native_preview/lens_reader.h"
#include "projection_reference.h"

// Frames made in memory for the renders, as a reader in GPU configuration hands them out.

namespace orvelle::runner::testing {

inline LensGpuFrame LensFrameOf(Nv12Picture picture, int64_t timestamp100ns = 0) {
    LensGpuFrame frame;
    frame.frameWidth = frame.textureWidth = picture.width;
    frame.frameHeight = frame.textureHeight = picture.height;
    frame.textureFormat = kLensFrameFormatNv12;
    frame.timestamp100ns = timestamp100ns;
    frame.texture = std::make_shared<const Nv12Picture>(std::move(picture));
    return frame;
}

// One colour everywhere, given as stored luma and chroma bytes.
inline Nv12Picture UniformPicture(int32_t width, int32_t height, int luma, int u, int v) {
    return MakeNv12Picture(
        width, height, [luma](double, double) { return luma; },
        [u, v](double, double) { return std::pair<int, int>(u, v); });
}

// An equirectangular picture that is smooth on the sphere (no jump at the seam or the poles), so
// the GPU and the oracle can be compared pixel by pixel. Its hues lean to red and blue, so no view
// of it looks like a green-corrupt frame.
inline Nv12Picture SmoothSpherePicture(int32_t width, int32_t height) {
    auto longitude = [](double x) { return (x - 0.5) * 2.0 * std::numbers::pi; };
    auto latitude = [](double y) { return (0.5 - y) * std::numbers::pi; };
    return MakeNv12Picture(
        width, height,
        [&](double x, double y) {
            return static_cast<int>(128.0 + 70.0 * std::sin(longitude(x)) * std::cos(latitude(y)) +
                                    40.0 * std::sin(latitude(y)));
        },
        [&](double x, double y) {
            return std::pair<int, int>(static_cast<int>(128.0 + 60.0 * std::cos(longitude(x)) * std::cos(latitude(y))),
                                       static_cast<int>(160.0 + 40.0 * std::sin(latitude(y))));
        });
}

// A smooth picture of a rectangle (a lens image or a flat frame): gradients in both directions.
inline Nv12Picture SmoothRectanglePicture(int32_t width, int32_t height) {
    return MakeNv12Picture(
        width, height, [](double x, double y) { return static_cast<int>(40.0 + 150.0 * x + 50.0 * y); },
        [](double x, double y) {
            return std::pair<int, int>(static_cast<int>(90.0 + 80.0 * y), static_cast<int>(170.0 - 70.0 * x));
        });
}

// Stripes a few samples wide in both planes, at angles that differ with `seed`, so that every
// sample differs from its neighbours by tens of levels: a read one sample or a fraction of one
// off, or a plane's stride or edge taken wrongly, shows where smooth pictures would hide it.
// Inside the RGB cube, so a blend of two lenses is the same before or after the conversion.
inline Nv12Picture DetailedPicture(int32_t width, int32_t height, int seed) {
    const auto wave = [](double value) { return 0.5 + 0.5 * std::sin(value); };
    return MakeNv12Picture(
        width, height,
        [=](double x, double y) {
            return static_cast<int>(64.0 + 124.0 * wave((x * width * (1.1 + 0.1 * seed) + y * height * 0.7)));
        },
        [=](double x, double y) {
            const double across = x * width * 0.45 - y * height * (0.3 + 0.05 * seed);
            return std::pair<int, int>(static_cast<int>(104.0 + 48.0 * wave(across)),
                                       static_cast<int>(104.0 + 48.0 * wave(across * 0.8 + 1.0 + seed)));
        });
}

}  // namespace orvelle::runner::testing
