#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "timeline/model/normalized_rect.h"

// Keyframed reframing of a flat (non-360) clip: crop rectangles with a roll angle keyed on the
// clip's source time. All three types are values compared field by field.

namespace orvelle {

struct FlatReframeViewport {
    NormalizedRect cropRect;
    double rollDeg = 0.0;

    FlatReframeViewport withCropRect(const NormalizedRect& rect) const { return {rect, rollDeg}; }

    Json toJson() const;
    static FlatReframeViewport fromJson(const Json& object);

    bool operator==(const FlatReframeViewport&) const = default;
};

struct FlatReframeKeyframe {
    // Source time of the clip's own media, never timeline time.
    double sourceTimeMs = 0.0;
    FlatReframeViewport viewport;
    // Easing of the segment that ends at this keyframe: "smooth", "linear" or "hold"; any other
    // text eases like "smooth".
    std::string interpolation = "smooth";
    // Holds this keyframe's value until the next keyframe.
    bool lockAfter = false;

    struct Changes {
        std::optional<double> sourceTimeMs;
        std::optional<FlatReframeViewport> viewport;
        std::optional<bool> lockAfter;
    };
    // The interpolation is always kept.
    FlatReframeKeyframe copyWith(const Changes& changes) const;

    Json toJson() const;
    // Numbers only (a time stored as text reads as 0); a non-text "interpolation" throws
    // StrictReadError.
    static FlatReframeKeyframe fromJson(const Json& object);

    bool operator==(const FlatReframeKeyframe&) const = default;
};

struct FlatClipReframeSettings {
    bool enabled = true;
    // In any order; every reader sorts them first (sortedFlatReframeKeyframes).
    std::vector<FlatReframeKeyframe> keyframes;

    FlatClipReframeSettings withKeyframes(std::vector<FlatReframeKeyframe> newKeyframes) const {
        return {enabled, std::move(newKeyframes)};
    }

    Json toJson() const;
    static FlatClipReframeSettings fromJson(const Json& object);

    bool operator==(const FlatClipReframeSettings&) const = default;
};

std::size_t valueHash(const FlatReframeViewport& viewport);
std::size_t valueHash(const FlatReframeKeyframe& keyframe);
std::size_t valueHash(const FlatClipReframeSettings& settings);

// The keyframes ordered by ascending source time (equal times keep their stored order).
std::vector<FlatReframeKeyframe> sortedFlatReframeKeyframes(const std::vector<FlatReframeKeyframe>& keyframes);

}  // namespace orvelle
