#pragma once

#include <cstddef>
#include <string_view>

#include "timeline/model/insta360_clip_settings.h"
#include "timeline/model/spherical_viewport.h"

// Evaluation of keyframed views on a clip's source time: the 360 viewport of a clip's
// Insta360ClipSettings, and the pieces the flat crop evaluation shares with it (where a time falls
// among keyframes, hold segments, easing weights).

namespace orvelle {

// x wrapped into (-180, 180]: the non-negative remainder modulo 360, minus 360 above 180.
double wrapDegrees(double degrees);

// From a towards b along the shorter way round by weight w, wrapped. A difference of exactly
// +-180 is not reduced, so the turn follows the raw difference.
double lerpDegrees(double a, double b, double weight);

// c * c * (3 - 2c) with c = x clamped to [0, 1].
double smoothstep01(double x);

// The weight of a blend at fraction u for the interpolation that ends a segment: "linear" is u
// clamped to [0, 1], "hold" is 0, anything else the smoothstep of u.
double blendWeight(std::string_view interpolation, double u);

// A segment holds its first keyframe's value when that keyframe locks after itself or the
// segment's end is a "hold" keyframe. For flat and 360 keyframes alike.
template <typename Keyframe>
bool isHoldSegment(const Keyframe& from, const Keyframe& to) {
    return from.lockAfter || to.interpolation == "hold";
}

// Where a source time falls among keyframes sorted by time.
struct KeyframePosition {
    enum class Place {
        none,     // no keyframes, or no segment contains the time (a NaN time)
        first,    // at or before the first keyframe
        last,     // at or after the last keyframe
        between,  // inside the segment from `index` to `index + 1`, at fraction `u`
    };
    Place place = Place::none;
    std::size_t index = 0;
    double u = 0.0;
};

// `timeOf(sorted[i])` gives a keyframe's source time. The first segment whose ends enclose t wins;
// u is 0 for a segment of no length.
template <typename List, typename TimeOf>
KeyframePosition locateKeyframeTime(const List& sorted, double t, TimeOf timeOf) {
    const std::size_t count = sorted.size();
    if (count == 0) {
        return {};
    }
    if (t <= timeOf(sorted[0])) {
        return {KeyframePosition::Place::first, 0, 0.0};
    }
    if (t >= timeOf(sorted[count - 1])) {
        return {KeyframePosition::Place::last, count - 1, 0.0};
    }
    for (std::size_t index = 0; index + 1 < count; ++index) {
        const double from = timeOf(sorted[index]);
        const double to = timeOf(sorted[index + 1]);
        if (from <= t && t <= to) {
            const double length = to - from;
            return {KeyframePosition::Place::between, index, length > 0.0 ? (t - from) / length : 0.0};
        }
    }
    return {};
}

// The blend from a to b with the weight of `interpolation` at u: yaw and roll the shorter way
// round, pitch, field of view and distortion linearly, the preset of b from weight 0.5 on;
// normalised.
SphericalViewport interpolateViewport(const SphericalViewport& a, const SphericalViewport& b,
                                      std::string_view interpolation, double u);

// The view of a 360 clip at a source time. Disabled settings or no keyframes give the default
// viewport; before the first or after the last keyframe its viewport as stored; hold segments
// give their first keyframe's view until the second's time. Pure, never fails.
SphericalViewport viewportAt(const Insta360ClipSettings& settings, double sourceTimeMs);

}  // namespace orvelle
