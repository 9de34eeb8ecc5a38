/*
 * Writes one ffmpeg filter graph as text, a labelled one-second source per colour and then their
 * concat, and encodes its output.
 */
#include "desktop/colour_seconds.h"

#include <cstdio>

#include "support/ffmpeg_clip.h"

namespace orvelle::testing {

std::string makeColourSeconds(const TempFolder& folder) {
    std::string graph;
    for (int second = 0; second < kSeconds; ++second) {
        char colour[16];
        // Masking off the alpha byte keeps this to six digits, as in 0xD02020.
        std::snprintf(colour, sizeof colour, "0x%06X", static_cast<unsigned>(kSecondColours[second] & 0xFFFFFF));
        graph += "color=c=" + std::string(colour) + ":s=640x360:r=30:d=1[c" + std::to_string(second) + "];";
    }
    // Concat joins its inputs in label order, so [c0] plays first.
    for (int second = 0; second < kSeconds; ++second) graph += "[c" + std::to_string(second) + "]";
    graph += "concat=n=" + std::to_string(kSeconds) + ":v=1:a=0[out]";
    return makeFfmpegClip(folder, "seconds.mp4",
                          {"-filter_complex", graph.c_str(), "-map", "[out]", "-c:v", "libx264", "-preset", "ultrafast",
                           "-pix_fmt", "yuv420p"});
}

}  // namespace orvelle::testing
