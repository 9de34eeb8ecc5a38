#include "export/model/overlay_frame_time.h"

#include <algorithm>
#include <cmath>

namespace orvelle {

namespace {

// Output times that land on a source picture's time to within rounding belong to that picture.
constexpr double kPictureTolerance = 1e-6;

// The index of the first picture of a frameMs grid at or after `ms`.
double firstPictureAtOrAfter(double ms, double frameMs) {
    return std::ceil(ms / frameMs - kPictureTolerance);
}

}  // namespace

double overlayFrameSourceMs(double sourceInMs, int64_t frameOffset, double outputFrameDurationMs,
                            double sourceFrameRate) {
    const double outputOffsetMs = static_cast<double>(frameOffset) * outputFrameDurationMs;
    if (!(sourceFrameRate > 0.0) || !std::isfinite(sourceFrameRate)) {
        return sourceInMs + outputOffsetMs;
    }
    const double pictureMs = 1000.0 / sourceFrameRate;
    const double firstPicture = firstPictureAtOrAfter(std::max(sourceInMs, 0.0), pictureMs);
    return (firstPicture + firstPictureAtOrAfter(outputOffsetMs, pictureMs)) * pictureMs;
}

}  // namespace orvelle
