/*
 * Finds the view of a 360 layer at a source time and derives the numbers its projection and cache
 * need. sphericalViewportAt blends the neighbouring keyframes, then replaces a result that is not
 * finite, so later steps can rely on real angles. The functions keep no state.
 */
#include "compositor/spherical_viewport.h"

#include "compositor/keyframe_blend.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <optional>
#include <sstream>

namespace orvelle::runner {

namespace {

constexpr double kViewportPi = 3.14159265358979323846;

PlanViewport ViewportBetween(const PlanViewport& a, const PlanViewport& b, double f) {
    // Yaw and roll are circular and take the shorter way round; pitch and field of view are plain
    // ranges and blend linearly.
    return PlanViewport{wrapLerpDegrees(a.yawDeg, b.yawDeg, f), a.pitchDeg + (b.pitchDeg - a.pitchDeg) * f,
                        wrapLerpDegrees(a.rollDeg, b.rollDeg, f), a.fovDeg + (b.fovDeg - a.fovDeg) * f};
}

PlanViewport ViewportAtUnchecked(const PlanSphericalViewport& viewport, double x) {
    const std::optional<KeyframeBlend> blend =
        viewport.enabled
            ? KeyframeBlendAt(viewport.keyframes, x, [](const PlanSphericalKeyframe& key) { return key.sourceTimeMs; })
            : std::nullopt;
    if (!blend) {
        return viewport.defaultViewport;
    }
    const PlanViewport& from = viewport.keyframes[blend->from].viewport;
    // A held keyframe is returned as stored, without the wrap into (-180, 180] that blending
    // applies.
    return blend->from == blend->to ? from : ViewportBetween(from, viewport.keyframes[blend->to].viewport, blend->f);
}

}  // namespace

double wrapLerpDegrees(double a, double b, double f) {
    // From 170 to -170 the difference of -340 becomes 20, so halfway is 180 and three quarters is
    // 185, wrapped to -175.
    double d = std::fmod(b - a, 360.0);
    if (d > 180.0) {
        d -= 360.0;
    } else if (d < -180.0) {
        d += 360.0;
    }
    double r = std::fmod(a + d * f, 360.0);
    if (r > 180.0) {
        r -= 360.0;
    } else if (r <= -180.0) {
        r += 360.0;
    }
    return r;
}

PlanViewport SanitizedViewport(const PlanViewport& viewport) {
    const bool finite = std::isfinite(viewport.yawDeg) && std::isfinite(viewport.pitchDeg) &&
                        std::isfinite(viewport.rollDeg) && std::isfinite(viewport.fovDeg);
    return finite ? viewport : PlanViewport{};
}

PlanViewport sphericalViewportAt(const PlanSphericalViewport& viewport, double sourceMs) {
    return SanitizedViewport(ViewportAtUnchecked(viewport, sourceMs));
}

double ClampedFovRadians(double fovDeg) {
    return std::max(std::min(fovDeg, 170.0), 20.0) * kViewportPi / 180.0;
}

double GlobeProjectionBlend(double hFovRadians) {
    // 125 degrees, and a ramp of 40 degrees, in radians.
    const double g = (hFovRadians - 2.1816615649929116) / 0.6981317007977319;
    // 145 degrees gives g = 0.5 and a blend of 0.5.
    return ClampedSmoothstep(g);
}

std::string SphericalCacheKey(int64_t ptsUs, uint64_t generation, const PlanViewport& viewport) {
    std::ostringstream key;
    // A global locale could group the digits of the time or write decimal commas, which would
    // clash with the separators.
    key.imbue(std::locale::classic());
    key << ptsUs << '|' << generation << '|' << viewport.yawDeg << ',' << viewport.pitchDeg << ',' << viewport.rollDeg
        << ',' << viewport.fovDeg;
    return key.str();
}

}  // namespace orvelle::runner
