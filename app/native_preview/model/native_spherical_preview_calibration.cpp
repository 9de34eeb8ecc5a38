/*
 * Limits, partly replaces and encodes the four lens projection values, returning a new value each
 * time and leaving the original unchanged.
 */
#include "native_preview/model/native_spherical_preview_calibration.h"

#include "core/clamp.h"

namespace orvelle {

NativeSphericalPreviewCalibration NativeSphericalPreviewCalibration::clamped() const {
    // Initialised by position, and all four are doubles, so swapping two entries would still
    // compile; the order must follow the field declarations. A maxThetaDeg of 140 becomes 125.
    return {clampDouble(radiusScale, 0.4, 0.56), clampDouble(maxThetaDeg, 85.0, 125.0),
            clampDouble(seamBlendWidth, 0.0, 0.35), clampDouble(backRotationDeg, -180.0, 180.0)};
}

NativeSphericalPreviewCalibration NativeSphericalPreviewCalibration::copyWith(const Changes& changes) const {
    // Positional as well. Nothing is limited here, so a radiusScale of 0.7 is kept until clamped()
    // brings it to 0.56.
    return {changes.radiusScale.value_or(radiusScale), changes.maxThetaDeg.value_or(maxThetaDeg),
            changes.seamBlendWidth.value_or(seamBlendWidth), changes.backRotationDeg.value_or(backRotationDeg)};
}

channels::EncodableMap NativeSphericalPreviewCalibration::toMap() const {
    return {{"radiusScale", radiusScale},
            {"maxThetaDeg", maxThetaDeg},
            {"seamBlendWidth", seamBlendWidth},
            {"backRotationDeg", backRotationDeg}};
}

}  // namespace orvelle
