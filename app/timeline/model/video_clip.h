#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/shared_list.h"
#include "timeline/model/clip_framing.h"
#include "timeline/model/external_telemetry_binding.h"
#include "timeline/model/flat_clip_reframe_settings.h"
#include "timeline/model/insta360_clip_settings.h"

namespace orvelle {

// One placed interval of a media asset on a video track. Compared by identity.
struct VideoClip {
    using Ptr = std::shared_ptr<const VideoClip>;

    std::string clipId;
    // The MediaAsset it shows.
    std::string assetId;
    double timelineStartMs = 0.0;
    // Used range of the source.
    double sourceInMs = 0.0;
    double sourceOutMs = 0.0;
    // 0 is the main track (end to end from 0, ripples); 1 and up the free tracks above it.
    int64_t trackIndex = 0;
    // Degrees added by the user to the container rotation.
    int64_t userRotation = 0;
    ClipFraming framing;
    std::optional<FlatClipReframeSettings> flatReframe;
    // Whether the clip's own audio is used.
    bool linkedAudioEnabled = true;
    SharedList<ExternalTelemetryBinding::Ptr> externalTelemetryBindings =
        emptySharedList<ExternalTelemetryBinding::Ptr>();
    std::optional<std::string> preferredTelemetryBindingId;
    // The 360 view; null for none.
    Insta360ClipSettings::Ptr insta360;

    // sourceOutMs - sourceInMs, not below 0.
    double durationMs() const;
    // Whether the clip covers timeline time t: from its start, up to but not including its end.
    bool containsTimelineMs(double timelineMs) const;

    struct Changes {
        std::optional<double> timelineStartMs;
        std::optional<double> sourceInMs;
        std::optional<double> sourceOutMs;
        std::optional<int64_t> trackIndex;
        std::optional<int64_t> userRotation;
        std::optional<ClipFraming> framing;
        std::optional<FlatClipReframeSettings> flatReframe;
        std::optional<bool> linkedAudioEnabled;
        std::optional<SharedList<ExternalTelemetryBinding::Ptr>> externalTelemetryBindings;
        std::optional<std::string> preferredTelemetryBindingId;
        // Sets preferredTelemetryBindingId to none; wins over a given id.
        bool clearPreferredTelemetryBindingId = false;
        // A null pointer keeps the settings, like an absent argument.
        Insta360ClipSettings::Ptr insta360;
    };
    // A new clip; clipId and assetId are always kept.
    Ptr copyWith(const Changes& changes) const;

    Json toJson() const;
    static Ptr fromJson(const Json& object);
};

using VideoClipList = SharedList<VideoClip::Ptr>;

}  // namespace orvelle
