#include "timeline/model/crop_geometry.h"

#include <algorithm>
#include <cmath>

namespace orvelle {

namespace {

double clampSize(double size) {
    return std::min(std::max(size, 0.001), 1.0);
}

// Width and height of a crop with normalised ratio `ratio`, starting from `width`: when the
// height that ratio needs would pass 1, the crop takes the full height instead.
NormalizedRect sizedForRatio(double width, double ratio) {
    double height = width / ratio;
    if (height > 1.0) {
        width = clampSize(ratio);
        height = 1.0;
    }
    return {0.0, 0.0, width, clampSize(height)};
}

}  // namespace

NormalizedRect clampNormalizedCropRect(const NormalizedRect& rect) {
    // Written as min(max()) so that NaN falls to the bound rather than through.
    const auto side = [](double value) {
        return std::isnan(value) ? 1.0 : std::min(std::max(value, kMinimumEditedCropSide), 1.0);
    };
    const auto origin = [](double value, double room) {
        return std::isnan(value) ? 0.0 : std::min(std::max(value, 0.0), room);
    };
    NormalizedRect clamped;
    clamped.width = side(rect.width);
    clamped.height = side(rect.height);
    clamped.left = origin(rect.left, 1.0 - clamped.width);
    clamped.top = origin(rect.top, 1.0 - clamped.height);
    return clamped;
}

NormalizedRect centeredCropRect(double targetAspect, double sourceAspect) {
    // Written as "not above 0" so that a NaN aspect also gives the full picture.
    if (!(targetAspect > 0.0)) {
        return NormalizedRect::full();
    }
    double width = 1.0;
    double height = 1.0;
    if (targetAspect < sourceAspect) {
        width = clampSize(targetAspect / sourceAspect);
    } else if (targetAspect > sourceAspect) {
        height = clampSize(sourceAspect / targetAspect);
    }
    return {(1.0 - width) / 2.0, (1.0 - height) / 2.0, width, height};
}

NormalizedRect fitCropRectToAspect(const NormalizedRect& rect, double canvasAspect, double sourceAspect) {
    if (!(canvasAspect > 0.0) || !(sourceAspect > 0.0)) {
        return NormalizedRect::full();
    }
    NormalizedRect result = sizedForRatio(clampSize(rect.width), canvasAspect / sourceAspect);
    result.left = std::min(std::max(rect.left, 0.0), 1.0 - result.width);
    result.top = std::min(std::max(rect.top, 0.0), 1.0 - result.height);
    return result;
}

NormalizedRect conformCropRectToAspect(const NormalizedRect& rect, double canvasAspect, double sourceAspect) {
    if (!(canvasAspect > 0.0) || !(sourceAspect > 0.0)) {
        return NormalizedRect::full();
    }
    const double ratio = canvasAspect / sourceAspect;
    const double area = rect.width * rect.height;
    NormalizedRect shaped = sizedForRatio(clampSize(std::sqrt(area * ratio)), ratio);
    shaped.left = rect.centerX() - shaped.width / 2.0;
    shaped.top = rect.centerY() - shaped.height / 2.0;
    return fitCropRectToAspect(shaped, canvasAspect, sourceAspect);
}

}  // namespace orvelle
