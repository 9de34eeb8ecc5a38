#pragma once

#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>
#include <string>

// Clips for the decoding benchmarks, made once per run with the real ffmpeg.

namespace orvelle::bench {

// A testsrc2 clip of `size` ("1920x1080"), 30 fps H.264 with a key frame every `keyFrameEvery`
// pictures (a second), in a folder removed when the benchmark ends; empty when ffmpeg fails.
inline std::string testsrcClip(const std::string& name, const std::string& size, int seconds,
                               int keyFrameEvery = 30) {
    static const QTemporaryDir folder;
    const std::string path = folder.path().toStdString() + "/" + name;
    if (!std::ifstream(path).good()) {
        const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=s=" + size +
                                    ":r=30:d=" + std::to_string(seconds) +
                                    " -c:v libx264 -preset veryfast -g " + std::to_string(keyFrameEvery) +
                                    " -pix_fmt yuv420p '" + path + "'";
        if (std::system(command.c_str()) != 0) {
            return {};
        }
    }
    return path;
}

// The same as a dual-lens recording: two video streams of testsrc2 at `size`, the second one
// flipped, so the two lenses differ; a key frame a second, with up to three B-pictures in a row
// (the encoder's default), or with `bFrames` false every picture predicted from the one before, as
// the cameras record.
inline std::string testsrcDualClip(const std::string& name, const std::string& size, int seconds, bool bFrames = true) {
    static const QTemporaryDir folder;
    const std::string path = folder.path().toStdString() + "/" + name;
    if (!std::ifstream(path).good()) {
        const std::string source = "testsrc2=s=" + size + ":r=30:d=" + std::to_string(seconds);
        const std::string command = "ffmpeg -v error -y -f lavfi -i " + source + " -f lavfi -i " + source +
                                    ",hflip -map 0 -map 1 -c:v libx264 -preset veryfast -g 30 " +
                                    (bFrames ? "" : "-bf 0 ") + "-pix_fmt yuv420p '" + path + "'";
        if (std::system(command.c_str()) != 0) {
            return {};
        }
    }
    return path;
}

}  // namespace orvelle::bench
