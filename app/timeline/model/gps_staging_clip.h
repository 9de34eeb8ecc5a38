#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/shared_list.h"

namespace orvelle {

// A span of an imported GPS track placed on the timeline and not yet bound to a video clip.
// Compared by identity.
struct GpsStagingClip {
    using Ptr = std::shared_ptr<const GpsStagingClip>;

    std::string clipId;
    // The GpsAsset.
    std::string assetId;
    double timelineStartMs = 0.0;
    // Used span of the track.
    double sourceInMs = 0.0;
    double sourceOutMs = 0.0;
    // A manual time offset, carried through edits.
    std::optional<double> manualOffsetMs;

    // max(0, sourceOutMs - sourceInMs).
    double lengthMs() const;
    // timelineStartMs <= t < timelineStartMs + lengthMs().
    bool containsTimelineMs(double timelineMs) const;

    struct Changes {
        std::optional<double> timelineStartMs;
        std::optional<double> sourceInMs;
        std::optional<double> sourceOutMs;
    };
    // A new clip; clipId, assetId and manualOffsetMs are always kept.
    Ptr copyWith(const Changes& changes) const;

    Json toJson() const;
    static Ptr fromJson(const Json& object);
};

using GpsStagingClipList = SharedList<GpsStagingClip::Ptr>;

}  // namespace orvelle
