#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "core/json.h"
#include "core/json_member_writers.h"
#include "core/shared_list.h"
#include "timeline/model/audio_clip.h"
#include "timeline/model/audio_track.h"
#include "timeline/model/gps_staging_clip.h"
#include "timeline/model/overlay_clip.h"
#include "timeline/model/overlay_telemetry_policy.h"
#include "timeline/model/timeline_transition.h"
#include "timeline/model/video_clip.h"

namespace orvelle {

// The older per-row telemetry choice, keyed by overlay row index (0 and up).
using OverlayTelemetryPolicyMap = std::map<int64_t, OverlayTelemetryPolicy>;

// The edit of a project. Compared by identity; an edit builds a new timeline through copyWith
// and keeps the list objects it does not touch.
struct Timeline {
    using Ptr = std::shared_ptr<const Timeline>;

    // All video clips of all video tracks.
    VideoClipList videoClips = emptySharedList<VideoClip::Ptr>();
    // GPS spans placed on the timeline and not bound to a video clip.
    GpsStagingClipList gpsStagingClips = emptySharedList<GpsStagingClip::Ptr>();
    // All overlay clips of all overlay rows.
    OverlayClipList overlayClips = emptySharedList<OverlayClip::Ptr>();
    // Emptied by the timeline normalisation, which moves each entry onto the clips of its row.
    OverlayTelemetryPolicyMap overlayTelemetryPolicies;
    // Number of overlay rows shown.
    int64_t overlayTrackCount = 1;
    AudioTrackList audioTracks = emptySharedList<AudioTrack::Ptr>();
    // All audio clips of all audio tracks.
    AudioClipList audioClips = emptySharedList<AudioClip::Ptr>();
    // Transitions and clip fades.
    TimelineTransitionList transitions = emptySharedList<TimelineTransition::Ptr>();

    // No video, GPS staging, overlay or audio clips; tracks, transitions and the row count do not
    // count.
    bool isEmpty() const;

    // The first transition with that id, or null.
    TimelineTransition::Ptr transitionById(const std::string& transitionId) const;

    // The latest end over the video, overlay, GPS staging and audio clips; 0 for an empty timeline.
    // Ends that are not finite are passed over.
    double endMs() const;

    // The first cut transition (not a fade) from the outgoing to the incoming clip, or null.
    TimelineTransition::Ptr transitionBetween(const std::string& incomingClipId,
                                              const std::string& outgoingClipId) const;
    // The first fade at that end of the clip: a fadeIn naming it as incoming at its start, a
    // fadeOut naming it as outgoing at its end; null when there is none.
    TimelineTransition::Ptr clipFade(const std::string& clipId, ClipFadeEdge edge) const;

    struct Changes {
        std::optional<VideoClipList> videoClips;
        std::optional<GpsStagingClipList> gpsStagingClips;
        std::optional<OverlayClipList> overlayClips;
        std::optional<OverlayTelemetryPolicyMap> overlayTelemetryPolicies;
        std::optional<int64_t> overlayTrackCount;
        std::optional<AudioTrackList> audioTracks;
        std::optional<AudioClipList> audioClips;
        std::optional<TimelineTransitionList> transitions;
    };
    Ptr copyWith(const Changes& changes) const;

    // All lists empty, no policies, one overlay row.
    static Ptr empty();

    Json toJson() const;
    // The stored members in file order (core/json_member_writers.h).
    template <typename Members>
    void writeJsonMembers(Members& out) const {
        out.records("videoClips", *videoClips);
        if (!gpsStagingClips->empty()) {
            out.records("gpsStagingClips", *gpsStagingClips);
        }
        out.records("overlayClips", *overlayClips);
        if (Json policies = preferredTelemetryPoliciesJson(); !policies.is_null()) {
            out.value("overlayTelemetryPolicies", std::move(policies));
        }
        out.value("overlayTrackCount", Json(overlayTrackCount));
        if (!audioTracks->empty()) {
            out.records("audioTracks", *audioTracks);
        }
        if (!audioClips->empty()) {
            out.records("audioClips", *audioClips);
        }
        if (!transitions->empty()) {
            out.records("transitions", *transitions);
        }
    }
    // The per-row policies object, written only when one of them is preferred; null otherwise.
    Json preferredTelemetryPoliciesJson() const;
    // Reads the older "gpsClips" when "gpsStagingClips" is absent or null. A non-text text key at
    // any depth throws StrictReadError.
    static Ptr fromJson(const Json& object);
};

}  // namespace orvelle
