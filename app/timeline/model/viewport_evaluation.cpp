/*
 * Finds the view a clip shows at a source time from its reframe keyframes. The sampler sorts the
 * keyframes once, locates each asked time among them, and returns either a stored view or a blend
 * of the two neighbours. Wrapped sampling brings a blended view back to its normal form; export
 * sampling lets yaw and roll run past 180 degrees within a segment. The free functions at the end
 * build a sampler for a single time.
 */
#include "timeline/model/viewport_evaluation.h"

#include <algorithm>
#include <cmath>

namespace orvelle {

// The result lies in (-180, 180]: 190 becomes -170, and -180 becomes 180. fmod keeps the sign of
// its input, so a negative remainder is first lifted by a turn.
double wrapDegrees(double degrees) {
    double remainder = std::fmod(degrees, 360.0);
    if (remainder < 0.0) {
        remainder += 360.0;
    }
    return remainder > 180.0 ? remainder - 360.0 : remainder;
}

namespace {

// b - a reduced into [-180, 180] by whole turns; exactly +-180 stays as it is. Bounded loops: a
// difference that is infinite or NaN is left as it is.
double shorterDifference(double a, double b) {
    double difference = b - a;
    if (std::isfinite(difference)) {
        // After this the difference is within one turn, so at most one of the loops runs, and only
        // once.
        difference = std::fmod(difference, 360.0);
        while (difference > 180.0) {
            difference -= 360.0;
        }
        while (difference < -180.0) {
            difference += 360.0;
        }
    }
    return difference;
}

double keyframeTime(const ReframeKeyframe::Ptr& keyframe) {
    return keyframe->sourceTimeMs;
}

}  // namespace

double lerpDegrees(double a, double b, double weight) {
    return wrapDegrees(a + shorterDifference(a, b) * weight);
}

double smoothstep01(double x) {
    const double c = std::min(std::max(x, 0.0), 1.0);
    return c * c * (3.0 - 2.0 * c);
}

// Any name other than linear and hold eases with smoothstep, where u = 0.25 gives 0.15625. Hold
// weighs 0 even at u = 1, so the step to the later view has to be made by the caller.
double blendWeight(std::string_view interpolation, double u) {
    if (interpolation == "linear") {
        return std::min(std::max(u, 0.0), 1.0);
    }
    if (interpolation == "hold") {
        return 0.0;
    }
    return smoothstep01(u);
}

SphericalViewport interpolateViewport(const SphericalViewport& a, const SphericalViewport& b,
                                      std::string_view interpolation, double u) {
    const double weight = blendWeight(interpolation, u);
    SphericalViewport blended;
    blended.yawDeg = lerpDegrees(a.yawDeg, b.yawDeg, weight);
    blended.pitchDeg = a.pitchDeg + (b.pitchDeg - a.pitchDeg) * weight;
    blended.rollDeg = lerpDegrees(a.rollDeg, b.rollDeg, weight);
    blended.fovDeg = a.fovDeg + (b.fovDeg - a.fovDeg) * weight;
    // An id cannot be blended, so it switches halfway by weight, not by time.
    blended.fovPresetId = weight >= 0.5 ? b.fovPresetId : a.fovPresetId;
    blended.distortion = a.distortion + (b.distortion - a.distortion) * weight;
    return blended.normalized();
}

// Leaves the blend without normalizing: yaw from 170 to -170 ends at 190, so it runs on without a
// jump of a full turn inside the segment.
SphericalViewport interpolateViewportUnwrapped(const ReframeKeyframe& a, const ReframeKeyframe& b, double u) {
    if (isHoldSegment(a, b)) {
        return u >= 1.0 ? b.viewport : a.viewport;
    }
    const double weight = blendWeight(b.interpolation, u);
    const SphericalViewport& from = a.viewport;
    const SphericalViewport& to = b.viewport;
    SphericalViewport blended;
    blended.yawDeg = from.yawDeg + shorterDifference(from.yawDeg, to.yawDeg) * weight;
    blended.pitchDeg = from.pitchDeg + (to.pitchDeg - from.pitchDeg) * weight;
    blended.rollDeg = from.rollDeg + shorterDifference(from.rollDeg, to.rollDeg) * weight;
    blended.fovDeg = from.fovDeg + (to.fovDeg - from.fovDeg) * weight;
    blended.fovPresetId = weight >= 0.5 ? to.fovPresetId : from.fovPresetId;
    blended.distortion = from.distortion + (to.distortion - from.distortion) * weight;
    return blended;
}

ReframeViewportSampler::ReframeViewportSampler(const Insta360ClipSettings& settings)
    : enabled_(settings.enabled),
      defaultViewport_(settings.defaultViewport),
      sorted_(settings.enabled ? sortedReframeKeyframes(settings.keyframes) : emptySharedList<ReframeKeyframe::Ptr>()) {
}

SphericalViewport ReframeViewportSampler::viewportAt(double sourceTimeMs) {
    return evaluate(sourceTimeMs, Blend::wrapped);
}

SphericalViewport ReframeViewportSampler::exportViewportAt(double sourceTimeMs) {
    return evaluate(sourceTimeMs, Blend::unwrapped);
}

SphericalViewport ReframeViewportSampler::evaluate(double sourceTimeMs, Blend blend) {
    if (!enabled_) {
        return defaultViewport_;
    }
    const auto& keyframes = *sorted_;
    const auto position = walk_.locate(keyframes, sourceTimeMs, keyframeTime);
    switch (position.place) {
        case KeyframePosition::Place::none:
            return defaultViewport_;
        case KeyframePosition::Place::first:
            return keyframes[position.index]->viewport;
        case KeyframePosition::Place::last:
            // The last keyframe is reached through its segment at u = 1, so yaw that climbed to
            // 190 stays there instead of jumping to the stored -170. A lone keyframe has no
            // segment before it and gives its stored view.
            if (blend == Blend::unwrapped && keyframes.size() >= 2) {
                return interpolateViewportUnwrapped(*keyframes[position.index - 1], *keyframes[position.index], 1.0);
            }
            return keyframes[position.index]->viewport;
        case KeyframePosition::Place::between:
            break;
    }
    const ReframeKeyframe& from = *keyframes[position.index];
    const ReframeKeyframe& to = *keyframes[position.index + 1];
    if (blend == Blend::unwrapped) {
        return interpolateViewportUnwrapped(from, to, position.u);
    }
    // Handled before blending, since a hold shows the earlier view right up to u = 1 and then the
    // later one whole.
    if (isHoldSegment(from, to)) {
        return position.u >= 1.0 ? to.viewport : from.viewport;
    }
    return interpolateViewport(from.viewport, to.viewport, to.interpolation, position.u);
}

// Each call sorts the keyframes anew when reframing is enabled; for many times of one clip, a kept
// sampler does that once.
SphericalViewport viewportAt(const Insta360ClipSettings& settings, double sourceTimeMs) {
    return ReframeViewportSampler(settings).viewportAt(sourceTimeMs);
}

SphericalViewport exportViewportAt(const Insta360ClipSettings& settings, double sourceTimeMs) {
    return ReframeViewportSampler(settings).exportViewportAt(sourceTimeMs);
}

}  // namespace orvelle
