/*
 * Turns a clip's keyframes and a source time into one viewport. viewportAt sorts the keyframes,
 * locates the time among them, and either returns a stored viewport or gives a segment's two ends
 * to interpolateViewport. There a single weight drives the whole blend: yaw and roll go round the
 * circle, the other numbers move linearly. Nothing is kept between calls.
 */
#include "insta360/model/viewport_evaluation.h"

#include <algorithm>
#include <cmath>

namespace orvelle {

double wrapDegrees(double degrees) {
    // fmod keeps the sign of its input, hence the correction below: -190 becomes 170, 190 becomes
    // -170, and -180 becomes 180.
    double remainder = std::fmod(degrees, 360.0);
    if (remainder < 0.0) {
        remainder += 360.0;
    }
    return remainder > 180.0 ? remainder - 360.0 : remainder;
}

double lerpDegrees(double a, double b, double weight) {
    double difference = b - a;
    // Bounded loops: a difference that is infinite or NaN is left as it is.
    if (std::isfinite(difference)) {
        // This leaves less than one full turn, so each loop runs at most once. From 350 to 10 the
        // difference -340 becomes 20, and half way gives 360, wrapped to 0.
        difference = std::fmod(difference, 360.0);
        while (difference > 180.0) {
            difference -= 360.0;
        }
        while (difference < -180.0) {
            difference += 360.0;
        }
    }
    return wrapDegrees(a + difference * weight);
}

double smoothstep01(double x) {
    const double c = std::min(std::max(x, 0.0), 1.0);
    return c * c * (3.0 - 2.0 * c);
}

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
    blended.fovPresetId = weight >= 0.5 ? b.fovPresetId : a.fovPresetId;
    blended.distortion = a.distortion + (b.distortion - a.distortion) * weight;
    return blended.normalized();
}

SphericalViewport viewportAt(const Insta360ClipSettings& settings, double sourceTimeMs) {
    if (!settings.enabled) {
        return settings.defaultViewport;
    }
    const auto sorted = sortedReframeKeyframes(settings.keyframes);
    const auto& keyframes = *sorted;
    const auto position = locateKeyframeTime(
        keyframes, sourceTimeMs, [](const ReframeKeyframe::Ptr& keyframe) { return keyframe->sourceTimeMs; });
    switch (position.place) {
        case KeyframePosition::Place::none:
            return settings.defaultViewport;
        case KeyframePosition::Place::first:
        case KeyframePosition::Place::last:
            return keyframes[position.index]->viewport;
        case KeyframePosition::Place::between:
            break;
    }
    const ReframeKeyframe& from = *keyframes[position.index];
    // Within bounds, because `between` is only returned when index + 1 is below the count.
    const ReframeKeyframe& to = *keyframes[position.index + 1];
    if (isHoldSegment(from, to)) {
        // At the exact time of an inner keyframe the earlier segment wins with u = 1, so the new
        // view has to be given here already.
        return position.u >= 1.0 ? to.viewport : from.viewport;
    }
    return interpolateViewport(from.viewport, to.viewport, to.interpolation, position.u);
}

}  // namespace orvelle
