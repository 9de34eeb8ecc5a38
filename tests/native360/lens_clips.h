#pragma once

#include <string>
#include <vector>

#include "support/test_folders.h"

// Clips made once per test program with the real ffmpeg, for the lens readers: good ones in the
// layouts the cameras record, and the bad input a reader must refuse without crashing.

namespace orvelle::testing {

struct LensClips {
    TempFolder folder;
    std::string h264;        // testsrc2 320x240 H.264, 30 fps, 4 s, a key frame every second
    std::string longGop;     // the same with a single key frame, at its start
    std::string bFrames;     // the same as h264 with up to three B-pictures in a row
    std::string twoStreams;  // two video streams: 160x120, then 96x64
    std::string hevc;        // testsrc2 192x108 HEVC, 30 fps, 1 s
    std::string yuv422;      // 160x120 H.264 in 4:2:2, 30 fps, 1 s
    std::string soundOnly;   // a WAV file
    std::string zeroBytes;   // an empty file
    std::string garbage;     // 64 KiB of pseudo-random bytes
    std::string truncated;   // h264 as MPEG-TS, cut off after a third of its bytes
    std::string hugeClaim;   // Matroska whose video stream claims 65535 x 65535
    // A testsrc2 sphere, 1024 x 512, 1 s: as an equirectangular clip, and as a dual-lens recording
    // (two streams of 384 x 384 equidistant fisheye pictures, 204 degrees, the back one facing
    // backwards).
    std::string equirect;
    std::string dualLens;

    static const LensClips& get();

private:
    LensClips();
    std::string make(const char* name, const std::vector<const char*>& arguments);
};

}  // namespace orvelle::testing
