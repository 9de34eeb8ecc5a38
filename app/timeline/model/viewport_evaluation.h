#pragma once

#include <cstddef>
#include <limits>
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
// u is 0 for a segment of no length. The scan of segments starts at `firstSegment`, which only
// KeyframeWalk passes: 0 looks at them all.
template <typename List, typename TimeOf>
KeyframePosition locateKeyframeTime(const List& sorted, double t, TimeOf timeOf, std::size_t firstSegment = 0) {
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
    for (std::size_t index = firstSegment; index + 1 < count; ++index) {
        const double from = timeOf(sorted[index]);
        const double to = timeOf(sorted[index + 1]);
        if (from <= t && t <= to) {
            const double length = to - from;
            return {KeyframePosition::Place::between, index, length > 0.0 ? (t - from) / length : 0.0};
        }
    }
    return {};
}

// locateKeyframeTime for many times in one sorted list. The first segment enclosing a time never
// comes before the one enclosing an earlier time, so a time at or after the previous one resumes
// the scan where that one ended, and sampling a clip walks the keyframes once. An earlier time
// starts over: the answers are those of locateKeyframeTime for times in any order.
class KeyframeWalk {
public:
    template <typename List, typename TimeOf>
    KeyframePosition locate(const List& sorted, double t, TimeOf timeOf) {
        if (!(t >= segmentTime_)) {
            segment_ = 0;
            segmentTime_ = -std::numeric_limits<double>::infinity();
        }
        const auto position = locateKeyframeTime(sorted, t, timeOf, segment_);
        if (position.place == KeyframePosition::Place::between) {
            segment_ = position.index;
            segmentTime_ = t;
        }
        return position;
    }

private:
    // The segment the latest `between` answer found, at segmentTime_.
    std::size_t segment_ = 0;
    double segmentTime_ = -std::numeric_limits<double>::infinity();
};

// The blend from a to b with the weight of `interpolation` at u: yaw and roll the shorter way
// round, pitch, field of view and distortion linearly, the preset of b from weight 0.5 on;
// normalised.
SphericalViewport interpolateViewport(const SphericalViewport& a, const SphericalViewport& b,
                                      std::string_view interpolation, double u);

// The blend the export samples: a hold segment (isHoldSegment) gives b's view when u >= 1, else
// a's. Otherwise weights and the preset as interpolateViewport, but yaw and roll are a's plus the
// shorter difference times the weight, neither wrapped nor normalised, so a turn carries on
// smoothly past +-180 instead of jumping by 360.
SphericalViewport interpolateViewportUnwrapped(const ReframeKeyframe& a, const ReframeKeyframe& b, double u);

// The views of one clip's 360 settings at many source times. The keyframes are sorted once and
// increasing times walk them forward (KeyframeWalk), so sampling a clip of n instants and k
// keyframes costs O(n + k) in place of O(n k). Times in any order give what the free functions
// viewportAt and exportViewportAt give.
class ReframeViewportSampler {
public:
    explicit ReframeViewportSampler(const Insta360ClipSettings& settings);

    SphericalViewport viewportAt(double sourceTimeMs);
    SphericalViewport exportViewportAt(double sourceTimeMs);

    // The keyframes in time order (sortedReframeKeyframes); empty for disabled settings.
    const ReframeKeyframeList& sortedKeyframes() const { return sorted_; }

private:
    enum class Blend { wrapped, unwrapped };
    SphericalViewport evaluate(double sourceTimeMs, Blend blend);

    bool enabled_;
    SphericalViewport defaultViewport_;
    ReframeKeyframeList sorted_;
    KeyframeWalk walk_;
};

// The view of a 360 clip at a source time. Disabled settings or no keyframes give the default
// viewport; before the first or after the last keyframe its viewport as stored; hold segments
// give their first keyframe's view until the second's time. Pure, never fails.
SphericalViewport viewportAt(const Insta360ClipSettings& settings, double sourceTimeMs);

// The view that an export's v360 script follows: viewportAt, except that segments blend with
// interpolateViewportUnwrapped and, with two or more keyframes, times at or after the last one give
// the unwrapped blend of the last two at u = 1 (the last view, continuing the turn that led to it).
SphericalViewport exportViewportAt(const Insta360ClipSettings& settings, double sourceTimeMs);

}  // namespace orvelle
