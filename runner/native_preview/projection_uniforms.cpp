#include "native_preview/projection_uniforms.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "compositor/spherical_viewport.h"

namespace orvelle::runner {

namespace {

double ProjectionRadians(double degrees) {
    return std::isfinite(degrees) ? degrees * std::numbers::pi / 180.0 : 0.0;
}

}  // namespace

double ProjectionHorizontalFov(double fovDeg) {
    const double degrees = std::isnan(fovDeg) ? 90.0 : std::max(std::min(fovDeg, 170.0), 20.0);
    return degrees * std::numbers::pi / 180.0;
}

double ProjectionVerticalFov(double hFov, int32_t width, int32_t height) {
    const double aspect = static_cast<double>(std::max(width, 1)) / std::max(height, 1);
    return 2.0 * std::atan(std::tan(hFov / 2.0) / aspect);
}

Uniforms ViewportUniforms(const PreviewViewport& viewport, int32_t width, int32_t height) {
    Uniforms uniforms;
    const double hFov = ProjectionHorizontalFov(viewport.fovDeg);
    uniforms.outputWidth = static_cast<float>(width);
    uniforms.outputHeight = static_cast<float>(height);
    uniforms.hFov = static_cast<float>(hFov);
    uniforms.vFov = static_cast<float>(ProjectionVerticalFov(hFov, width, height));
    uniforms.yaw = static_cast<float>(ProjectionRadians(viewport.yawDeg));
    uniforms.pitch = static_cast<float>(ProjectionRadians(viewport.pitchDeg));
    uniforms.roll = static_cast<float>(ProjectionRadians(viewport.rollDeg));
    uniforms.globeProjectionBlend = static_cast<float>(GlobeProjectionBlend(hFov));
    return uniforms;
}

void ApplyLensCalibration(Uniforms& uniforms, const LensCalibration& calibration, bool hasBack) {
    uniforms.hasBack = hasBack ? 1.0f : 0.0f;
    uniforms.radiusScale = static_cast<float>(calibration.radiusScale);
    uniforms.maxTheta = static_cast<float>(ProjectionRadians(calibration.maxThetaDeg));
    uniforms.seamBlendWidth = static_cast<float>(std::max(calibration.seamBlendWidth, 0.0001));
    uniforms.backRotation = static_cast<float>(ProjectionRadians(calibration.backRotationDeg));
    uniforms.sourceVisibleWidth = 0.0f;
    uniforms.sourceVisibleHeight = 0.0f;
}

}  // namespace orvelle::runner
