#include "native_preview/model/native_spherical_preview_calibration.h"

#include <algorithm>

namespace orvelle {

namespace {

double clampedTo(double value, double low, double high) { return std::min(std::max(value, low), high); }

}  // namespace

NativeSphericalPreviewCalibration NativeSphericalPreviewCalibration::clamped() const {
    return {clampedTo(radiusScale, 0.4, 0.56), clampedTo(maxThetaDeg, 85.0, 125.0), clampedTo(seamBlendWidth, 0.0, 0.35),
            clampedTo(backRotationDeg, -180.0, 180.0)};
}

}  // namespace orvelle
