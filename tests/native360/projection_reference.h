#pragma once

#include <cstdint>
#include <vector>

#include "media/video_source_reader.h"
#include "native_preview/projection_uniforms.h"

// The projection passes' maths on the CPU in doubles, the oracle for the GPU: the same uniforms
// (read as the floats the GPU gets), the same rays, rotations and lookups, BT.709 on the stored
// values, and bilinear sampling with clamped edges as the GL sampler does it.

namespace orvelle::runner::testing {

enum class ReferenceProjection { equirect, flat, goProMax, dualFisheye };

// The output as RGBA bytes, rows top first. `second` is the back or bottom frame (ignored by the
// equirect and flat projections; for the dual lens only used when uniforms.hasBack > 0.5).
std::vector<uint8_t> ReferenceProjectionImage(ReferenceProjection projection, const Uniforms& uniforms,
                                              const Nv12Picture& first, const Nv12Picture& second);

// A picture of `width` x `height` whose luma and chroma come from functions of the pixel centre
// in 0..1 coordinates, each returning 0..255.
template <typename Luma, typename Chroma>
Nv12Picture MakeNv12Picture(int32_t width, int32_t height, Luma luma, Chroma chroma) {
    Nv12Picture picture;
    picture.width = width;
    picture.height = height;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            picture.luma.push_back(static_cast<uint8_t>(luma((x + 0.5) / width, (y + 0.5) / height)));
        }
    }
    for (int32_t y = 0; y < picture.chromaHeight(); ++y) {
        for (int32_t x = 0; x < picture.chromaWidth(); ++x) {
            const auto [u, v] = chroma((x + 0.5) / picture.chromaWidth(), (y + 0.5) / picture.chromaHeight());
            picture.chroma.push_back(static_cast<uint8_t>(u));
            picture.chroma.push_back(static_cast<uint8_t>(v));
        }
    }
    return picture;
}

// How far two RGBA pictures of the same size are apart.
struct PictureDistance {
    double matchingShare = 0.0;  // pixels whose every colour channel is within the tolerance
    int largestDelta = 0;
};
PictureDistance ComparePictures(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected,
                                int tolerance);

// Saves RGBA bytes as a PNG under $ORVELLE_VIEW_DIR when it is set, for looking at.
void KeepPictureForViewing(const std::vector<uint8_t>& rgba, int32_t width, int32_t height, const char* name);

}  // namespace orvelle::runner::testing
