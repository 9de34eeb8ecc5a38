/*
 * Generates short synthetic clips with ffmpeg filter graphs, once, on the first call for the
 * shared instance. The constructor passes each graph through one helper that fixes the codec and
 * pixel format, and the files live in the instance's own temporary folder.
 */
#include "green_footage_clips.h"

#include <vector>

#include "support/ffmpeg_clip.h"

namespace orvelle::testing {

const GreenFootageClips& GreenFootageClips::get() {
    static const GreenFootageClips clips;
    return clips;
}

GreenFootageClips::GreenFootageClips() {
    auto make = [this](const char* name, const char* graph, bool lossless) {
        std::vector<const char*> arguments = {"-f",      "lavfi",   "-i",        graph,      "-c:v",
                                              "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
        if (lossless) {
            arguments.insert(arguments.end(), {"-qp", "0"});
        }
        return makeFfmpegClip(folder, name, arguments);
    };
    grass = make("grass.mp4", "color=c=0x4c8a2e:s=256x128:r=30:d=1,noise=alls=24:allf=t", false);
    // Darkens 5 of every 23 columns by 18 (X = 0 to 4, then 23 to 27) and adds a vertical ripple
    // of up to 10.
    forest = make("forest.mp4",
                  "color=c=0x1f4a18:s=256x128:r=30:d=1,format=yuv420p,"
                  "geq=lum='p(X,Y)-18*lt(mod(X,23),5)+10*sin(Y/5)':cb='p(X,Y)':cr='p(X,Y)',noise=alls=16:allf=t",
                  false);
    skyOverMeadow = make("sky_over_meadow.mp4",
                         "color=c=0x9cc8ee:s=256x48:r=30:d=1[sky];"
                         "color=c=0x3f9a2a:s=256x80:r=30:d=1,noise=alls=20:allf=t[meadow];"
                         "[sky][meadow]vstack",
                         false);
    brightGreen = make("bright_green.mp4", "color=c=0x00C800:s=256x128:r=30:d=1", false);
    // Black is normally stored as luma 16 and chroma 128, so geq must force the zeros, and
    // lossless coding keeps them exact.
    zeroed = make("zeroed.mp4", "color=c=black:s=256x128:r=30:d=1,format=yuv420p,geq=lum=0:cb=0:cr=0", true);
}

}  // namespace orvelle::testing
