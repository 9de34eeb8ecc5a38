#pragma once

#include <string>

#include "compositor/composition_plan_model.h"

// The view direction of a 360 layer and the numbers its projection is drawn with: the viewport at
// a source time from the layer's keyframes, the shorter way round the circle for yaw and roll,
// the field of view limits and the blend towards the globe-like projection of wide views.

namespace orvelle::runner {

// The preview's fixed dual-lens calibration. The 360 export uses the user's calibration, so the
// two can differ until the plan carries it.
struct DualLensCalibration {
    // Image circle radius as a fraction of the shorter texture side.
    double radiusScale = 0.529;
    // Widest angle a lens sees, degrees from its axis.
    double maxThetaDeg = 102.0;
    // Width of the seam blend, in units of the view direction's z.
    double seamBlendWidth = 0.1;
    // Turn of the back lens picture, degrees.
    double backRotationDeg = -1.0;
};
inline constexpr DualLensCalibration kPreviewDualLensCalibration{};

// a + (b - a) * f along the shorter way round; in (-180, 180].
double wrapLerpDegrees(double a, double b, double f);

// The viewport at `sourceMs`: the default when disabled or without keyframes; held before the
// first and after the last keyframe; between neighbours the later keyframe's interpolation and the
// earlier one's lockAfter decide, as for flat crops. A viewport with a value that is not finite is
// the default (0, 0, 0, 90).
PlanViewport sphericalViewportAt(const PlanSphericalViewport& viewport, double sourceMs);

// `viewport` when all four angles are finite, else the default.
PlanViewport SanitizedViewport(const PlanViewport& viewport);

// The horizontal field of view drawn, radians: fovDeg clamped to [20, 170].
double ClampedFovRadians(double fovDeg);
// 0 up to 125 degrees, 1 from 165, smoothstep between.
double GlobeProjectionBlend(double hFovRadians);

// The key a rendered output is cached under: the front frame's time and generation and the four
// angles in 6 significant digits ("90", not "90.000000").
std::string SphericalCacheKey(int64_t ptsUs, uint64_t generation, const PlanViewport& viewport);

}  // namespace orvelle::runner
