/*
 * Stores each frame's number in the picture as bits and reads it back by sampling one pixel per
 * block, so the sizes in the filter text and the sampling points have to change together. Ten
 * blocks count to 1023, after which the number starts again at 0.
 */
#include "desktop/numbered_frames.h"

#include <QColor>

#include <cmath>
#include <cstdlib>

#include "support/ffmpeg_clip.h"

namespace orvelle::testing {

namespace {

constexpr int kSourceWidth = 640;
constexpr int kSourceHeight = 360;
constexpr int kBandHeight = 60;
constexpr int kBits = 10;

}  // namespace

std::string makeNumberedFrames(const TempFolder& folder, const char* rate, int seconds) {
    // Block b (64 source pixels wide) of the top band is white when bit b of the frame number is.
    const std::string graph = "nullsrc=s=640x360:r=" + std::string(rate) + ":d=" + std::to_string(seconds) +
                              ",format=gray,"
                              "geq=lum='if(lt(Y\\,60)\\,255*mod(floor(N/pow(2\\,floor(X/64)))\\,2)\\,90)'";
    return makeFfmpegClip(folder, "numbered.mp4",
                          {"-f", "lavfi", "-i", graph.c_str(), "-c:v", "libx264", "-preset", "ultrafast", "-g", "30",
                           "-pix_fmt", "yuv420p"});
}

std::optional<int> shownFrame(const QImage& shot, const QRect& picture) {
    const auto at = [&](double sourceX, double sourceY) {
        return QColor(shot.pixel(int(std::lround(picture.left() + sourceX * picture.width() / kSourceWidth)),
                                 int(std::lround(picture.top() + sourceY * picture.height() / kSourceHeight))));
    };
    // Below the band each frame is grey 90, so a probe far from it means no picture is up; a black
    // screen would otherwise read as frame 0.
    if (std::abs(at(kSourceWidth / 2.0, 200).value() - 90) > 30) {
        return std::nullopt;
    }
    int frame = 0;
    // Samples block centres: frame 5 is white at source x 32 and 160, giving 1 + 4.
    for (int bit = 0; bit < kBits; ++bit) {
        if (at(32 + 64 * bit, kBandHeight / 2.0).value() > 128) {
            frame |= 1 << bit;
        }
    }
    return frame;
}

}  // namespace orvelle::testing
