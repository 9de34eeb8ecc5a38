/*
 * Generates small test videos with ffmpeg in which brightness encodes the frame number, and reads
 * that number back from a rendered picture. The first get() encodes the whole set into one
 * temporary folder, and later calls share the same paths. The number repeats every 32 frames, so
 * callers compare modulo 32.
 */
#include "grey_frame_clips.h"

#include <cmath>
#include <cstdlib>

#include "support/ffmpeg_clip.h"

namespace orvelle::testing {

namespace {

// A lavfi source of the grey frames at that size and length. The luma is stored in limited range
// (16..235), so the renders, which expand it, draw frame N as the grey N × 8 (mod 256).
std::string GreyFrameSource(const char* size, const char* seconds) {
    // Frame 5 has level 40: it is stored as 16 + 40*219/255, about 50, and expanding that gives 40
    // again.
    return std::string("color=c=black:s=") + size + ":r=30:d=" + seconds +
           ",format=yuv420p,geq=lum='16+mod(N*8,256)*219/255':cb=128:cr=128";
}

}  // namespace

const GreyFrameClips& GreyFrameClips::get() {
    static const GreyFrameClips clips;
    return clips;
}

GreyFrameClips::GreyFrameClips() {
    const std::vector<const char*> h264 = {"-c:v", "libx264", "-preset",  "ultrafast",
                                           "-g",   "30",      "-pix_fmt", "yuv420p"};
    // The encoder options go after the inputs because ffmpeg applies options to the next file
    // named, here the output.
    auto make = [&](const char* name, std::vector<const char*> arguments) {
        arguments.insert(arguments.end(), h264.begin(), h264.end());
        return makeFfmpegClip(folder, name, arguments);
    };
    const std::string flatSource = GreyFrameSource("320x180", "2");
    const std::string equirectSource = GreyFrameSource("256x128", "2");
    const std::string lensSource = GreyFrameSource("128x128", "2");
    const std::string maxSource = GreyFrameSource("400x96", "2");
    flat = make("grey_flat.mp4", {"-f", "lavfi", "-i", flatSource.c_str()});
    equirect = make("grey_equirect.mp4", {"-f", "lavfi", "-i", equirectSource.c_str()});
    dual = make("grey_dual.mp4", {"-f", "lavfi", "-i", lensSource.c_str(), "-f", "lavfi", "-i", lensSource.c_str(),
                                  "-map", "0", "-map", "1"});
    // Needs dual to be written already. It bypasses make, whose libx264 option would override the
    // stream copy and re-encode the pictures.
    front = makeFfmpegClip(folder, "grey_front.mp4", {"-i", dual.c_str(), "-map", "0:0", "-c", "copy"});
    back = makeFfmpegClip(folder, "grey_back.mp4", {"-i", dual.c_str(), "-map", "0:1", "-c", "copy"});
    goproMax = make("grey_max.mp4", {"-f", "lavfi", "-i", maxSource.c_str(), "-f", "lavfi", "-i", maxSource.c_str(),
                                     "-map", "0", "-map", "1"});
    // Every stored byte zero, losslessly: what a decoder's empty output looks like.
    const char* zeroed = "color=c=black:s=128x128:r=30:d=6,format=yuv420p,geq=lum=0:cb=0:cr=0";
    green = make("green.mp4", {"-f", "lavfi", "-i", zeroed, "-f", "lavfi", "-i", zeroed, "-map", "0", "-map", "1",
                               "-qp", "0"});
    sound = makeFfmpegClip(folder, "sound.wav", {"-f", "lavfi", "-i", "sine=f=440:d=1"});
}

int GreyFrameIndexAt(const std::vector<uint8_t>& pixels, int32_t width, int32_t x, int32_t y) {
    const size_t offset = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    // Only three channels are read, so the check stops at offset + 2.
    if (offset + 2 >= pixels.size()) {
        return -1;
    }
    const int r = pixels[offset];
    const int g = pixels[offset + 1];
    const int b = pixels[offset + 2];
    if (std::abs(r - g) > 3 || std::abs(g - b) > 3) {
        return -1;
    }
    // Rounding absorbs small codec errors: a level of 42 gives 5.25, still frame 5.
    return static_cast<int>(std::lround(static_cast<double>(g) / 8.0));
}

}  // namespace orvelle::testing
