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
    // Four quarters (0.5 s), black and dark grey on the left above and below, white and light grey
    // on the right: in limited range (luma 16, 50, 235, 200) and in full range (0, 40, 255, 215,
    // flagged so, the same levels; H.264 in its full-range format for the equirect, VP9 tagged full
    // range for the lenses), as one equirect stream and as two 96 x 96 lens streams.
    std::string levelsEquirect;
    std::string levelsEquirectFullRange;
    std::string levelsTwoLenses;
    std::string levelsTwoLensesFullRange;

    static const ExportClips& get();

    // The source frame an exported grey stands for: source and output are both limited range, so
    // the stored luma comes through as it was.
    static int FrameOfExportedLuma(double luma) { return static_cast<int>(std::lround((luma - 16.0) / 2.0)); }

private:
    ExportClips();
};

// The mean stored luma of every frame of a video file's first stream, in order.
std::vector<double> MeanLumaPerFrame(const QString& path, int width, int height);

}  // namespace orvelle::testing
