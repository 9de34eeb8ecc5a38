#pragma once

#include <cstdint>

// The picture a frame provider hands to the composition: GL textures of the session's context.
// An NV12 frame is two textures, the luma plane (one 8-bit channel) and the chroma plane at half
// size (two 8-bit channels, U then V); an RGBA frame is one texture of four 8-bit channels.

namespace orvelle::runner {

struct ProviderFrame {
    // Luma plane of an NV12 frame, or the RGBA texture. 0: no frame.
    uint32_t texture = 0;
    // Chroma plane of an NV12 frame; 0 for an RGBA frame.
    uint32_t chromaTexture = 0;
    bool isRgba = false;
    // Visible size, and the size of the texture that holds it (decoders pad to their alignment).
    int32_t width = 0;
    int32_t height = 0;
    int32_t textureWidth = 0;
    int32_t textureHeight = 0;
    int64_t ptsUs = 0;
    uint64_t generation = 0;
    // Names the texture for as long as the process runs: GL reuses a deleted texture's name, this
    // never (0: none).
    uint64_t serial = 0;
};

}  // namespace orvelle::runner
