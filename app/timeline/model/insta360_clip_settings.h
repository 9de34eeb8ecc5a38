#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/shared_list.h"
#include "timeline/model/spherical_viewport.h"

namespace orvelle {

// A 360 view keyframe on the clip's source time. Compared by identity: two keyframes are the same
// only when they are the same object.
struct ReframeKeyframe {
    using Ptr = std::shared_ptr<const ReframeKeyframe>;

    double sourceTimeMs = 0.0;
    SphericalViewport viewport;
    // Easing of the segment that ends here: "smooth", "linear" or "hold"; other text eases like
    // "smooth".
    std::string interpolation = "smooth";
    // Holds this keyframe's view until the next keyframe.
    bool lockAfter = false;

    struct Changes {
        std::optional<double> sourceTimeMs;
        std::optional<SphericalViewport> viewport;
        std::optional<bool> lockAfter;
    };
    // A new keyframe; the interpolation is always kept.
    Ptr copyWith(const Changes& changes) const;

    Json toJson() const;
    // The time may be stored as text ("1500"); a non-text "interpolation" or "fovPresetId" throws
    // StrictReadError.
    static Ptr fromJson(const Json& object);
};

using ReframeKeyframeList = SharedList<ReframeKeyframe::Ptr>;

// The 360 view of a clip: a default direction and view keyframes. Compared by identity.
struct Insta360ClipSettings {
    using Ptr = std::shared_ptr<const Insta360ClipSettings>;

    // Keyframe animation on; when off the clip shows defaultViewport throughout.
    bool enabled = true;
    // The three flags travel with the settings (and their JSON) but no rendering path reads them.
    bool flowState = true;
    bool horizonLock = false;
    bool directionLock = false;
    SphericalViewport defaultViewport;
    // In any order; evaluated through sortedReframeKeyframes.
    ReframeKeyframeList keyframes = emptySharedList<ReframeKeyframe::Ptr>();

    struct Changes {
        std::optional<SphericalViewport> defaultViewport;
        std::optional<ReframeKeyframeList> keyframes;
    };
    // A new settings object; the flags are always kept.
    Ptr copyWith(const Changes& changes) const;

    // What a 360 clip receives on import, and whenever an edit needs settings the clip lacks.
    static Ptr defaults();

    Json toJson() const;
    static Ptr fromJson(const Json& object);
};

// The keyframes ordered by ascending source time, equal times in stored order. A list that is
// already in order is returned itself.
ReframeKeyframeList sortedReframeKeyframes(const ReframeKeyframeList& keyframes);

}  // namespace orvelle
