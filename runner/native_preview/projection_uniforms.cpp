/*
 * Turns a preview's viewport and lens calibration into the constants that the projection passes
 * and the CPU remap read. ViewportUniforms starts a fresh block with size, fields of view and
 * angles, and ApplyLensCalibration then adds the lens values to it. ViewBasisOf comes last,
 * because it derives the turned axes, pixel steps and back lens rotation from what the block holds
 * by then. Angles arrive in degrees and are stored in radians.
 */
#include "native_preview/projection_uniforms.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "compositor/spherical_viewport.h"

namespace orvelle::runner {

namespace {

double ProjectionRadians(double degrees) {
    // A NaN or infinite angle becomes 0, so it cannot spread through the sines and cosines into
    // every ray.
    return std::isfinite(degrees) ? degrees * std::numbers::pi / 180.0 : 0.0;
}

// Roll about z, then pitch about x, then yaw about y, as the passes turned every ray before.
void RotateYawPitchRoll(const Uniforms& uniforms, const double (&in)[3], float (&out)[3]) {
    const double r = uniforms.roll;
    const double p = uniforms.pitch;
    const double w = uniforms.yaw;
    // The signs fix the directions: a positive roll takes +x towards +y, a positive pitch lifts
    // the forward axis +z towards +y, and a positive yaw swings it towards +x.
    const double rolled[3] = {in[0] * std::cos(r) - in[1] * std::sin(r), in[0] * std::sin(r) + in[1] * std::cos(r),
                              in[2]};
    const double pitched[3] = {rolled[0], rolled[1] * std::cos(p) + rolled[2] * std::sin(p),
                               -rolled[1] * std::sin(p) + rolled[2] * std::cos(p)};
    out[0] = static_cast<float>(pitched[0] * std::cos(w) + pitched[2] * std::sin(w));
    out[1] = static_cast<float>(pitched[1]);
    out[2] = static_cast<float>(-pitched[0] * std::sin(w) + pitched[2] * std::cos(w));
}

}  // namespace

double ProjectionHorizontalFov(double fovDeg) {
    // NaN needs its own test because it would pass through min and max unchanged; infinities end
    // at 170 or 20. Staying below 180 keeps the tangent of the half angle finite.
    const double degrees = std::isnan(fovDeg) ? 90.0 : std::max(std::min(fovDeg, 170.0), 20.0);
    return degrees * std::numbers::pi / 180.0;
}

double ProjectionVerticalFov(double hFov, int32_t width, int32_t height) {
    // Sides below 1 count as 1, which avoids a division by zero. For 90 degrees at 1920 x 1080,
    // tan 45 / 1.778 = 0.5625, giving about 58.7 degrees.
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
    // The blend divides by twice this width, so it must stay above zero.
    uniforms.seamBlendWidth = static_cast<float>(std::max(calibration.seamBlendWidth, 0.0001));
    uniforms.backRotation = static_cast<float>(ProjectionRadians(calibration.backRotationDeg));
    uniforms.sourceVisibleWidth = 0.0f;
    uniforms.sourceVisibleHeight = 0.0f;
}

ViewBasis ViewBasisOf(const Uniforms& uniforms) {
    ViewBasis basis;
    // The turned unit axes are the rotation's columns, so a ray (x, y, z) turns into x * axisX + y
    // * axisY + z * axisZ.
    RotateYawPitchRoll(uniforms, {1.0, 0.0, 0.0}, basis.axisX);
    RotateYawPitchRoll(uniforms, {0.0, 1.0, 0.0}, basis.axisY);
    RotateYawPitchRoll(uniforms, {0.0, 0.0, 1.0}, basis.axisZ);
    // nx runs from -tan(hFov / 2) at the left edge to +tan at the right, ny from +tan(vFov / 2) at
    // the top to -tan at the bottom; an output without a size has no steps.
    const double tanHalfH = std::tan(static_cast<double>(uniforms.hFov) / 2.0);
    const double tanHalfV = std::tan(static_cast<double>(uniforms.vFov) / 2.0);
    if (uniforms.outputWidth > 0.0f) {
        // At 90 degrees and 1920 pixels the step is 2 / 1920, so x = 960 gives nx = 0.
        basis.xStep = static_cast<float>(2.0 * tanHalfH / uniforms.outputWidth);
    }
    if (uniforms.outputHeight > 0.0f) {
        basis.yStep = static_cast<float>(-2.0 * tanHalfV / uniforms.outputHeight);
    }
    basis.xAtZero = static_cast<float>(-tanHalfH);
    basis.yAtZero = static_cast<float>(tanHalfV);
    basis.cosBackRotation = static_cast<float>(std::cos(static_cast<double>(uniforms.backRotation)));
    basis.sinBackRotation = static_cast<float>(std::sin(static_cast<double>(uniforms.backRotation)));
    return basis;
}

}  // namespace orvelle::runner
