#pragma once

#include <string>
#include <vector>

#include "support/test_folders.h"

// Video clips made once per test program with the real ffmpeg, for the video readers and providers.

namespace orvelle::testing {

struct VideoClips {
    TempFolder folder;
    std::string counter30;  // 320x240 H.264, 30 fps, 4 s, a keyframe every 30 frames, frame numbers drawn
    std::string reordered;  // counter30 with B-pictures: its packets come in another order than its pictures
    std::string clip25;     // 160x120 H.264, 25 fps, 1 s
    std::string fullRange;  // 160x120 H.264 in yuvj420p, 30 fps, 1 s
    std::string twoTracks;  // two video streams: 160x120, then 96x64
    std::string truncated;  // counter30 as MPEG-TS, cut off after a third of its bytes
    std::string zeroedHalf; // counter30 with its index first and the second half of its bytes zeroed
    std::string soundOnly;  // a WAV file
    std::string tooWide;    // 9000x64 H.264, 30 fps, 1 s: wider than any picture the readers take

    static const VideoClips& get();

private:
    VideoClips();
    std::string make(const char* name, const std::vector<const char*>& arguments);
};

// The frame numbered `index` (in decode order from the start) of `path` as ffmpeg decodes it, as
// packed NV12 bytes: the reference a reader's picture is compared with.
std::vector<unsigned char> Nv12DecodedByFfmpeg(const std::string& path, int index);

}  // namespace orvelle::testing
