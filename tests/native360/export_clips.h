#pragma once

#include <QByteArray>
#include <QString>

#include <cmath>
#include <string>
#include <vector>

#include "support/test_folders.h"

// Clips for the export and still jobs, made once per test program with the real ffmpeg: every
// frame is one grey whose stored luma is 16 + 2 × its frame index (30 fps, 3.6 s, losslessly
// coded), so a picture read back tells which source frame it was rendered from.

namespace orvelle::testing {

struct ExportClips {
    static constexpr int kFrames = 108;

    TempFolder folder;
    std::string equirect;   // 128 x 64, one stream
    std::string oneLens;    // 96 x 96, one stream
    std::string otherLens;  // the same, another file (a companion rear lens)
    std::string twoLenses;  // 96 x 96, two streams
    std::string truncated;  // equirect with its index first, cut after a third of its bytes

    static const ExportClips& get();

    // The source frame an exported grey stands for. The projection turns stored luma into grey
    // one to one (it reads NV12 as full range) and the encoder stores that grey in limited range,
    // so a source luma Y comes out as 16 + Y × 219 / 255.
    static int FrameOfExportedLuma(double luma) {
        const double source = (luma - 16.0) * 255.0 / 219.0;
        return static_cast<int>(std::lround((source - 16.0) / 2.0));
    }

private:
    ExportClips();
};

// The mean stored luma of every frame of a video file's first stream, in order.
std::vector<double> MeanLumaPerFrame(const QString& path, int width, int height);

}  // namespace orvelle::testing
