/*
 * Works out the pixel size of an output from the canvas shape, either from a requested height or
 * by fitting the shape into a box. Both ways end in the same even-number adjustment.
 */
#include "project/model/canvas_output.h"

#include <cmath>

#include "core/clamp.h"
#include "project/model/output_geometry.h"

namespace orvelle {

namespace {

// Halves away from zero.
int64_t roundedPixels(double value) {
    return saturatingInt64(std::round(value));
}

}  // namespace

// Reference sizes are not compared, so canvases differing only in those count as the same shape,
// while a different preset with equal ratio numbers does not.
bool sameCanvasShape(const ProjectCanvas& a, const ProjectCanvas& b) {
    return a.aspectWidth == b.aspectWidth && a.aspectHeight == b.aspectHeight && a.presetId == b.presetId;
}

PixelSize canvasOutputSize(const ProjectCanvas& canvas, int64_t width, int64_t height,
                           std::optional<int64_t> requestedHeight) {
    const double aspect = canvasAspect(canvas);
    int64_t outWidth = width;
    int64_t outHeight = height;
    if (requestedHeight) {
        outHeight = *requestedHeight;
        outWidth = roundedPixels(static_cast<double>(*requestedHeight) * aspect);
    } else {
        const int64_t boxWidth = canvas.referenceWidth.value_or(width);
        const int64_t boxHeight = canvas.referenceHeight.value_or(height);
        // If a side or the aspect is not positive, the passed width and height stand.
        if (boxWidth > 0 && boxHeight > 0 && aspect > 0) {
            double fittedWidth = static_cast<double>(boxHeight) * aspect;
            double fittedHeight = static_cast<double>(boxHeight);
            // Full height is tried first: aspect 2 in a 1920x1080 box gives 2160x1080, too wide,
            // so it becomes 1920x960.
            if (fittedWidth > static_cast<double>(boxWidth)) {
                fittedWidth = static_cast<double>(boxWidth);
                fittedHeight = static_cast<double>(boxWidth) / aspect;
            }
            outWidth = roundedPixels(fittedWidth);
            outHeight = roundedPixels(fittedHeight);
        }
    }
    return {evenOutputDimension(outWidth), evenOutputDimension(outHeight)};
}

}  // namespace orvelle
