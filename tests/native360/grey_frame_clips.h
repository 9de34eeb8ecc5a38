#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_folders.h"

// Clips made once per test program with the real ffmpeg whose every picture is one grey level:
// frame N renders as the grey N × 8 (mod 256), so a rendered picture tells which frame it shows.
// 30 fps.

namespace orvelle::testing {

struct GreyFrameClips {
    TempFolder folder;
    std::string flat;      // 320 x 180, 2 s
    std::string equirect;  // 256 x 128, 2 s
    std::string dual;      // two 128 x 128 lens streams, 2 s
    std::string front;     // the dual clip's first stream alone
    std::string back;      // its second stream alone, as a paired file
    std::string goproMax;  // two 400 x 96 streams, 2 s
    std::string green;     // two zeroed 128 x 128 streams (a decoder's empty output), 6 s: every dual render is refused
    std::string sound;     // a WAV file: no video stream

    static const GreyFrameClips& get();

private:
    GreyFrameClips();
};

// The frame a grey picture (RGBA, or B, G, R, X) shows at (x, y): the renders give these untagged
// clips' luma as R = G = B, so the level divided by 8; -1 when the pixel is not grey.
int GreyFrameIndexAt(const std::vector<uint8_t>& pixels, int32_t width, int32_t x, int32_t y);

}  // namespace orvelle::testing
