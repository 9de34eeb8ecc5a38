#pragma once

#include <QImage>
#include <QRect>

#include <optional>
#include <string>

#include "support/test_folders.h"

// A 640 x 360 clip that shows its own frame number as ten black or white blocks across the top
// of each picture, and the number read back from a screenshot of it.

namespace orvelle::testing {

// H.264, a key frame every 30 pictures, at `rate` ("30", "30000/1001") for `seconds`.
std::string makeNumberedFrames(const TempFolder& folder, const char* rate, int seconds);

// The frame number the picture at `picture` (on the screen) shows; none while the band is not
// there (no picture yet).
std::optional<int> shownFrame(const QImage& shot, const QRect& picture);

}  // namespace orvelle::testing
