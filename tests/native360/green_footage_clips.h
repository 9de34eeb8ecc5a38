#pragma once

#include <string>

#include "support/test_folders.h"

// Equirectangular clips (256 x 128, 30 fps, 1 s, H.264) made once per test program with the real
// ffmpeg: green footage an action camera films, which every render must show, and a clip whose
// every stored byte is zero, which decodes to what a decoder's empty output looks like.

namespace orvelle::testing {

struct GreenFootageClips {
    TempFolder folder;
    std::string grass;          // mid green with grain
    std::string forest;         // dark green trunks and leaves, vertical stripes and grain
    std::string skyOverMeadow;  // a pale blue sky over a green meadow
    std::string brightGreen;    // one flat saturated green (0, 200, 0), no texture at all
    std::string zeroed;         // luma 0 and chroma 0 everywhere, stored losslessly

    static const GreenFootageClips& get();

private:
    GreenFootageClips();
};

}  // namespace orvelle::testing
