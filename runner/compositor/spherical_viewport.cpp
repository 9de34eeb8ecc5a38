#include "compositor/spherical_viewport.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>

namespace orvelle::runner {

namespace {

constexpr double kViewportPi = 3.14159265358979323846;

double ViewportSmoothstep(double u) {
    const double c = std::clamp(u, 0.0, 1.0);
    return c * c * (3.0 - 2.0 * c);
}

PlanViewport ViewportBetween(const PlanViewport& a, const PlanViewport& b, double f) {
    return PlanViewport{WrapLerpDegrees(a.yawDeg, b.yawDeg, f), a.pitchDeg + (b.pitchDeg - a.pitchDeg) * f,
                        WrapLerpDegrees(a.rollDeg, b.rollDeg, f), a.fovDeg + (b.fovDeg - a.fovDeg) * f};
}

PlanViewport ViewportAtUnchecked(const PlanSphericalViewport& viewport, double x) {
    const std::vector<PlanSphericalKeyframe>& keys = viewport.keyframes;
    if (!viewport.enabled || keys.empty()) {
        return viewport.defaultViewport;
    }
    if (!(x > keys.front().sourceTimeMs)) {
        return keys.front().viewport;
    }
    if (x >= keys.back().sourceTimeMs) {
        return keys.back().viewport;
    }
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
        const PlanSphericalKeyframe& from = keys[i];
        const PlanSphericalKeyframe& to = keys[i + 1];
        if (!(from.sourceTimeMs <= x && x <= to.sourceTimeMs)) {
            continue;
        }
        const double span = to.sourceTimeMs - from.sourceTimeMs;
        const double u = span > 0.0 ? (x - from.sourceTimeMs) / span : 0.0;
        if (from.lockAfter || to.interpolation == "hold") {
            return u >= 1.0 ? to.viewport : from.viewport;
        }
        const double f = to.interpolation == "linear" ? std::clamp(u, 0.0, 1.0) : ViewportSmoothstep(u);
        return ViewportBetween(from.viewport, to.viewport, f);
    }
    return keys.back().viewport;
}

}  // namespace

double WrapLerpDegrees(double a, double b, double f) {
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

PlanViewport SphericalViewportAt(const PlanSphericalViewport& viewport, double sourceMs) {
    return SanitizedViewport(ViewportAtUnchecked(viewport, sourceMs));
}

double ClampedFovRadians(double fovDeg) {
    return std::max(std::min(fovDeg, 170.0), 20.0) * kViewportPi / 180.0;
}

double GlobeProjectionBlend(double hFovRadians) {
    // 125 degrees, and a ramp of 40 degrees, in radians.
    const double g = (hFovRadians - 2.1816615649929116) / 0.6981317007977319;
    return ViewportSmoothstep(g);
}

std::string SphericalCacheKey(int64_t ptsUs, uint64_t generation, const PlanViewport& viewport) {
    std::ostringstream key;
    key.imbue(std::locale::classic());
    key << ptsUs << '|' << generation << '|' << viewport.yawDeg << ',' << viewport.pitchDeg << ',' << viewport.rollDeg
        << ',' << viewport.fovDeg;
    return key.str();
}

}  // namespace orvelle::runner
